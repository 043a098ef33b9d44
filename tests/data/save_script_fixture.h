// A script machine with the save, file and GameMonkeyScript natives bound to a fresh data context:
// a new save folder and a game-data folder served through a file system; scripts report values
// through record().
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_context.h"
#include "data/script/boot_save_load.h"
#include "data/script/gm_script_library.h"
#include "data/save_folder.h"
#include "data/script/file_access.h"
#include "data/script/save_requests.h"
#include "data/vfs.h"
#include "script/machine.h"
#include "script/thread.h"
#include "support/script_recorder.h"
#include "support/test_files.h"

namespace testing_save {

class ScriptedSaveTest : public ::testing::Test {
protected:
    testfiles::TempDir root;
    std::string saves = root / "saves";
    std::string game = root / "game";
    Vfs vfs;
    DataContext context{FileAreas{saves, &vfs}, {}, nullptr};
    gmMachine machine;
    testsupport::ScriptRecorder recorder;
    std::vector<std::string>& recorded = recorder.lines;

    void SetUp() override {
        recorded.clear();
        std::filesystem::create_directories(saves);
        std::filesystem::create_directories(game);
        ASSERT_TRUE(vfs.addAssetDirectory(game));
        recorder.bind(machine);
        machine.setDebugMode(true);
        bindSaveDataFunctions(&machine, &context);
        bindBootSaveLoad(&machine, &context);
        bindScriptFileFunctions(&machine, &context);
        bindFileAreaConstants(&machine);
        bindGameMonkeyScriptLibrary(&machine, &context);
    }

    // Runs a text to its end; true when it compiled and raised no error.
    bool run(const std::string& text) {
        int errors = machine.executeString(text.c_str(), nullptr, true, "test.gm");
        std::string log = logText();
        lastLog = log;
        return errors == 0 && log.empty();
    }
    std::string logText() {
        std::string all;
        bool first = true;
        while (const char* entry = machine.getLog().getEntry(&first)) all += std::string(entry) + "\n";
        machine.getLog().reset();
        return all;
    }
    std::vector<std::string> folderNames(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string lastLog;
};

}  // namespace testing_save
