// The direct level start's use of the save data and of the level process's calls.
#include "app/level_start.h"

#include <gtest/gtest.h>

#include "app/script_machine.h"
#include "support/test_files.h"

namespace {

// Stands in for the host side of a level start. It keeps only the latest process installed and the
// latest name started, so a second start overwrites the first.
class RecordingHooks : public LevelStartHooks {
public:
    void bindProcessMethods(gmTableObject*) override { ++binds; }
    void installOnlyProcess(gmTableObject* process) override { installed = process; }
    void startProcess(const char* name) override { started = name; }
    void ensureGroundScratchTables() override {}
    int binds = 0;
    gmTableObject* installed = nullptr;
    std::string started;
};

class LevelStartTest : public apptest::ScriptMachineTest {
protected:
    // The save folder is a temporary directory, so no real save is read. The value -1 tells three
    // outcomes apart: it stays when the helper is never called, turns to null when the helper gets
    // no argument, and becomes a table when it gets the save.
    LevelStartTest() {
        context.data().areas.saveFolder = saves.path();
        EXPECT_EQ(run("global saveArgs = -1; global calls = \"\";"
                      "global SAVEDATAHELPER_GetSaveData = function(d) { global saveArgs = d; };"
                      "global Trundel_Main = function(t) { return table(configure = function(a, b, c) {"
                      "global calls = calls + \"configure \"; }, setFileArea = function(n) {"
                      "global calls = calls + \"area \" + n; }); };"),
                  0);
    }
    // A test may call this more than once; the script globals and the hooks keep their values
    // between the calls.
    gmVariable start(const char* level = "foo") {
        return startLevelFromCommandLine(&machine, context.vfs(), context.data().areas, hooks, level,
                                         "Trundel/levels", "play");
    }
    testfiles::TempDir saves;
    RecordingHooks hooks;
};

TEST_F(LevelStartTest, TheSaveDataHelperGetsTheSaveFileWhenThereIsOne) {
    ASSERT_TRUE(start().isTable());
    EXPECT_TRUE(global("saveArgs").isNull());  // no save.json: called without an argument
    // The methods append to one string, which fixes their order as well: configure has to come
    // before the file area is set.
    EXPECT_EQ(std::string(global("calls").getStringObject()->getString()), "configure area 1");
    EXPECT_EQ(hooks.started, "ControllerConfig");
    EXPECT_EQ(hooks.installed, global("__qb_active").getTableObject());

    testfiles::writeBytes(saves / "save.json", "{\"coins\": 3}");
    // LEVEL_DATA is left over from the first start, so it is cleared to let the second begin
    // afresh.
    ASSERT_EQ(run("global LEVEL_DATA = null;"), 0);
    ASSERT_TRUE(start().isTable());
    ASSERT_TRUE(global("saveArgs").isTable());
    // The JSON file reaches the helper as a script table, with its number readable as an integer.
    EXPECT_EQ(global("saveArgs").getTableObject()->getByString(&machine, "coins").getInt(), 3);
}

TEST_F(LevelStartTest, SaveDataAlreadyLoadedIsNotAskedForAgain) {
    ASSERT_EQ(run("global SAVE_DATA = table();"), 0);
    ASSERT_TRUE(start().isTable());
    // Still the starting value, so the helper was not called at all.
    EXPECT_EQ(global("saveArgs").getInt(), -1);
    // LEVEL_DATA describes the level once and is then left alone.
    gmTableObject* data = global("LEVEL_DATA").getTableObject();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data->getByString(&machine, "baseFilename").getStringObject()->getString()), "foo");
    // The second start names another level, yet the table made by the first one keeps "foo".
    ASSERT_TRUE(start("bar").isTable());
    EXPECT_EQ(std::string(data->getByString(&machine, "baseFilename").getStringObject()->getString()), "foo");
}

TEST_F(LevelStartTest, AFailingSaveDataHelperEndsTheStart) {
    // Taking a remainder with a table raises a script error, which makes the helper fail while it
    // runs.
    ASSERT_EQ(run("global SAVEDATAHELPER_GetSaveData = function() { return 1 % table(); };"), 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(start().isNull());
    testing::internal::GetCapturedStderr();
    // The failure comes before a level process becomes active, so no half-started level is left
    // behind.
    EXPECT_TRUE(global("__qb_active").isNull());
}

}  // namespace
