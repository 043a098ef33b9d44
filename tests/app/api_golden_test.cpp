// The API a fixture archive's gamehost dumps before its main script runs, against the golden list
// of every library with exactly its members, the plain globals, the constants and the input names.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

// One line per global in the golden's form: "function NAME", "int NAME VALUE", "float NAME VALUE",
// "string NAME TEXT"; tables become name -> member names.
struct Api {
    // Holds the plain globals; tables go to libraries instead and have no line here.
    std::set<std::string> lines;
    std::map<std::string, std::set<std::string>> libraries;
};

// Turns the dump into the golden's form, so that "count":{"type":"int","value":3} becomes "int
// count 3". The text must have at least three characters, since the outer brace at the front and
// the brace and newline at the end are cut off unchecked; the caller asserts that first.
Api parseDump(const std::string& dump) {
    Api api;
    const std::string body = dump.substr(1, dump.size() - 3);
    // The value part is optional because a function record has just a type; its third group is
    // then empty.
    const std::regex entry(R"re(^"([^"]*)":\{"type":"(\w+)"(?:,"value":(.*))?\}$)re");
    const std::regex table(R"re(^"([^"]*)":\{"type":"table","members":\{(.*)\}\}$)re");
    // Finds one member after another inside the braces of a table. The key may contain escaped
    // characters, and the record is taken up to its first closing brace, which works because
    // member records are one level deep and hold no braces of their own.
    const std::regex member(R"re("((?:[^"\\]|\\.)*)":\{[^}]*\})re");
    for (size_t start = 0; start < body.size();) {
        size_t end = body.find(",\n", start);
        // The last entry has no separator after it. Its end is set to the end of the body, which
        // puts the next start past the end and finishes the loop.
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(start, end - start);
        start = end + 2;
        std::smatch match;
        if (std::regex_match(line, match, table)) {
            // Indexing the map creates the entry, so a table without members is still recorded as
            // a library with an empty set.
            std::set<std::string>& members = api.libraries[match[1]];
            const std::string inner = match[2];
            for (std::sregex_iterator it(inner.begin(), inner.end(), member), done; it != done; ++it)
                members.insert((*it)[1]);
        } else if (std::regex_match(line, match, entry)) {
            std::string value = match[3];
            // Takes the surrounding quotes off a string value but leaves the escapes inside as the
            // dump wrote them. An empty string ends up as an empty value, and its line then stops
            // after the name.
            if (match[2] == "string" && value.size() >= 2) value = value.substr(1, value.size() - 2);
            api.lines.insert(std::string(match[2]) + " " + std::string(match[1]) +
                             (value.empty() ? "" : " " + value));
        } else {
            ADD_FAILURE() << "unreadable dump entry: " << line;
        }
    }
    return api;
}

TEST(GamehostApiGolden, EveryLibraryGlobalConstantAndInputName) {
    testfiles::TempDir dir;
    // The archive holds just enough to boot: two libraries that are empty tables and a main script
    // whose Main returns an empty table.
    testfiles::writeBytes(
        dir / "game.znarc",
        znarc_test::pack({{"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
                          {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
                          {"T.gm", "global Main = function(p) { return table(); };"}}));
    // The temporary folder is the program's working directory, so the relative archive name is
    // found there and api.json is written beside it.
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "T.gm", "--dump-api", "api.json"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string dump = testfiles::readBytes(dir / "api.json");
    ASSERT_GE(dump.size(), 3u);
    const Api api = parseDump(dump);

    // This path is relative to the working directory of the test itself, not to the temporary
    // folder, so the test has to be started from the folder that contains golden.
    std::ifstream golden("golden/api_dump.txt");
    ASSERT_TRUE(golden) << "golden/api_dump.txt";
    int checked = 0;
    // The count sits in the loop's step so that plain lines, which leave the body through
    // continue, are counted too.
    for (std::string line; std::getline(golden, line); ++checked) {
        if (line.rfind("library ", 0) != 0) {
            // Type, name and value are compared as one text, so a constant with a changed value is
            // reported just like a missing one.
            EXPECT_TRUE(api.lines.count(line)) << "missing or different: " << line;
            continue;
        }
        // Skips the eight characters of "library "; the first word after them is the library's
        // name and the rest are its members.
        std::istringstream words(line.substr(8));
        std::string name;
        words >> name;
        std::set<std::string> expected;
        for (std::string member; words >> member;) expected.insert(member);
        auto found = api.libraries.find(name);
        ASSERT_NE(found, api.libraries.end()) << name;
        // Members are compared in both directions, here for those that are missing and below for
        // those the list does not know, so adding a member to a library means adding it to the
        // golden list.
        for (const std::string& member : expected)
            EXPECT_TRUE(found->second.count(member)) << name << "." << member;
        for (const std::string& member : found->second)
            EXPECT_TRUE(expected.count(member)) << "not in the API: " << name << "." << member;
    }
    // Shows that the golden list was read to its end. The number has to change together with the
    // number of lines in the file.
    EXPECT_EQ(checked, 699);
    // These functions must still be absent when the dump is taken, so registering them earlier in
    // the boot makes the test fail.
    for (const char* late :
         {"VIDEOHELPER_DrawThickLine2D", "VIDEOHELPER_DrawFilledRect", "VIDEOHELPER_DrawRect",
          "VIDEOHELPER_DrawFilledRectCentered", "VIDEOHELPER_DrawCircle"})
        EXPECT_FALSE(api.lines.count(std::string("function ") + late)) << late << " comes after the boot";
}

}  // namespace
