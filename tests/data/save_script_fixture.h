// A script machine with the save, file and GameMonkeyScript natives bound to a fresh data context:
// a new save folder and a game-data folder served through a file system; scripts report values
// through record().
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/boot_save_load.h"
#include "data/data_context.h"
#include "data/gm_script_library.h"
#include "data/save_folder.h"
#include "data/save_requests.h"
#include "data/script_file_access.h"
#include "data/test_files.h"
#include "data/vfs.h"
#include "script/machine.h"
#include "script/thread.h"

namespace testing_save {

class ScriptedSaveTest : public ::testing::Test {
protected:
    static inline std::vector<std::string> recorded;

    testfiles::TempDir root;
    std::string saves = root / "saves";
    std::string game = root / "game";
    Vfs vfs;
    DataContext context{FileAreas{saves, &vfs}, {}, nullptr};
    gmMachine machine;

    static int record(gmThread* a_thread) {
        std::string line;
        char buffer[256];
        for (int i = 0; i < a_thread->getNumParams(); ++i) {
            if (i) line += " ";
            line += a_thread->param(i).asString(a_thread->getMachine(), buffer, sizeof buffer);
        }
        recorded.push_back(line);
        return GM_OK;
    }

    void SetUp() override {
        recorded.clear();
        std::filesystem::create_directories(saves);
        std::filesystem::create_directories(game);
        ASSERT_TRUE(vfs.addAssetDirectory(game));
        static const gmFunctionEntry natives[] = {{"record", record, nullptr}};
        machine.registerLibrary(natives, 1);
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
