// PCHost's online settings from a script: the shell's natives reach the community client's
// settings, never show the password, and refuse arguments that are not strings.
#include <gtest/gtest.h>

#include <string>

#include "app/script_machine.h"
#include "script/string_object.h"
#include "support/test_files.h"

namespace {

// Points the host at a temporary save folder, lets a script call the PCHost natives and store each
// result in a global, then checks those globals and the settings file on disk.
class PcHostOnlineTest : public apptest::ScriptMachineTest {
protected:
    // The settings land in the parent of this folder, so the test finds online.json directly in
    // dir.
    PcHostOnlineTest() { context.data().areas.saveFolder = dir / "save"; }

    std::string text(const char* name) {
        const gmVariable value = global(name);
        // The marker keeps a wrong type from passing as an empty string, which several checks
        // expect.
        return value.isString() ? value.getStringObject()->getString() : std::string("<not a string>");
    }

    testfiles::TempDir dir;
};

TEST_F(PcHostOnlineTest, SettingsAreWrittenBesideTheSaveFolderAndReadBack) {
    ASSERT_EQ(run("global written = PCHost.setOnlineSetting(\"serverUrl\", \"http://127.0.0.1:1/kws\");"
                  "global secret = PCHost.setOnlineSetting(\"password\", \"hunter2\");"
                  "global url = PCHost.getOnlineSetting(\"serverUrl\");"
                  "global password = PCHost.getOnlineSetting(\"password\");"
                  "global unnamed = PCHost.getOnlineSetting(3);"
                  "global refused = PCHost.setOnlineSetting(\"email\", 5);"
                  "global label = PCHost.getOnlineSettingLabel(\"password\");"),
              0);
    EXPECT_EQ(global("written").getInt(), 1);
    EXPECT_EQ(global("secret").getInt(), 1);
    EXPECT_EQ(text("url"), "http://127.0.0.1:1");  // an entered address drops its service path
    // The write returned 1, yet reading gives an empty string: the password can be set from a
    // script but not read back.
    EXPECT_EQ(text("password"), "");
    EXPECT_EQ(text("unnamed"), "");
    EXPECT_EQ(global("refused").getInt(), 0);
    EXPECT_EQ(text("label").find("hunter2"), std::string::npos) << text("label");
    const std::string stored = testfiles::readBytes(dir / "online.json");
    // Key and value are searched for separately, so the check does not depend on the file's
    // spacing.
    EXPECT_NE(stored.find("\"serverUrl\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("http://127.0.0.1:1"), std::string::npos) << stored;
}

}  // namespace
