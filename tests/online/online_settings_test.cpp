/*
 * Checks how the online settings are read from and written to their JSON file, and how they are
 * shown on a screen or in a diagnostic. The reader tests put raw bytes in a file and compare the
 * fields, the error text and the recorded path. The writer tests compare exact bytes, permission
 * bits and folder contents, then read the file back. A failed read also leaves a mark in the
 * settings that makes the next write move the old file aside, so that test goes through an
 * OnlineContext, which carries the mark from startOnline to setOnlineSetting.
 */
#include "online/online_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "online/online_context.h"
#include "support/test_files.h"

namespace {

// One file text and what reading it must give. Only the fields listed are compared, so a case
// names just those it is about.
struct ReadCase {
    const char* name;
    std::string text;
    const char* error;  // empty: the read succeeds
    std::vector<std::pair<const char*, const char*>> fields;
};

// Reads the members directly, because getOnlineSetting hides some of them, such as the password
// and the region. An unknown name gives a question mark, which no case expects, so a misspelt
// field fails.
std::string fieldOf(const OnlineSettings& s, const std::string& name) {
    if (name == "serverUrl") return s.serverUrl;
    if (name == "accountId") return s.accountId;
    if (name == "onlineId") return s.onlineId;
    if (name == "email") return s.email;
    if (name == "password") return s.password;
    if (name == "region") return s.region;
    if (name == "language") return s.language;
    if (name == "imageBaseUrl") return s.imageBaseUrl;
    return "?";
}

TEST(OnlineSettingsReader, ReadsNormalisesAndRefusesAsTheTableSays) {
    using namespace std::string_literals;
    const std::vector<ReadCase> cases = {
        {"empty object", "{}", "", {{"region", "VRMA"}, {"language", "en"}}},
        {"spaces inside braces", " \t\n{ \r\n }", "", {{"serverUrl", ""}}},
        {"kws and slash cut",
         R"({"serverUrl": "https://h.example/kws/"})",
         "",
         {{"serverUrl", "https://h.example"}}},
        {"double slash before kws", R"({"serverUrl": "https://h//kws"})", "", {{"serverUrl", "https://h/"}}},
        {"image base slashes", R"({"imageBaseUrl": "https://img//"})", "", {{"imageBaseUrl", "https://img"}}},
        {"number account", R"({"accountId": 1234567890123})", "", {{"accountId", "1234567890123"}}},
        {"empty account", R"({"accountId": ""})", "", {{"accountId", ""}}},
        {"largest account",
         R"({"accountId": "18446744073709551615"})",
         "",
         {{"accountId", "18446744073709551615"}}},
        {"null keeps region, empties email",
         R"({"email": "a@b", "email": null, "region": null, "language": ""})",
         "",
         {{"email", ""}, {"region", "VRMA"}, {"language", "en"}}},
        {"last value wins", R"({"onlineId": "a", "onlineId": "b"})", "", {{"onlineId", "b"}}},
        {"bare tokens",
         R"({"onlineId": true, "email": -1.5e3})",
         "",
         {{"onlineId", "true"}, {"email", "-1.5e3"}}},
        {"escapes", R"({"onlineId": "\"\\\/\b\f\n\r\t\q"})", "", {{"onlineId", "\"\\/\b\f\n\r\tq"}}},
        {"unicode widths",
         R"({"onlineId": "\u0041\u00e9\u20ac"})",
         "",
         {{"onlineId", "A\xc3\xa9\xe2\x82\xac"}}},
        {"leading hex digits", R"({"onlineId": "\u41zz"})", "", {{"onlineId", "A"}}},
        {"nested skipped", R"({"x": [1, {"a": "]}"}, "\"[" ], "email": "e"})", "", {{"email", "e"}}},
        {"rest ignored", R"({"email": "e"} trailing [)", "", {{"email", "e"}}},
        {"signature bytes", "\xEF\xBB\xBF{}", "expected a JSON object", {}},
        {"empty text", "  \n", "expected a JSON object", {}},
        {"array", "[]", "expected a JSON object", {}},
        {"comma before brace", R"({"email": "e",})", "malformed JSON near byte 14", {}},
        {"missing colon", R"({"email" "e"})", "malformed JSON near byte 9", {}},
        {"missing value", R"({"email":)", "malformed JSON near byte 9", {}},
        {"empty token", R"({"email": })", "malformed JSON near byte 10", {}},
        {"unterminated string", R"({"email": "abc)", "malformed JSON near byte 14", {}},
        {"unterminated nested", R"({"x": [1, 2)", "malformed JSON near byte 11", {}},
        {"short unicode", R"({"email": "\u12)", "malformed JSON near byte 15", {}},
        {"unicode not hex", R"({"email": "\uzz00"})", "malformed JSON near byte 13", {}},
        {"no closing brace", R"({"email": "e")", "malformed JSON near byte 13", {}},
        {"bad separator", R"({"email": "e"; })", "malformed JSON near byte 13", {}},
        {"letter in account", R"({"accountId": "12a"})", "accountId must be a decimal account number", {}},
        {"account past 64 bits",
         R"({"accountId": "18446744073709551616"})",
         "accountId must be a decimal account number",
         {}},
    };
    testfiles::TempDir dir;
    const std::string path = dir / "online.json";
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::writeBytes(path, c.text);
        ::chmod(path.c_str(), 0600);
        // Fresh settings for each case, so that a default such as VRMA cannot be a leftover of an
        // earlier read.
        OnlineSettings settings;
        std::string error;
        const bool ok = readOnlineSettings(settings, path, error);
        EXPECT_EQ(ok, std::string(c.error).empty());
        if (!ok) {
            EXPECT_EQ(error, c.error);
        }
        // The path is recorded even when the read fails, so a later write knows where to go.
        EXPECT_EQ(settings.configPath, path);
        for (auto [field, value] : c.fields) EXPECT_EQ(fieldOf(settings, field), value) << field;
    }
}

