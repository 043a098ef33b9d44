// Anim objects as scripts see them in a host without a window: loads from the asset folder with
// their sizes, the clock driven by the loop's step, the play modes, sequences accepted and refused,
// records of the module and of entities, the one log line of a missing path, and methods on tables
// that name no record or a record out of range.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/script_eval.h"
#include "graphics/game_graphics_service.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "support/sprite_files.h"
#include "support/test_files.h"

namespace {

using spritefiles::bci;
using spritefiles::Bytes;
using spritefiles::container;

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// `count` 2 x 2 index frames, frame k filled with index k + 1 in both nibbles.
std::string indexFrames(int count) {
    std::vector<spritefiles::Entry> entries;
    for (int k = 0; k < count; ++k) {
        // Multiplying by 0x11 writes the same value in both nibbles: frame 0 is filled with 0x11
        // and frame 3 with 0x44. This holds for up to 15 frames, as 16 * 0x11 no longer fits in a
        // byte.
        const auto value = static_cast<std::uint8_t>((k + 1) * 0x11);
        entries.push_back({"f" + std::to_string(k), bci(2, 2, 4, 0, Bytes(4, value))});
    }
    return text(container(entries));
}

// Fixture without a window: its constructor writes a container of four frames and one of a single
// frame and registers the Video library, so a test can load at once. Time passes only through
// step(), which keeps every frame number exact.
class AnimScript : public apptest::ScriptEvalTest {
protected:
    AnimScript() {
        context.vfs().addAssetDirectory(assets.path());
        put("anim/four.fsa", indexFrames(4));
        put("anim/one.fsa", indexFrames(1));
        context.services().graphics->registerVideoLibrary(&machine);
    }
    void put(const std::string& path, const std::string& bytes) {
        // The temporary folder starts out empty, so the "anim" folder in the paths has to be made
        // before a file can be written into it.
        std::filesystem::create_directories(std::filesystem::path(assets / path).parent_path());
        testfiles::writeBytes(assets / path, bytes);
    }
    // One step is a sixtieth of a second, so two steps make up one frame of 33.3 ms.
    void step(int count = 1) {
        for (int i = 0; i < count; ++i) context.services().graphics->advanceAnimations(16.666666);
    }
    std::vector<std::string> logLines() {
        // The flag asks getEntry for the first entry and is cleared by that call, so the following
        // calls walk on until a null pointer ends the log.
        std::vector<std::string> lines;
        bool first = true;
        while (const char* entry = machine.getLog().getEntry(&first)) lines.emplace_back(entry);
        return lines;
    }
    AnimationSystem& animations() {
        return dynamic_cast<GameGraphicsService&>(*context.services().graphics).scriptGraphics().animations;
    }

