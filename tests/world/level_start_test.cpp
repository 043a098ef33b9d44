// The level start: the automatic load accept, the loading screen's members, the entity summary and
// the player's reveal once the spawn sequence is done.
#include <cmath>

#include "entity_fixture.h"

namespace {

class LevelStartTest : public worldtest::EntityTest {
protected:
    EntityService& entities() { return *context.services().entities; }
    // __qb_all from a list of type names, each entry a table with that _hostProc.
    void entityList(const std::vector<std::string>& types) {
        // For {"a", "b"} this builds __qb_all[0] and __qb_all[1], so the keys count from 0 without
        // gaps. Each call replaces the whole list. The names are pasted into script source
        // unescaped, so they must hold no quote or backslash.
        std::string code = "global __qb_all = {};";
        for (size_t i = 0; i < types.size(); ++i)
            code += "__qb_all[" + std::to_string(i) + "] = { _hostProc = \"" + types[i] + "\" };";
        exec(code);
    }
    // Takes an int or a float member alike. A member that is no number is recorded as a failure,
    // but the read still goes on, so the test's later checks run too.
    float member(const char* path) {
        const gmVariable value = eval(path);
        EXPECT_TRUE(value.isNumber()) << path;
        return value.getFloatOrInt();
    }
};

TEST_F(LevelStartTest, LoadIsAcceptedOnceAfterSetUpDataCameAndWent) {
    // Both flags start at 1 so that the accept can be seen setting them to 0. An empty setupData
    // table is enough, since only its presence counts.
    exec("global level = { setupData = {}, waitingForAcceptButtonClearToAcceptLoad = 1 }; global DONT_PRESS_X = 1;");
    entityList({"a", "b"});
    // Without a level on the command line nothing is ever accepted.
    entities().updateLoadingAccept(&machine, global("level"));
    EXPECT_TRUE(raw(global("level"), "_hostSawSetupData").isNull());

    // Setting the level to load is what enables the accept; the same call to updateLoadingAccept
    // above left no mark.
    entities().setAutoLoadLevel("tutorial1", "Trundel/levels", "play");
    // This pass has to run while setupData is still there: it only notes the sighting in
    // _hostSawSetupData. The accept itself waits for a later pass that finds setupData gone.
    entities().updateLoadingAccept(&machine, global("level"));
    EXPECT_EQ(evalInt("level._hostSawSetupData"), 1);
    EXPECT_TRUE(raw(global("level"), "loadingScreen").isNull());

    exec("level.setupData = null;");
    // The capture spans two passes, and the exact comparison below allows the line once, so the
    // second pass must neither accept nor log again. The 2 in the message is the number of entries
    // in __qb_all.
    testing::internal::CaptureStderr();
    entities().updateLoadingAccept(&machine, global("level"));
    entities().updateLoadingAccept(&machine, global("level"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "host: level entities ready (2), accepting load\n");
    EXPECT_EQ(evalInt("level.waitingForAcceptButtonClearToAcceptLoad"), 0);
    EXPECT_EQ(evalInt("level.acceptedLoadFinished"), 1);
    EXPECT_EQ(evalInt("DONT_PRESS_X"), 0);
    EXPECT_EQ(evalInt("level._hostAcceptArmed"), 1);
    // The level had no loading screen of its own, so the accept also creates the table.
    EXPECT_TRUE(raw(global("level"), "loadingScreen").isTable());
}

TEST_F(LevelStartTest, LoadIsNotAcceptedWithoutSetUpDataOrOnceTheLevelRuns) {
    entities().setAutoLoadLevel("tutorial1", "Trundel/levels", "play");
    // 0.0 / 0.0 gives the NaN. The table called never has no setupData to be seen going away,
    // while running has both setupData and a startLevel.
    exec("global never = {}; global running = { startLevel = 0.0 / 0.0, setupData = {} };"
         "global active = {}; global __qb_active = active;");
    for (int step = 0; step < 3; ++step) {
        entities().updateLoadingAccept(&machine, global("never"));
        entities().updateLoadingAccept(&machine, global("running"));
    }
    // __qb_active stands for the process the loop passes.
    EXPECT_TRUE(raw(global("active"), "_hostAcceptArmed").isNull());
    // With __qb_active gone, the passed tables themselves are examined, so the two calls below
    // really put never and running to the test.
    exec("__qb_active = null;");
    entities().updateLoadingAccept(&machine, global("never"));
    entities().updateLoadingAccept(&machine, global("running"));
    EXPECT_TRUE(raw(global("never"), "_hostAcceptArmed").isNull());
    // A NaN startLevel counts as a running level.
    EXPECT_TRUE(raw(global("running"), "_hostSawSetupData").isNull());
}

TEST_F(LevelStartTest, LoadingScreenGetsDefaultsOnlyWhereItLacksItsOwn) {
    // The second screen is incomplete on purpose: a dimension without y, a bar with w and h but no
    // x or y, a colour that is a string, and handles that are already set.
    exec("global bare = {};"
         "global own = { textureDimensions = { x = 3 }, barDimensions = { w = 7, h = 2.5 },"
         "               bgcolour = \"red\", barTexture = { handle = 4 }, texture = { handle = 9.7 } };");
    entities().prepareLoadingScreen(&machine, global("bare").getTableObject());
    entities().prepareLoadingScreen(&machine, global("own").getTableObject());
    // A null table must be tolerated; the check is just that the call returns.
    entities().prepareLoadingScreen(&machine, nullptr);

    // Without a texturePath the size falls back to 512 by 256. The dimensions below follow from
    // it: 512 / 1280 * 1.7777778 = 0.71111 and 256 / 720 = 0.35556.
    EXPECT_EQ(member("bare.texture.w"), 512.0f);
    EXPECT_EQ(member("bare.texture.h"), 256.0f);
    EXPECT_EQ(evalInt("bare.texture.handle"), 0);
    EXPECT_NEAR(member("bare.textureDimensions.x"), 0.71111f, 1e-5f);
    EXPECT_NEAR(member("bare.textureDimensions.y"), 0.35556f, 1e-5f);
    // The bar works the same way from 400 by 32: 400 / 1280 * 1.7777778 = 0.5555556 and 32 / 720 =
    // 0.0444444.
    EXPECT_EQ(member("bare.barDimensions.x"), 0.5555556f);
    EXPECT_EQ(member("bare.barDimensions.y"), 0.044444446f);
    EXPECT_EQ(member("bare.bgcolour.b"), 0.07f);
    // The default colour is more than its channels: scripts can call methods such as getRed on it.
    EXPECT_TRUE(eval("bare.bgcolour.getRed").isFunction());
    EXPECT_EQ(evalInt("bare.barTexture.handle"), 0);

    // Defaults are filled in for each coordinate, not for each table: the given x of 3 stays and
    // only the missing y is computed.
    EXPECT_EQ(evalInt("own.textureDimensions.x"), 3);
    EXPECT_NEAR(member("own.textureDimensions.y"), 0.35556f, 1e-5f);
    // Missing coordinates come from the member's own size first, an int staying an int.
    EXPECT_EQ(evalInt("own.barDimensions.x"), 7);
    EXPECT_EQ(member("own.barDimensions.y"), 2.5f);
    // A value of another type still counts as the screen's own and is not replaced by the default
    // colour table.
    EXPECT_TRUE(eval("own.bgcolour").isString());
    EXPECT_EQ(evalInt("own.barTexture.handle"), 4);
    // The handle loses its fraction: 9.7 becomes 9.
    EXPECT_EQ(evalInt("own.texture.handle"), 9);
}

TEST_F(LevelStartTest, LoadingScreenTextureThatFailsToLoadIsMarkedInvalid) {
    exec("global screen = { texturePath = \"textures/missing.png\" };");
    entities().prepareLoadingScreen(&machine, global("screen").getTableObject());
    // A failed load still leaves a full texture table with path and size, so the flag is what
    // tells it from a loaded picture.
    EXPECT_EQ(evalInt("screen.texture._hostTextureValid"), 0);
    EXPECT_EQ(std::string(eval("screen.texture.path").getStringObject()->getString()), "textures/missing.png");
    // The loader's own size stands in for the picture's.
    EXPECT_EQ(member("screen.texture.w"), 128.0f);
    // The dimensions follow the texture's actual width, not the 512 default: 128 / 1280 *
    // 1.7777778 = 0.1777778.
    EXPECT_NEAR(member("screen.textureDimensions.x"), 128.0f / 1280.0f * 1.7777778f, 1e-6f);
}

TEST_F(LevelStartTest, SummaryWaitsForEightEntitiesOrATutorialMessage) {
    exec("global level = { startLevel = 1, levelName = \"forest\", levelDirName = \"Trundel/levels\" };");
    // Seven entries and no tutorial message, one short of the threshold, so nothing may be printed
    // yet.
    entityList({"Ground", "Ground", "Trundel_Player", "Coin", "Coin", "Coin", "Coin"});
    testing::internal::CaptureStdout();
    entities().logLevelEntities(&machine, global("level"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Index 7 follows the seven entries 0 to 6 and brings the count to exactly eight.
    exec("__qb_all[7] = { _hostProc = \"Coin\" };");
    testing::internal::CaptureStdout();
    entities().logLevelEntities(&machine, global("level"));
    entities().logLevelEntities(&machine, global("level"));
    // Comparing the whole output shows two things: the second call prints nothing, and types such
    // as Coin get no line of their own. The path is levelDirName, a slash, levelName and the
    // ending .json.z.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "LEVEL ENTITIES: count=8 TutorialMessage=0 level=forest path=Trundel/levels/forest.json.z\n");
    EXPECT_EQ(entities().tutorialMessageCount(), 0);
}

TEST_F(LevelStartTest, SummaryCountsTutorialTypesAndNamesStreamedLevels) {
    exec("global level = { startLevel = 1, mode = \"playOnline\" };");
    // Only four entries, five with the number added below, so it is the tutorial messages that let
    // the summary through before eight.
    entityList({"Trundel_Player", "Trundel_TutorialMessage", "Trundel_TutorialMessage", "Trundel_TutorialArrow"});
    exec("__qb_all[4] = 5;");  // not a table: counted in the total, not by type
    testing::internal::CaptureStdout();
    entities().logLevelEntities(&machine, global("level"));
    const std::string out = testing::internal::GetCapturedStdout();
    // Cuts out the first line with its newline. Without any newline, npos + 1 wraps to 0, the
    // piece is empty and the comparison fails. The line ends in a space because no path follows a
    // streamed level.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "LEVEL ENTITIES: count=5 TutorialMessage=2 level=(streamed online) \n");
    // The type lines are searched for rather than compared in sequence, so their order is left
    // open.
    EXPECT_NE(out.find("  Trundel_TutorialMessage x2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  Trundel_TutorialArrow x1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Trundel_Player"), std::string::npos) << out;
    EXPECT_EQ(entities().tutorialMessageCount(), 2);
}

TEST_F(LevelStartTest, PlayerIsRevealedWhenTheHigherSpawnPointIsDone) {
    // The two spawn points count their beginSpawn calls apart, as begin and other, to show which
    // one was picked: spawn sits at index 2, above spawnLow at 0. Its state stays null until
    // beginSpawn has been called twice, and then becomes 3, matching TRIGGER_STATEID.
    exec(R"(
        global calls = { begin = 0, other = 0, play = 0 };
        global player = { Entity = { _hostInvisible = 1 } };
        global spawnLow = { _hostProc = "Trundel_SpawnPoint", beginSpawn = function() { calls.other = calls.other + 1; } };
        global spawn = { _hostProc = "Trundel_SpawnPoint", TRIGGER_STATEID = 3.0, done = 0,
                         beginSpawn = function() { calls.begin = calls.begin + 1; if (calls.begin >= 2) { .state.value = 3; } },
                         isDone = function() { return .done; },
                         state = { value = null, getState = function() { return .value; } },
                         triggerAnim = { playOnce = function() { calls.play = calls.play + 1; } } };
        player._hostProc = "Trundel_Player";
        global __qb_all = { spawnLow, player, spawn };
    )");
    // A spawn point that answers no state is asked to begin again on every step.
    entities().updatePlayerSpawnReveal(&machine);
    EXPECT_EQ(evalInt("calls.begin"), 1);
    EXPECT_EQ(evalInt("spawn._hostSpawnBegun"), 1);
    // The state is still null after the first pass, so it cannot match the trigger state and no
    // animation has started.
    EXPECT_TRUE(raw(global("spawn"), "startedSpawnAnim").isNull());
    // One pass does both steps here: beginSpawn sets the state to 3, and the state is read
    // afterwards, so the animation starts in the same call.
    entities().updatePlayerSpawnReveal(&machine);
    EXPECT_EQ(evalInt("calls.begin"), 2);
    // The state now equals the trigger state (an int against a float), so the animation starts once.
    EXPECT_EQ(evalInt("calls.play"), 1);
    // A running animation is not enough for the reveal, because isDone still answers 0.
    EXPECT_EQ(evalInt("player.Entity._hostInvisible"), 1);

    exec("spawn.done = 1;");
    entities().updatePlayerSpawnReveal(&machine);
    entities().updatePlayerSpawnReveal(&machine);
    EXPECT_EQ(evalInt("player.Entity._hostInvisible"), 0);
    EXPECT_EQ(evalInt("player._hostSpawnRevealed"), 1);
    // begin was already 2, so a sum of 2 means the lower spawn point was never begun and the
    // finished one not begun again.
    EXPECT_EQ(evalInt("calls.begin + calls.other"), 2);
    EXPECT_EQ(evalInt("calls.play"), 1);
}

TEST_F(LevelStartTest, RevealSleepsUntilTheEntityListChanges) {
    // The only player is already marked as revealed, so there is nothing to do. asked.n counts the
    // getState calls and so shows whether a pass looks at the spawn point at all.
    exec(R"(
        global asked = { n = 0 };
        global revealed = { _hostProc = "Trundel_Player", _hostSpawnRevealed = 1, Entity = {} };
        global spawn = { _hostProc = "SpawnPoint", state = { getState = function() { asked.n = asked.n + 1; return 1; } } };
        global __qb_all = { spawn, revealed };
    )");
    entities().updatePlayerSpawnReveal(&machine);
    entities().updatePlayerSpawnReveal(&machine);
    EXPECT_EQ(evalInt("asked.n"), 0);
    // A new unrevealed player wakes the pass.
    exec("__qb_all[2] = { _hostProc = \"Trundel_Player\", Entity = { _hostInvisible = 1 } };");
    entities().updatePlayerSpawnReveal(&machine);
    // The single call also shows that a type named plain SpawnPoint is taken as a spawn point,
    // like Trundel_SpawnPoint in the test above.
    EXPECT_EQ(evalInt("asked.n"), 1);
}

}  // namespace
