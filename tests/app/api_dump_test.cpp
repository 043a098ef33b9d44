// The API dump: one record per value, string-keyed members one level deep, the escaping rule and
// the layout of the whole file.

#include "app/api_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "app/script_machine.h"
#include "script/string_object.h"
#include "support/test_files.h"

namespace {

// Hands a temporary file to the callback, then reads back the bytes it wrote. The rewind is needed
// because writing leaves the position at the end of the file. A missing temporary file is recorded
// with EXPECT, since ASSERT cannot be used in a function that returns a value; the empty string
// returned then makes the caller's comparison fail as well.
template <typename Write>
std::string written(Write write) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (!file) return {};
    write(file);
    std::string text;
    std::rewind(file);
    // The character is kept as an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

class ApiDumpTest : public apptest::ScriptMachineTest {
protected:
    std::string record(const gmVariable& value) {
        return written([&](std::FILE* f) { dumpScriptValueJson(f, &machine, value); });
    }
    // The named global must already hold a table, so a test runs the script that creates it before
    // calling this.
    std::string members(const char* name) {
        return written(
            [&](std::FILE* f) { dumpScriptTableJson(f, &machine, global(name).getTableObject()); });
    }
};

TEST_F(ApiDumpTest, RecordsOfEachType) {
    // The number in the record's "other" type is handed out by createUserType at run time, so the
    // expected text is built from it instead of being written out.
    const int hostType = machine.createUserType("host");
    gmVariable user;
    user.setUser(machine.allocUserObject(nullptr, hostType));
    const std::string userRecord = "{\"type\":\"other" + std::to_string(hostType) + "\"}";
    struct Case {
        gmVariable value;
        std::string text;
    };
    // The float rows fit nine significant digits: 0.1f comes out as 0.100000001, while 2.5 stays
    // short. In strings the tab and the newline are dropped, so "a\tb\nc" becomes "abc"; quotes
    // and backslashes get a backslash in front, and the two UTF-8 bytes of the accented letter
    // pass through unchanged.
    const Case cases[] = {
        {gmVariable::makeInt(-5), "{\"type\":\"int\",\"value\":-5}"},
        {gmVariable::makeFloat(2.5f), "{\"type\":\"float\",\"value\":2.5}"},
        {gmVariable::makeFloat(0.1f), "{\"type\":\"float\",\"value\":0.100000001}"},
        {gmVariable(machine.allocStringObject("a\tb\nc")), "{\"type\":\"string\",\"value\":\"abc\"}"},
        {gmVariable(machine.allocStringObject("say \"hi\" \\ \xc3\xa9")),
         "{\"type\":\"string\",\"value\":\"say \\\"hi\\\" \\\\ \xc3\xa9\"}"},
        {gmVariable(machine.allocFunctionObject(nullptr)), "{\"type\":\"function\"}"},
        {gmVariable(machine.allocTableObject()), "{\"type\":\"table\"}"},
        {user, userRecord},
    };
    for (const Case& c : cases) EXPECT_EQ(record(c.value), c.text);
}

TEST_F(ApiDumpTest, MembersAreOneLevelDeepWithStringKeysOnly) {
    // Three cases are set up together: a table without members, a table whose member "inner" has a
    // member of its own, and a table with both an integer key and a key containing a quote. The
    // value under "deep" must not show up, key 3 must be skipped, and the quote must be escaped in
    // the key just as it is in a value.
    ASSERT_EQ(run("global empty = table(); global nested = table(inner = table(deep = 1));"
                  "global keyed = table(); keyed[3] = \"skip\"; keyed[\"k\\\"ey\"] = 1;"),
              0);
    EXPECT_EQ(members("empty"), "{}");
    EXPECT_EQ(members("nested"), "{\"inner\":{\"type\":\"table\"}}");
    EXPECT_EQ(members("keyed"), "{\"k\\\"ey\":{\"type\":\"int\",\"value\":1}}");
}

TEST_F(ApiDumpTest, TheFileListsEveryStringKeyedGlobalOnItsOwnLine) {
    ASSERT_EQ(run("global Lib = table(f = function() {}, n = 2); global count = 3;"), 0);
    // Adds a global under an integer key, which a script cannot name directly. It must stay out of
    // the file, or the comparison with the number of string keys below fails.
    machine.getGlobals()->set(&machine, 77, gmVariable::makeInt(1));
    testfiles::TempDir dir;
    std::string error;
    ASSERT_TRUE(writeApiDump(&machine, dir / "api.json", error));
    std::string dump = testfiles::readBytes(dir / "api.json");
    // Stops here on a shorter text, because the size minus 3 used below would wrap around.
    ASSERT_GE(dump.size(), 3u);
    EXPECT_EQ(dump.front(), '{');
    ASSERT_TRUE(dump.ends_with("}\n"));

    std::set<std::string> lines;
    // Cuts off the opening brace and the closing brace with its newline, which leaves the entries
    // joined by a comma and a newline.
    std::string body = dump.substr(1, dump.size() - 3);
    // Splits the body at each separator. For the last entry end is npos, the length passed to
    // substr is then larger than what remains, and substr stops at the end of the text. Because
    // the pieces go into a set, an entry written twice would make the count too small.
    for (size_t start = 0;;) {
        size_t end = body.find(",\n", start);
        lines.insert(body.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    int stringKeys = 0;
    // Walks the live globals for the expected number: nextNode moves the cursor on from its start
    // value of -2 until it returns null, and integer keys add 0.
    int cursor = -2;
    while (gmTableNode* node = machine.getGlobals()->nextNode(&cursor)) stringKeys += node->m_key.isString();
    EXPECT_EQ(static_cast<int>(lines.size()), stringKeys);
    EXPECT_TRUE(lines.count("\"count\":{\"type\":\"int\",\"value\":3}"));
    // The order in which a table yields its members is not part of the format, so both orders of
    // "f" and "n" are accepted.
    const bool libInEitherOrder =
        lines.count(
            "\"Lib\":{\"type\":\"table\",\"members\":{\"f\":{\"type\":\"function\"},\"n\":{\"type\":\"int\","
            "\"value\":2}}}") ||
        lines.count(
            "\"Lib\":{\"type\":\"table\",\"members\":{\"n\":{\"type\":\"int\",\"value\":2},\"f\":{\"type\":"
            "\"function\"}}}");
    EXPECT_TRUE(libInEitherOrder) << dump;
    // The script above does not define ClearTable, so this shows that functions supplied by the
    // host are listed along with the script's own globals.
    EXPECT_TRUE(lines.count("\"ClearTable\":{\"type\":\"function\"}"));
}

TEST_F(ApiDumpTest, AFileThatCannotBeCreatedIsReported) {
    std::string error;
    // The folder does not exist, so creating the file fails and the error is the system's own text
    // for that failure.
    EXPECT_FALSE(writeApiDump(&machine, "/nonexistent-folder/api.json", error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST_F(ApiDumpTest, AWriteErrorIsReported) {
    std::string error;
    // On Linux /dev/full can be opened, but writing to it fails for lack of space. That reaches
    // the error path after a successful open, which the test above cannot do; systems without the
    // device skip the test.
    if (!testfiles::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(writeApiDump(&machine, "/dev/full", error));
    EXPECT_EQ(error, "write failed");
}

}  // namespace