    testfiles::TempDir assets;
};

TEST_F(AnimScript, PlayTimeFramesAndSizesOfALoadedContainer) {
    ASSERT_EQ(run("global a = Video.loadAnimation(\"anim/four.fsa\");"), 0);
    EXPECT_EQ(evalInt("a.getNumImages()"), 4);
    // Four frames of 33.33 ms each.
    EXPECT_FLOAT_EQ(eval("a.getPlayTime()").getFloat(), 133.33333f);
    EXPECT_FLOAT_EQ(eval("a.getSourcePixelWidth()").getFloat(), 4.0f) << "index frames picture 2w pixels";
    EXPECT_FLOAT_EQ(eval("a.h").getFloat(), 2.0f);
    ASSERT_EQ(run("a.play();"), 0);
    step(5);
    EXPECT_EQ(evalInt("a.getCurrentFrame()"), 2) << "83.3 ms of 33.3 ms frames";
    EXPECT_EQ(evalInt("a.isPlaying()"), 1);
    ASSERT_EQ(run("a.stop();"), 0);
    EXPECT_EQ(evalInt("a.isPaused()"), 1);
    step(3);
    EXPECT_EQ(evalInt("a.getCurrentFrame()"), 2) << "a stopped clock stays";
    // Setting the frame works on a stopped clock too; only the passing of time is held back.
    ASSERT_EQ(run("a.setCurrentFrame(3);"), 0);
    EXPECT_EQ(evalInt("a.getCurrentFrame()"), 3);
}

TEST_F(AnimScript, PlayOnceOnOneFrameIsDoneAtOnceAndNotPaused) {
    ASSERT_EQ(run("global a = Video.loadAnimation(\"anim/one.fsa\"); a.playOnce(1);"), 0);
    EXPECT_EQ(evalInt("a.isPlaying()"), 0);
    EXPECT_EQ(evalInt("a.isDone()"), 1);
    EXPECT_EQ(evalInt("a.isPaused()"), 0) << "a finished play-once is not paused";
    ASSERT_EQ(run("global b = Video.loadAnimation(\"anim/four.fsa\"); b.playOnceHide();"), 0);
    // Nine steps are 150 ms, clearly past the 133.3 ms of four frames. Eight would end right on
    // the boundary, where rounding could decide the result.
    step(9);
    EXPECT_EQ(evalInt("b.isHidden()"), 1);
    EXPECT_EQ(evalInt("b.isDone()"), 0) << "play-once-and-hide is never done";
}

TEST_F(AnimScript, SetAnimSequenceAcceptsAndRefuses) {
    ASSERT_EQ(run("global a = Video.loadAnimation(\"anim/four.fsa\");"), 0);
    // The table holds pairs of a frame and its time in milliseconds: frame 0 for 100 and frame 2
    // for 300. That makes two steps and a play time of 400 once the sequence is current.
    EXPECT_FALSE(raises("a.setAnimSequence(1, table(0, 100, 2, 300));"));
    EXPECT_EQ(evalInt("a.getNumFrames()"), 4) << "sequence 1 is not current yet";
    ASSERT_EQ(run("a.playAnimDefault(1);"), 0);
    EXPECT_EQ(evalInt("a.getNumFrames()"), 2);
    EXPECT_FLOAT_EQ(eval("a.getPlayTime()").getFloat(), 400.0f);
    step(7);  // 116.7 ms: the second step
    // The answer is the container's frame number, 2, and not the position in the sequence, which
    // would be 1.
    EXPECT_EQ(evalInt("a.getCurrentFrame()"), 2);
    // Sequence 1 is the one playing, so a refused call that had already changed part of it would
    // show in the frame count checked after the loop. The last entry borrows the method for a
    // table whose record number does not exist.
    const char* refused[] = {
        "a.setAnimSequence(1, table(0, 100, 4, 300));",  // frame 4 of four
        "a.setAnimSequence(1, table(0, 100, 2));",       // odd entries
        "a.setAnimSequence(1, table(0, -1));",           // negative time
        "a.setAnimSequence(1, table(0, 0));",            // no time at all
        "a.setAnimSequence(-1, table(0, 10));",
        "a.setAnimSequence(1, table(1e30, 10));",
        "a.setAnimSequence(1);",
        "a.setAnimSequence(1.5, table(0, 10));",
        "global g = table(_hostAnim = 99, setAnimSequence = a.setAnimSequence); g.setAnimSequence(1, "
        "table(0, 1));",
    };
    for (const char* code : refused) EXPECT_TRUE(raises(code)) << code;
    EXPECT_EQ(evalInt("a.getNumFrames()"), 2) << "refusals leave the sequence";
}

TEST_F(AnimScript, ModuleRecordsDoNotAdvanceAndMissingPathsAreReportedOnce) {
    ASSERT_EQ(run("global m = AnimationModule.loadAnimation(\"anim/four.fsa\"); m.play();"
                  "global v = Video.loadAnimation(\"anim/four.fsa\"); v.play();"),
              0);
    step(5);
    EXPECT_EQ(evalInt("m.getCurrentFrame()"), 0);
    EXPECT_EQ(evalInt("v.getCurrentFrame()"), 2);
    ASSERT_EQ(run("AnimationModule.unloadAll();"), 0);
    // Two more steps bring the clock to 116.7 ms, which is in frame 3. Had unloadAll stopped this
    // record, it would still show frame 2.
    step(2);
    EXPECT_EQ(evalInt("v.getCurrentFrame()"), 3) << "unloadAll leaves Video's records active";
    EXPECT_TRUE(raises("AnimationModule.unloadAnimation(table(_hostAnim = 1000));"));

    // Emptied so that the comparison below sees only what the two failing loads write.
    machine.getLog().reset();
    ASSERT_EQ(run("global x = Video.loadAnimation(\"anim/none.fsa\"); global y = "
                  "Video.loadAnimation(\"anim/none.fsa\");"),
              0);
    EXPECT_EQ(logLines(), std::vector<std::string>{"missing animation anim/none.fsa\n"});
    // A missing path still gives a usable object that counts as done, and each load gets a record
    // number of its own although the path is reported once.
    EXPECT_EQ(evalInt("x.isDone()"), 1);
    EXPECT_NE(evalInt("x._hostAnim"), evalInt("y._hostAnim"));
}

TEST_F(AnimScript, EntityAnimationsFollowTheEntitysEnabling) {
    ASSERT_EQ(run("global e = table(_hostEntType = \"T\", _hostEnabled = 0);"), 0);
    // The entity method is the graphics native behind Entity.loadAnimation.
    gmTableObject* entity = global("e").getTableObject();
    registerNativeMethod(&machine, entity, "loadAnimation",
                         context.services().graphics->native(GraphicsNative::entityLoadAnimation));
    ASSERT_EQ(run("global a = e.loadAnimation(\"anim/four.fsa\"); global b = "
                  "e.loadAnimation(\"anim/one.fsa\"); a.play(); b.play();"),
              0);
    EXPECT_TRUE(global("e").getTableObject()->getByString(&machine, "_hostAnimationIDs").isTable());
    step(3);
    EXPECT_EQ(evalInt("a.getCurrentFrame()"), 0) << "loaded for a disabled entity";
    context.services().graphics->setEntityAnimationsActive(&machine, entity, true);
    // Three steps are 50 ms, which is in frame 1. The three steps before the entity was enabled
    // left no trace, as six together would have carried the clock past frame 1.
    step(3);
    EXPECT_EQ(evalInt("a.getCurrentFrame()"), 1);
    EXPECT_FALSE(animations().record(evalInt("b._hostAnim"))->active) << "a single frame never runs";
}

TEST_F(AnimScript, MethodsOnForeignTablesStayInBounds) {
    ASSERT_EQ(run("global a = Video.loadAnimation(\"anim/four.fsa\");"
                  "global f = table(_hostAnim = 123456, w = 64);"
                  "global n = table(_hostAnim = -5);"),
              0);
    gmTableObject* anim = global("a").getTableObject();
    // The methods are copied from a real animation onto two tables whose record numbers lie above
    // and below the valid range, so the native code meets each bad number through the same entry
    // points as a good one.
    for (const char* name : {"play", "playOnce", "stop", "setPlayPosition", "setCurrentFrame", "setIsHidden",
                             "attachOverlayAnim", "resumeAnimDefault", "setPlayTime", "getSourcePixelWidth",
                             "getCurrentFrame", "isDone", "getPlayTime", "getNumImages"}) {
        for (const char* copy : {"f", "n"})
            global(copy).getTableObject()->setByString(&machine, name, anim->getByString(&machine, name));
    }
    // Methods that change something do nothing on such a table and do not raise. The getters below
    // differ: some answer with a fallback, such as the table's own w of 64, while getPlayTime and
    // getNumImages raise.
    for (const char* call :
         {"play(1)", "playOnce(1)", "stop()", "setPlayPosition(5)", "setCurrentFrame(1e9)", "setIsHidden(1)",
          "attachOverlayAnim(a)", "resumeAnimDefault(1)", "setPlayTime(5)"}) {
        EXPECT_FALSE(raises(std::string("f.") + call + "; n." + call + ";")) << call;
    }
    EXPECT_FLOAT_EQ(eval("f.getSourcePixelWidth()").getFloat(), 64.0f);
    EXPECT_EQ(evalInt("f.getCurrentFrame()"), 0);
    EXPECT_EQ(evalInt("n.isDone()"), 1);
    EXPECT_TRUE(raises("f.getPlayTime();"));
    EXPECT_TRUE(raises("n.getNumImages();"));
    // A frame far past the end and an overlay naming nothing draw and compile without harm.
    ASSERT_EQ(run("a.setPlayPosition(1e300); a.attachOverlayAnim(table(_hostAnim = 77777)); "
                  "Video.drawAnimation(a);"),
              0);
    // Drawing only records the item; the huge play position and the overlay without a record also
    // have to pass through compiling, so the test goes on to this call.
    context.services().graphics->compileDrawLists();
}

}  // namespace
