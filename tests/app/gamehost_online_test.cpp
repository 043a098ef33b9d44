// gamehost reads its online settings while it registers the host API: a broken file keeps it
// offline with one line, a server address starts the client, and neither changes how the run ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

TEST(GamehostOnline, StartUpReadsTheOnlineSettingsOnce) {
    const std::vector<znarc_test::File> files = {
        {"Trundel/BexoPopup.gm", "global BexoPopup = table();\n"},
        {"Trundel/ScrollingString.gm", "global ScrollingString = table();\n"},
        {"T.gm",
         "global Main = function(p) { return table(constructor = function() { print(\"up\"); }); };\n"},
    };
    struct Case {
        const char* name;
        const char* settings;  // null: no file
        std::string err;
    };
    const Case cases[] = {
        {"missing", nullptr, ""},
        {"broken", R"({"serverUrl": "http://127.0.0.1:1", "password": "hunter2",})",
         "[online] online.json: malformed JSON near byte 58; staying offline\n"},
        {"offline", R"({"serverUrl": "", "password": "hunter2"})", ""},
        {"server", R"({"serverUrl": "http://me:hunter2@127.0.0.1:1/kws", "password": "hunter2"})",
         "[online] using http://127.0.0.1:1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::TempDir dir;
        testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(files));
        if (c.settings) {
            testfiles::writeBytes(dir / "online.json", c.settings);
            ::chmod((dir / "online.json").c_str(), 0600);
        }
        // The API dump ends the run right after registration, before any window is needed.
        const auto run = testsupport::runProgram(GAMEHOST_PATH,
                                                 {"--znarc", "game.znarc", "--script", "T.gm", "--online-config",
                                                  "online.json", "--dump-api", "api.json"},
                                                 dir.path());
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, 0);
    }
}

}  // namespace
