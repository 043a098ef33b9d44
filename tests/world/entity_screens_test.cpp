// Configure, construct and pose; switching entities by screen; the per-frame records and their
// stamps; the contact handler's hold on the collector; the entity draw pass.
#include "world/entity_fixture.h"

#include "app/camera_follow.h"
#include "app/script/logging.h"
#include "script/pin_guard.h"
#include "world/entity_lookup.h"
#include "world/entity_screens.h"
#include "world/world_model.h"

namespace {

using worldtest::EntityTest;

// Checks the entity service and the draw pass: small script tables are built with exec, a C++
// entry point is called on them, and the outcome is read back through script globals or the frame
// cache's rebuild counter. The callbacks of the first script type append a letter and the entity's
// tag to the global log, which shows both which callbacks ran and in what order. The fixture
// registers its two types before a test body runs, so createEntity can build them by name. Several
// tests carry state from step to step, so their rows must stay in the listed order.
constexpr const char* kCountingType =
    "global log = \"\";"
    "global Pack_Thing = function(e) { return table("
    "  reset = function() { global log = log + \"r\" + .tag; },"
    "  onEnable = function() { global log = log + \"+\" + .tag; },"
    "  onDisable = function() { global log = log + \"-\" + .tag; }); };";

class ScreensTest : public EntityTest {
protected:
    ScreensTest() {
        typeScript("Pack/Thing.gm", kCountingType);
        typeScript("Trundel/Player.gm", "global Trundel_Player = function(e) { return table(); };");
    }
    EntityService& entities() { return *context.services().entities; }
};

// t is passed twice and its configure fails by calling null, yet the mark left by the first
// attempt stops the second. made came from createEntity, so it is skipped and gets no mark. tried
// already holds the mark with the value 0 and is skipped too, so the presence of
// _hostConfigureTried counts, not its truth.
TEST_F(ScreensTest, ConfigureRunsOnceAndOnlyForEntitiesNotBuiltByCreation) {
    exec(
        "global configured = 0;"
        "global t = table(configureData = table(posX = 5), configure = function(d) {"
        "  global configured = configured + 1; local f = null; f(); });"
        "global made = EntityManager.createEntity(\"Pack_Thing\")._hostBehavior;"
        "made.configure = t.configure; made.configureData = table();"
        "global tried = table(_hostConfigureTried = 0, configure = t.configure, configureData = table());");
    for (const char* name : {"t", "t", "made", "tried"}) {
        entities().configureEntity(&machine, global(name).getTableObject());
        printScriptErrors(&machine);
    }
    EXPECT_EQ(evalInt("configured"), 1);
    EXPECT_EQ(raw(global("t"), "_hostConfigureTried").getInt(), 1);
    EXPECT_TRUE(raw(global("made"), "_hostConfigureTried").isNull());
}

// A body is moved when it lies within 1.0 of the origin and not within 0.75 of the configured
// place. With posX 50, a body at 49.3 is 0.7 away and counts as in place; one at 49.2 is 0.8 away
// but far from the origin, so it stays; one at 0.9 is taken as fresh and goes to 50.
TEST_F(ScreensTest, PoseMovesOnlyBodiesThatAreNotPlacedYet) {
    struct Case {
        float posX, posY;
        float bodyX, bodyY;
        bool moved;
        int configures;
    };
    const Case cases[] = {
        {50, 10, 49.3f, 10, false, 0},                                       // within 0.75: in place
        {50, 10, 49.2f, 10, false, 0},                                       // placed elsewhere already
        {50, 10, 0.3f, 0.2f, true, 1},                                       // fresh body near the origin
        {50, 10, 0.9f, 0.0f, true, 1},      {50, 10, 1.1f, 0.0f, false, 0},  // more than 1.0 from the origin
        {0.5f, 0.5f, 0.0f, 0.0f, false, 0},                                  // an unset position
    };
    for (const Case& c : cases) {
        char code[400];
        // %g prints 50.0f as 50, which the script takes as an int, so the value is read back below
        // as a float or an int.
        std::snprintf(code, sizeof code,
                      "global configures = 0; global t = table(configureData = table(posX = %g, posY = %g),"
                      " mainpb = table(x = %g, y = %g), configure = function(d) { global configures = "
                      "configures + 1; });",
                      c.posX, c.posY, c.bodyX, c.bodyY);
        exec(code);
        applyEntityPose(&machine, global("t").getTableObject());
        // The second call must change nothing: a fresh body is now at its place, so configures
        // stays at 1.
        applyEntityPose(&machine, global("t").getTableObject());
        const float x = eval("t.mainpb.x").getFloatOrInt();
        EXPECT_EQ(x == c.posX, c.moved) << c.bodyX;
        EXPECT_EQ(evalInt("configures"), c.configures) << c.bodyX;
    }
}

// A screen is about 39 units wide, so x 45 lies on screen 1 and x 5 on screen 0. ground and player
// also stand on the new screen but are passed over, one for its isGround answer and the other for
// its type, and stay disabled.
TEST_F(ScreensTest, ChangingScreenSwitchesOrdinaryEntitiesOnly) {
    exec(
        "global make = function(type, tag) { local e = EntityManager.createEntity(type); e._hostBehavior.tag "
        "= tag;"
        "  return e._hostBehavior; };"
        "global here = make(\"Pack_Thing\", \"h\"); here.mainpb = table(x = 45.0, y = 3.0);"
        "global there = make(\"Pack_Thing\", \"t\"); there.configureData = table(posX = 5.0, posY = 3.0);"
        "  there.setIsEnabled(1);"
        "global quiet = make(\"Pack_Thing\", \"q\"); quiet.mainpb = table(x = 40.0, y = 1.0);"
        "  quiet.isConfiguresOnScreenChange = function() { return 0; };"
        "global ground = make(\"Pack_Thing\", \"g\"); ground.mainpb = table(x = 45.0, y = 3.0);"
        "  ground.isGround = function() { return 1; };"
        "global player = make(\"Trundel_Player\", \"p\"); player.mainpb = table(x = 45.0, y = 3.0);"
        "global level = table(entered = 0, enterCurrentScreen = function() { .entered = .entered + 1; });");
    entities().changeCurrentScreen(&machine, global("level"), 1, 0);
    // rh and +h reset here and then enable it, -t disables there, and +q enables quiet without a
    // reset because its isConfiguresOnScreenChange answers 0. The setIsEnabled(1) in the setup
    // leaves no trace, so that call by itself runs no onEnable.
    EXPECT_STREQ(eval("log").getCString(), "rh+h-t+q");
    // Screen x 1 gives 10, screen y 0 gives 0 and one call of enterCurrentScreen gives 100.
    EXPECT_EQ(evalInt("level.currentScreenX * 10 + level.currentScreenY + level.entered * 100"), 110);
    for (const char* name : {"here", "quiet"})
        EXPECT_EQ(evalInt(std::string(name) + "._hostEnabled"), 1) << name;
    for (const char* name : {"there", "ground", "player"})
        EXPECT_EQ(evalInt(std::string(name) + "._hostEnabled"), 0) << name;
    EXPECT_EQ(evalInt("here.Entity._hostEnabled"), 1) << "the Process method writes the entity too";
    exec("global log = \"\";");
    entities().changeCurrentScreen(&machine, global("level"), 1, 0);
    EXPECT_STREQ(eval("log").getCString(), "") << "nothing changes on the same screen";
}

// ranged has x 500 in body and position, yet its range 1 to 2 decides, ends included. bodied has x
// -0.1, which rounds down to screen -1, and its posX 100 is ignored. placed has neither range nor
// body, so 80 / 39.04 = 2.05 gives column 2 and posY -1 gives row -1.
TEST_F(ScreensTest, OnScreenTestsTheRangeTheBodyThenThePosition) {
    exec(
        "global ranged = table(configureData = table(minScreenX = 1, maxScreenX = 2.0, minScreenY = 0, "
        "maxScreenY = 0,"
        " posX = 500.0), mainpb = table(x = 500.0));"
        "global bodied = table(mainpb = table(x = -0.1, y = 1.0), configureData = table(posX = 100.0));"
        "global placed = table(configureData = table(posX = 80.0, posY = -1.0));");
    struct Case {
        const char* name;
        int x, y;
        bool on;
    };
    for (const Case& c :
         {Case{"ranged", 2, 0, true}, Case{"ranged", 3, 0, false}, Case{"bodied", -1, 0, true},
          Case{"bodied", 2, 0, false}, Case{"placed", 2, -1, true}, Case{"placed", 2, 0, false}})
        EXPECT_EQ(entities().entityIsOnScreen(&machine, global(c.name).getTableObject(), c.x, c.y), c.on)
            << c.name << " " << c.x << "," << c.y;
}

// The counter is needed to tell a reused record from a rebuilt one, since both may hold the same
// values. Counts are taken relative to before, so earlier builds do not matter.
TEST_F(ScreensTest, FrameRecordsAreRebuiltOnlyWhenAStampMoves) {
    exec(
        "global e = EntityManager.createEntity(\"Pack_Thing\"); global b = e._hostBehavior; b.update = "
        "function() {};");
    gmTableObject* b = global("b").getTableObject();
    EntityFrameCache& cache = worldModel(&machine).frameCache();
    const std::uint64_t before = cache.rebuilds();
    EntityFrameInfo info = entities().buildEntityFrameInfo(&machine, 3, b);
    EXPECT_TRUE(info.hasUpdate);
    EXPECT_FALSE(info.active) << "created disabled";
    entities().buildEntityFrameInfo(&machine, 3, b);
    EXPECT_EQ(cache.rebuilds(), before + 1);
    exec("e.constructorSetNoUpdate();");  // a write on the entity table
    info = entities().buildEntityFrameInfo(&machine, 3, b);
    EXPECT_EQ(cache.rebuilds(), before + 2);
    EXPECT_TRUE(info.noUpdate);
    entities().buildEntityFrameInfo(&machine, 3, b);
    EXPECT_EQ(cache.rebuilds(), before + 2);
}

// On a table the machine watches (the physics host watches every entity of __qb_all and passes
// the reports on), a write the record never reads leaves the record standing, as a rebuild would
// make it. A write it reads, or any write made after another record was built, still rebuilds it.
TEST_F(ScreensTest, FrameRecordsKeepUpWithWritesTheyNeverRead) {
    exec(
        "global e = EntityManager.createEntity(\"Pack_Thing\"); global b = e._hostBehavior;"
        " b.update = function() {}; global o = EntityManager.createEntity(\"Pack_Thing\")._hostBehavior;");
    // Does what the physics host does above: passes on writes to live tables and drops the report
    // of a destroyed one.
    machine.setTableWatchHook([](gmMachine* m, gmTableObject* t, bool destroyed) {
        if (!destroyed) hostContext(m).services().entities->noteWatchedTableWrite(m, t);
    });
    gmTableObject* b = global("b").getTableObject();
    gmTableObject* o = global("o").getTableObject();
    b->setWatched(true);
    EntityFrameCache& cache = worldModel(&machine).frameCache();
    // Compares a kept record with one built for index -1. That build does not count as another
    // record in between: the seventh step follows such a comparison and still finds the record of
    // index 3 standing.
    auto same = [&](const EntityFrameInfo& kept, const char* after) {
        const EntityFrameInfo fresh = entities().buildEntityFrameInfo(&machine, -1, b);
        EXPECT_EQ(kept.proc, fresh.proc) << after;
        EXPECT_EQ(kept.active, fresh.active) << after;
        EXPECT_EQ(kept.hasUpdate, fresh.hasUpdate) << after;
        EXPECT_EQ(kept.hasPostUpdate, fresh.hasPostUpdate) << after;
        EXPECT_EQ(kept.noUpdate, fresh.noUpdate) << after;
        EXPECT_EQ(kept.selected, fresh.selected) << after;
        EXPECT_EQ(kept.physicsData, fresh.physicsData) << after;
        EXPECT_TRUE(gmSameKey(kept.mainpb, fresh.mainpb)) << after;
    };
    struct Step {
        const char* writes;
        bool otherBuiltBetween;
        bool rebuilt;
    };
    // No write is undone, so the steps build on each other. In the sixth the write to score alone
    // would keep the record; the one to the entity table forces the rebuild.
    const Step steps[] = {
        {"b.score = 1; b.x = 2.5;", false, false},
        {"b.update = null;", false, true},
        {"b.postUpdate = function() {};", false, true},
        {"b._hostNoUpdate = 1;", false, true},
        {"b.score = 2;", true, true},
        {"b.score = 3; b.Entity._hostNoUpdate = 1;", false, true},
        {"b.score = 4;", false, false},
        {"b.configureData = table();", false, true},
    };
    // Without this first build, the first step would count a rebuild where none is expected.
    entities().buildEntityFrameInfo(&machine, 3, b);
    for (const Step& step : steps) {
        if (step.otherBuiltBetween) entities().buildEntityFrameInfo(&machine, 4, o);
        exec(step.writes);
        // Taken after the build for o and the write, so the difference is due to b's build alone.
        const std::uint64_t before = cache.rebuilds();
        const EntityFrameInfo info = entities().buildEntityFrameInfo(&machine, 3, b);
        EXPECT_EQ(cache.rebuilds() - before, step.rebuilt ? 1u : 0u) << step.writes;
        same(info, step.writes);
        ASSERT_NE(cache.lastFor(b), nullptr) << step.writes;
        EXPECT_EQ(cache.lastFor(b)->configureData, b->getByString(&machine, "configureData").getTableObject())
            << step.writes;
    }
    EXPECT_TRUE(entities().buildEntityFrameInfo(&machine, 3, b).noUpdate);
    EXPECT_TRUE(entities().buildEntityFrameInfo(&machine, 3, b).hasPostUpdate);
}

// A rebuilt record keeps what it read of the entity (or process) table only while that table is
// the same one with the same stamp; every write to it is seen, whatever else changed.
TEST_F(ScreensTest, ARebuiltFrameRecordSeesEveryWriteToItsEntityTable) {
    exec("global key = table(_hostProc = \"Pack_Thing\", Entity = table(_hostSauceBase = 1, "
         "_hostOwnedVoices = table()));"
         "global owned = table(_hostProc = \"Pack_Thing\", Process = table(_hostOwnedVoices = table()));");
    struct Case {
        const char* entry;
        const char* writes;
        bool noUpdate, sauceBase, ownsVoices, selected;
    };
    // State carries over: the third row still expects noUpdate and selected from the second. The
    // fourth swaps in a new Entity table holding voices alone, so the old flags must go. owned has
    // no Entity table, so the last row's flags are read from owned itself.
    const Case cases[] = {
        {"key", "key.x = 1;", false, true, true, false},
        {"key", "key.x = 2; key.Entity._hostNoUpdate = 1; key.Entity._hostSelection = 1;", true, true, true, true},
        {"key", "key.Entity._hostSauceBase = 0; key.Entity._hostOwnedVoices = null;", true, false, false, true},
        {"key", "key.x = 3; key.Entity = table(_hostOwnedVoices = table());", false, false, true, false},
        {"owned", "owned.x = 1;", false, false, true, false},
        {"owned", "owned.x = 2; owned.Process._hostOwnedVoices = 0;", false, false, false, false},
        {"owned", "owned.x = 3; owned._hostNoUpdate = 1; owned._hostSelection = 1;", true, false, false, true},
    };
    // Both records exist before the first row, so the rows test updates and not first builds.
    for (const char* entry : {"key", "owned"})
        entities().buildEntityFrameInfo(&machine, entry[0] == 'k' ? 6 : 7, global(entry).getTableObject());
    for (const Case& c : cases) {
        exec(c.writes);
        const EntityFrameInfo info =
            entities().buildEntityFrameInfo(&machine, c.entry[0] == 'k' ? 6 : 7, global(c.entry).getTableObject());
        EXPECT_EQ(info.noUpdate, c.noUpdate) << c.writes;
        EXPECT_EQ(info.sauceBase, c.sauceBase) << c.writes;
        EXPECT_EQ(info.ownsVoices, c.ownsVoices) << c.writes;
        EXPECT_EQ(info.selected, c.selected) << c.writes;
    }
}

// What the draw pass's calls on an entity read of its record instead of its tables: the record
// built last, only for its own entry and only while a rebuild would answer the same.
TEST_F(ScreensTest, TheLastFrameRecordAnswersOnlyForItsEntryWhileItHolds) {
    exec("global key = table(_hostProc = \"Pack_Thing\", Entity = table());"
         "global other = table(_hostProc = \"Pack_Thing\");");
    gmTableObject* key = global("key").getTableObject();
    gmTableObject* other = global("other").getTableObject();
    EntityFrameCache& cache = worldModel(&machine).frameCache();
    entities().buildEntityFrameInfo(&machine, 6, key);
    ASSERT_NE(cache.lastFor(key), nullptr);
    EXPECT_FALSE(cache.lastFor(key)->info.selected);
    EXPECT_EQ(cache.lastFor(other), nullptr) << "another entry";
    exec("key.Entity._hostSelection = 1;");
    // lastFor answers null in place of an outdated record, so its callers must be ready to read
    // the tables themselves, as entitySelectionColour does below.
    EXPECT_EQ(cache.lastFor(key), nullptr) << "its entity changed";
    entities().buildEntityFrameInfo(&machine, 6, key);
    ASSERT_NE(cache.lastFor(key), nullptr);
    EXPECT_TRUE(cache.lastFor(key)->info.selected);
    EXPECT_TRUE(entitySelectionColour(&machine, key).enabled);
    exec("key.Entity._hostSelection = 0;");
    EXPECT_FALSE(entitySelectionColour(&machine, key).enabled) << "read live once the record is stale";
    entities().buildEntityFrameInfo(&machine, 7, other);
    EXPECT_EQ(cache.lastFor(key), nullptr) << "another record was built since";
}

// Freed memory can be handed out again, so a record that knew its tables by address alone could
// take a new table for the old one.
TEST_F(ScreensTest, AFrameRecordNeverReadsATableFreedSinceItWasBuilt) {
    // The record tracks an entity table that is then dropped and collected.
    exec("global key = table(_hostProc = \"Pack_Thing\", Entity = table(_hostNoUpdate = 1));");
    gmTableObject* key = global("key").getTableObject();
    EXPECT_TRUE(entities().buildEntityFrameInfo(&machine, 0, key).noUpdate);
    exec("key.Entity = null;");
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    // Many new tables make it likelier that one lands where the freed entity table was; they hold
    // 0 where it held 1.
    exec("global other = table(); for (i = 0; i < 200; i += 1) { other[i] = table(_hostNoUpdate = 0); }");
    EXPECT_FALSE(entities().buildEntityFrameInfo(&machine, 0, key).noUpdate);
    // And a key freed and replaced: the new table gets its own record.
    exec("global key = null;");
    // The C++ pointer key must not be used after this collection; the new table is fetched by its
    // global name.
    machine.collectGarbage(true);
    exec("global fresh = table(_hostProc = \"Pack_Other\");");
    EntityFrameInfo info = entities().buildEntityFrameInfo(&machine, 0, global("fresh").getTableObject());
    ASSERT_NE(info.proc, nullptr);
    EXPECT_STREQ(info.proc->getString(), "Pack_Other");
}

// A batch switches collection off at the first handler that runs and, when destroyed, puts back
// the setting it found.
TEST_F(ScreensTest, TheContactBatchGivesCollectionBackOnEveryWayOut) {
    exec(
        "global a = table(onEntitySeparate = function(o) { global seen = o; }); global bEntity = table();"
        "global b = table(Entity = bEntity); global broken = table(onEntitySeparate = function(o) { local f "
        "= null; f(); });"
        "global off = table(_hostEnabled = 0, onEntitySeparate = a.onEntitySeparate);");
    machine.setCollectionAllowed(true);
    {
        EntityContactBatch batch(&machine);
        entities().callEntityHandler(&machine, batch, global("off").getTableObject(),
                                     global("b").getTableObject(), "onEntitySeparate");
        EXPECT_TRUE(machine.isCollectionAllowed()) << "no call, no hold";
        entities().callEntityHandler(&machine, batch, global("a").getTableObject(),
                                     global("b").getTableObject(), "onEntitySeparate");
        EXPECT_FALSE(machine.isCollectionAllowed());
        // The handler receives b's Entity table and not b, which the caller passed.
        EXPECT_EQ(global("seen").getTableObject(), global("bEntity").getTableObject());
    }
    EXPECT_TRUE(machine.isCollectionAllowed());
    // A failing handler, then the batch left by an exception.
    try {
        EntityContactBatch batch(&machine);
        // The error inside the handler does not reach C++, and the failed call still counts as one
        // that holds the collector.
        entities().callEntityHandler(&machine, batch, global("broken").getTableObject(),
                                     global("a").getTableObject(), "onEntitySeparate");
        EXPECT_FALSE(machine.isCollectionAllowed());
        throw std::runtime_error("listener left early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(machine.isCollectionAllowed());
    // A batch started while collection was already off leaves it off.
    machine.setCollectionAllowed(false);
    {
        EntityContactBatch batch(&machine);
        entities().callEntityHandler(&machine, batch, global("a").getTableObject(),
                                     global("b").getTableObject(), "onEntitySeparate");
    }
    EXPECT_FALSE(machine.isCollectionAllowed());
    machine.setCollectionAllowed(true);
}

// db comes from both, whose drawStatic is left alone since it has a draw; ss from still, which has
// drawStatic only; dn from near. Then c and dr show that raw is configured before it is drawn.
// away stands at x 100 on screen 2 and off is disabled, so neither appears.
TEST_F(ScreensTest, TheDrawPassDrawsActiveEntitiesOfTheCurrentScreen) {
    // raw is put into __qb_all by hand and has no _hostEnabled; the missing member counts as
    // active.
    exec(
        "global drawn = \"\";"
        "global make = function(tag) { local e = EntityManager.createEntity(\"Pack_Thing\"); local b = "
        "e._hostBehavior;"
        "  b.tag = tag; b.setIsEnabled(1); return b; };"
        "global both = make(\"b\"); both.draw = function() { global drawn = drawn + \"d\" + .tag; };"
        "  both.drawStatic = function() { global drawn = drawn + \"s\" + .tag; };"
        "global still = make(\"s\"); still.drawStatic = both.drawStatic;"
        "global away = make(\"a\"); away.draw = both.draw; away.mainpb = table(x = 100.0, y = 0.0);"
        "global near = make(\"n\"); near.draw = both.draw; near.mainpb = table(x = 1.0, y = 1.0);"
        "global off = make(\"o\"); off.draw = both.draw; off.setIsEnabled(0);"
        "global raw = table(_hostProc = \"Pack_Raw\", configureData = table(), draw = both.draw, tag = \"r\","
        "  configure = function(d) { global drawn = drawn + \"c\"; });"
        "__qb_all[tableCount(__qb_all)] = raw;"
        "global level = table(startLevel = 1, currentScreenX = 0, currentScreenY = 0);");
    refreshEntityDrawLists(&machine, global("level"), global("level").getTableObject());
    EXPECT_STREQ(eval("drawn").getCString(), "dbssdncdr");
    EXPECT_EQ(raw(global("raw"), "_hostConfigureTried").getInt(), 1);
    exec("level.startLevel = 0; global drawn = \"\";");
    refreshEntityDrawLists(&machine, global("level"), global("level").getTableObject());
    EXPECT_STREQ(eval("drawn").getCString(), "") << "only a level draws its entities";
}

}  // namespace