TEST(OnlineSettingsReader, MissingFileKeepsValuesAndBrokenFileStartsFromDefaults) {
    testfiles::TempDir dir;
    OnlineSettings settings;
    // A value that is not a default, to tell settings left alone from settings reset. The missing
    // file leaves it; the broken one below clears it.
    settings.email = "kept";
    std::string error;
    EXPECT_TRUE(readOnlineSettings(settings, dir / "none.json", error));
    EXPECT_EQ(settings.email, "kept");
    EXPECT_FALSE(settings.unreadableFileAtPath);

    // Members read before the fault do not survive it.
    testfiles::writeBytes(dir / "bad.json", R"({"email": "half", "password": )");
    EXPECT_FALSE(readOnlineSettings(settings, dir / "bad.json", error));
    EXPECT_EQ(settings.email, "");
    EXPECT_EQ(settings.password, "");
    EXPECT_EQ(settings.configPath, dir / "bad.json");
    // This mark makes the next write move the file to a .bad name instead of replacing it.
    EXPECT_TRUE(settings.unreadableFileAtPath);
}

TEST(OnlineSettingsReader, WarnsWhenOthersCanReadTheFile) {
    testfiles::TempDir dir;
    const std::string path = dir / "online.json";
    // Read permission for the group alone or for others alone is enough for the warning. The first
    // element spells out its pair type so that the list's type can be deduced.
    for (auto [mode, warned] : {std::pair{0600, false}, {0640, true}, {0604, true}}) {
        testfiles::writeBytes(path, "{}");
        ::chmod(path.c_str(), mode_t(mode));
        OnlineSettings settings;
        std::string error;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(readOnlineSettings(settings, path, error));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("can be read by other users") != std::string::npos, warned) << mode << err;
    }
}

