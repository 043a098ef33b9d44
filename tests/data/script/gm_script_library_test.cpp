/*
 * Checks the GameMonkeyScript functions that load scripts, JSON and XML into a running script and
 * that save tables through requests. Each test writes its input files, runs a script, and compares
 * the recorded lines with the log. Two kinds of failure must be kept apart: a missing file writes
 * a log line, yields 0 or null and lets the script go on, while a broken script or wrong parameter
 * stops it. Since run() is false in both cases, the lines recorded after the failing call show
 * which one happened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/save_folder.h"
#include "data/save_script_fixture.h"

namespace {

using testing_save::ScriptedSaveTest;
using Lines = std::vector<std::string>;

class GameMonkeyScriptLibraryTest : public ScriptedSaveTest {};

TEST_F(GameMonkeyScriptLibraryTest, LoadScriptRunsTheFileAndReportsMissingOnes) {
    testfiles::writeBytes(game + "/lib/extra.gm", "global extraLoaded = 42;");
    testfiles::writeBytes(game + "/lib/broken.gm", "global x = ;");
    // MakeGMScriptFilename turns "lib_extra" into "lib/extra.gm". The second argument is read
    // after the call has run the file, so it already sees the 42 that the file put in its global.
    ASSERT_TRUE(run("record(GameMonkeyScript.loadScript(MakeGMScriptFilename(\"lib_extra\")), extraLoaded);"))
        << lastLog;
    // A missing file is no error: the line waits in the log and the script goes on.
    EXPECT_FALSE(run("record(GameMonkeyScript.loadScript(\"lib/none.gm\")); record(2);"));
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // log begins with the message.
    EXPECT_EQ(lastLog.rfind("ERROR: Could not load script lib/none.gm", 0), 0u) << lastLog;
    EXPECT_EQ(recorded, (Lines{"1 42", "0", "2"}));

    EXPECT_FALSE(run("GameMonkeyScript.loadScript(\"lib/broken.gm\"); record(3);"));
    EXPECT_NE(lastLog.find("lib/broken.gm"), std::string::npos) << lastLog;
    // The last line is still "2": a script that does not compile stops its caller before
    // record(3).
    EXPECT_EQ(recorded.back(), "2");
    EXPECT_FALSE(run("GameMonkeyScript.loadScript();"));
    EXPECT_NE(lastLog.find("expecting 1 param(s)"), std::string::npos);
}

TEST_F(GameMonkeyScriptLibraryTest, JsonFilesFromEitherSource) {
    testfiles::writeBytes(game + "/data/a.json", "{\"from\":\"game\"}");
    testfiles::writeBytes(saves + "/data_a.json", "{\"from\":\"save\"}");
    std::optional<std::string> packed = compressForSave("{\"from\":\"packed\"}");
    ASSERT_TRUE(packed);
    testfiles::writeBytes(saves + "/p.json.z", *packed);
    testfiles::writeBytes(game + "/empty.json", "");
    testfiles::writeBytes(game + "/list.json", "[1,2]");
    ASSERT_TRUE(run(R"(
        record(GameMonkeyScript.loadTableFromJsonFile("data/a.json").from,
               GameMonkeyScript.loadTableFromJsonFile("data/a.json", 0).from,
               GameMonkeyScript.loadTableFromCompressedJsonFile("p.json.z", 0.0).from);
        record(GameMonkeyScript.loadTableFromJsonFile("list.json")[1]);
        record(GameMonkeyScript.loadTableFromJsonFile(""));
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"game save packed", "2", "null"}));
    const char* missing[] = {"GameMonkeyScript.loadTableFromJsonFile(\"data/a.json\", 2)",
                             "GameMonkeyScript.loadTableFromJsonFile(\"empty.json\")",
                             "GameMonkeyScript.loadTableFromJsonFile(\"nope.json\")"};
    // An unknown area, an empty file and an absent file look alike to the script: each gives null
    // and logs a "missing json" line, and record still runs.
    for (const char* call : missing) {
        recorded.clear();
        EXPECT_FALSE(run(std::string("record(") + call + ");"));
        EXPECT_EQ(recorded, Lines{"null"}) << call;
        EXPECT_NE(lastLog.find("missing json "), std::string::npos) << call;
    }
}

// The order matters: the save calls only create requests, SAVEDATA_doRequest starts them, and
// SAVEDATA_processRequest has to report 0 before the tables are read back from r and c. An empty
// name or a missing table gives null instead of a request, with no error.
TEST_F(GameMonkeyScriptLibraryTest, JsonStringsAndSaveRequests) {
    ASSERT_TRUE(run(R"(
        t = GameMonkeyScript.loadTableFromJsonString("[1,2]");
        record(t[0], t[1], GameMonkeyScript.loadTableFromJsonString("oops")[0] == null);
        r = GameMonkeyScript.saveTableToJsonSaveRequest("dir/t.json", t);
        c = GameMonkeyScript.saveTableToCompressedJsonSaveRequest("t.json.z", {a = 1.5});
        record(GameMonkeyScript.saveTableToJsonSaveRequest("", t), GameMonkeyScript.saveTableToJsonSaveRequest("x"));
        SAVEDATA_doRequest();
        record(SAVEDATA_processRequest());
        record(GameMonkeyScript.loadTableFromJsonSaveRequest(r)[1],
               GameMonkeyScript.loadTableFromCompressedJsonSaveRequest(c).a,
               GameMonkeyScript.loadTableFromJsonSaveRequest(null));
    )")) << lastLog;
    EXPECT_EQ(recorded, (Lines{"1 2 1", "null null", "0", "2 1.5 null"}));
    EXPECT_EQ(testfiles::readBytes(saves + "/dir_t.json"), "[1,2]");
    // Two valid requests leave exactly two files; the two rejected calls add none.
    EXPECT_EQ(folderNames(saves), (Lines{"dir_t.json", "t.json.z"}));
    EXPECT_FALSE(run("GameMonkeyScript.loadTableFromJsonString(3);"));
    EXPECT_FALSE(run("GameMonkeyScript.loadTableFromCompressedJsonSaveRequest();"));
}

TEST_F(GameMonkeyScriptLibraryTest, XmlFiles) {
    testfiles::writeBytes(game + "/t.xml", "<element key=\"a\" value=\"7\"/>");
    EXPECT_FALSE(run("record(GameMonkeyScript.loadTableFromXMLFile(\"none.xml\"));"));
    EXPECT_NE(lastLog.find("missing xml none.xml"), std::string::npos);
    EXPECT_EQ(recorded, Lines{"null"});
    recorded.clear();
    // The loader for compressed XML also takes a plain file. The element's key attribute becomes
    // the table key and its value attribute the value, hence .a is 7.
    ASSERT_TRUE(run("record(GameMonkeyScript.loadTableFromCompressedXMLFile(\"t.xml\").a);")) << lastLog;
    EXPECT_EQ(recorded, Lines{"7"});
}

TEST_F(GameMonkeyScriptLibraryTest, GlobalsAndNoOps) {
    ASSERT_TRUE(run(R"(
        record(MakeGMScriptFilename("a_b_c"), MakeGMScriptFilename("") == ".gm");
        record(GameMonkey2JSON(3), GameMonkey2JSON({a = "x"}));
        record(GameMonkeyScript.clean(1), GameMonkeyScript.setIsCheckingInfiniteLoop(1), GameMonkeyScript.getNumObjectsInGC());
    )")) << lastLog;
    // Underscores become slashes and ".gm" is appended, even to an empty name. The last three
    // calls do nothing but must exist and accept their arguments, answering null, null and 0.
    EXPECT_EQ(recorded, (Lines{"a/b/c.gm 1", "3 {\"a\":\"x\"}", "null null 0"}));
    // A table that contains itself cannot be written as JSON, and the script gets an error for it
    // rather than null.
    EXPECT_FALSE(run("t = {}; t.self = t; GameMonkey2JSON(t);"));
    EXPECT_FALSE(run("GameMonkey2JSON();"));
    EXPECT_FALSE(run("MakeGMScriptFilename(1);"));
    EXPECT_NE(lastLog.find("expecting param 0 as string"), std::string::npos);
}

}  // namespace