// Sorted because a directory iterator gives its entries in no fixed order. Comparing the whole
// list also catches a leftover temporary file, whatever its name.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Masks off the file type and keeps the nine permission bits. The structure starts zeroed, so a
// failed stat gives 0, which matches no expected mode.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(OnlineSettingsWriter, WritesTheFixedLayoutOwnerOnlyWithNoTemporaryLeft) {
    testfiles::TempDir dir;
    OnlineSettings settings;
    settings.configPath = dir / "online.json";
    settings.serverUrl = "https://s";
    settings.accountId = "42";
    settings.email = "a\"b\\c\x01\x7f\xc3\xa9";
    settings.password = "p";
    std::string error;
    ASSERT_TRUE(writeOnlineSettings(settings, error)) << error;
    // Every key is written, in this order, even when its value is empty; the last three show their
    // defaults.
    EXPECT_EQ(testfiles::readBytes(settings.configPath),
              "{\n"
              "    \"serverUrl\": \"https://s\",\n"
              "    \"accountId\": \"42\",\n"
              "    \"onlineId\": \"\",\n"
              "    \"email\": \"a\\\"b\\\\c\\u0001\x7f\xc3\xa9\",\n"
              "    \"password\": \"p\",\n"
              "    \"region\": \"VRMA\",\n"
              "    \"language\": \"en\",\n"
              "    \"imageBaseUrl\": \"https://storage.googleapis.com\"\n"
              "}\n");
    EXPECT_EQ(modeOf(settings.configPath), 0600u);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"online.json"});

    // What was written reads back as it was.
    OnlineSettings back;
    ASSERT_TRUE(readOnlineSettings(back, settings.configPath, error)) << error;
    EXPECT_EQ(back.email, settings.email);
    EXPECT_EQ(back.accountId, "42");

    // A file its owner made read-only stays so; a world-readable one becomes the owner's alone.
    ::chmod(settings.configPath.c_str(), 0444);
    ASSERT_TRUE(writeOnlineSettings(settings, error)) << error;
    // The new file keeps only the owner's read and write bits of the old mode: 0444 becomes 0400,
    // and 0666 below becomes 0600. The missing write permission does not stop the save, as the old
    // file is replaced rather than written into.
    EXPECT_EQ(modeOf(settings.configPath), 0400u);
    ::chmod(settings.configPath.c_str(), 0666);
    ASSERT_TRUE(writeOnlineSettings(settings, error)) << error;
    EXPECT_EQ(modeOf(settings.configPath), 0600u);
}

TEST(OnlineSettingsWriter, FailuresNameThePathAndLeaveNoTemporary) {
    testfiles::TempDir dir;
    OnlineSettings settings;
    std::string error;
    // The folder does not exist, so the save fails at its first step, creating the temporary file.
    settings.configPath = dir / "missing/online.json";
    EXPECT_FALSE(writeOnlineSettings(settings, error));
    EXPECT_EQ(error, "cannot write " + settings.configPath + ".tmp");

    // A folder where the file should be cannot be replaced by a file.
    std::filesystem::create_directory(dir / "online.json");
    settings.configPath = dir / "online.json";
    EXPECT_FALSE(writeOnlineSettings(settings, error));
    // Searching backwards from position 0 tests for a prefix. The system's own reason follows the
    // colon and is left out of the comparison.
    EXPECT_EQ(error.rfind("cannot replace " + settings.configPath + ": ", 0), 0u) << error;
    // The temporary file had been written by then, so the failed replacement must remove it again.
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"online.json"});
}

TEST(OnlineSettingsWriter, AnUnreadableFileIsMovedAsideNotOverwritten) {
    testfiles::TempDir dir;
    const std::string path = dir / "online.json";
    // The fault is the o of oops at byte 39, after both values have been read. The checks below
    // can therefore tell whether the password leaks into a message or the email into the new file.
    const std::string broken = R"({"email": "mine", "password": "secret" oops})";
    testfiles::writeBytes(path, broken);
    OnlineContext context;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(startOnline(context, path));
    // The file goes to the path recorded by the failed start, not to one worked out from the save
    // folder. This first write moves the broken file aside before it puts the new one there.
    EXPECT_TRUE(setOnlineSetting(context, "onlineId", "me", dir / "saves"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[online] " + path + ": malformed JSON near byte 39; staying offline\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(path + ".bad"), std::string::npos) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos);
    EXPECT_EQ(testfiles::readBytes(path + ".bad"), broken);
    OnlineSettings back;
    std::string error;
    ASSERT_TRUE(readOnlineSettings(back, path, error));
    EXPECT_EQ(back.onlineId, "me");
    EXPECT_EQ(back.email, "");

    // Only the first write moves the file aside.
    EXPECT_TRUE(setOnlineSetting(context, "email", "e", dir / "saves"));
    // Had the mark stayed set, this second write would have moved the good file over the kept one.
    EXPECT_EQ(testfiles::readBytes(path + ".bad"), broken);

    // Something that exists but cannot be read as a file is no read error, and is kept the same way.
    const std::string fifo = dir / "fifo.json";
    // A pipe without a writer: an ordinary open for reading would block, so startOnline has to
    // return without waiting on it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OnlineContext other;
    EXPECT_TRUE(startOnline(other, fifo));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(setOnlineSetting(other, "email", "e", dir / "saves"));
    testing::internal::GetCapturedStderr();
    struct stat aside {};
    // lstat looks at the entry itself without opening it, and the type shows that the pipe was
    // renamed, not copied.
    ASSERT_EQ(::lstat((fifo + ".bad").c_str(), &aside), 0);
    EXPECT_TRUE(S_ISFIFO(aside.st_mode));
    EXPECT_TRUE(readOnlineSettings(back, fifo, error));
    EXPECT_EQ(back.email, "e");
}

TEST(OnlineSettingsLabels, ValuesAndLabelsShowWhatTheScreenMayShow) {
    OnlineSettings s;
    s.email = "abcdefghijklmnopqrst";
    // The literal is split because a hex escape takes in all the hex digits that follow it. The
    // password has 20 characters in 21 bytes.
    s.password =
        "\xc3\xa9"
        "234567890123456789x";
    s.onlineId = "n\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    s.serverUrl = "https://s";
    struct Case {
        const char* name;
        int maxChars;
        const char* label;
    };
    // A label that is cut has its three dots counted within the limit: 19 leaves 16 letters, and 9
    // leaves 6 stars. At the limit of 5 the dots are added on top instead. Lengths are in
    // characters, so no UTF-8 sequence is split. A password shows at most 12 stars, which hides
    // the length of a longer one. The region holds its default but is labelled as not set, since
    // this screen does not show it.
    const Case cases[] = {
        {"email", 5, "abcde..."},
        {"email", 28, "abcdefghijklmnopqrst"},
        {"email", 20, "abcdefghijklmnopqrst"},
        {"email", 19, "abcdefghijklmnop..."},
        {"region", 8, "(not ..."},
        {"accountId", 28, "(not set)"},
        {"password", 28, "************"},
        {"password", 9, "******..."},
        {"onlineId", 9, "n\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9..."},
        {"serverUrl", 28, "https://s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getOnlineSettingLabel(s, c.name, c.maxChars), c.label) << c.name << c.maxChars;

    EXPECT_EQ(getOnlineSetting(s, "email"), s.email);
    EXPECT_EQ(getOnlineSetting(s, "serverUrl"), "https://s");
    // Empty even though a password is set; only the label tells the screen that there is one.
    EXPECT_EQ(getOnlineSetting(s, "password"), "");
    EXPECT_EQ(getOnlineSetting(s, "region"), "");
    s.password.clear();
    EXPECT_EQ(getOnlineSettingLabel(s, "password", 28), "(not set)");
}

TEST(OnlineSettingsLabels, UserInfoNeverReachesADiagnostic) {
    // Only an at sign in the host part ends user info. One in the path or the query stays, and an
    // address without a scheme is cut as well.
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:pw@host:8443/kws?a@b", "https://host:8443/kws?a@b"},
        {"http://host/path@x", "http://host/path@x"},
        {"user@host", "host"},
        {"https://host", "https://host"},
    };
    for (auto [url, shown] : cases) EXPECT_EQ(urlWithoutUserInfo(url), shown);
}

}  // namespace
