// The system helper globals: time stamps and their checked parsing, typeName and IsNull, localised
// text and asset names, and the event channel to the root process.

#include "app/script/system_helpers.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "app/script_eval.h"
#include "support/test_files.h"

namespace {

// These tests call the helper natives through script expressions and compare the results, apart
// from parseTimeStamp, which is called directly. Time stamps travel as text, and bad input is
// expected to give a neutral result instead of a script error. The file name and event tests
// change the host's state step by step, so the order of their checks matters.
class SystemHelpersTest : public apptest::ScriptEvalTest {};

TEST(ParseTimeStamp, AcceptsWhatADecimalReadTakesAndRefusesOverflow) {
    struct Case {
        const char* text;
        bool parsed;
        long long value;
    };
    // Leading spaces, a sign and trailing letters are accepted, so "  -1999x" reads as -1999. The
    // largest 64-bit value passes, and one more is refused rather than clamped.
    const Case cases[] = {
        {"1500", true, 1500},
        {"  -1999x", true, -1999},
        {"+7", true, 7},
        {"abc", false, 0},
        {"", false, 0},
        {"9223372036854775807", true, 9223372036854775807LL},
        {"9223372036854775808", false, 0},
        {"-99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        std::optional<long long> value = parseTimeStamp(c.text);
        EXPECT_EQ(value.has_value(), c.parsed) << c.text;
        // Refused rows have no value to compare; their 0 is just a filler.
        if (value) {
            EXPECT_EQ(*value, c.value) << c.text;
        }
    }
}

TEST_F(SystemHelpersTest, TimeStamps) {
    const std::string now = evalText("SYSTEM_getUNIXTimestamp()");
    ASSERT_FALSE(now.empty());
    // Both clocks count seconds, and the margin of 5 covers the time between the two readings.
    EXPECT_NEAR(std::stoll(now), static_cast<long long>(std::time(nullptr)), 5);

    struct Case {
        const char* call;
        int difference;
    };
    // The first argument is in seconds, the second in milliseconds cut toward zero: 5999 becomes 5
    // and 100 - 5 = 95, while -1999 becomes -1 and gives 101. A missing, unreadable, overflowing
    // or non-string argument makes the whole result 0.
    const Case cases[] = {
        {"(\"100\", \"5999\")", 95},
        {"(\"100\", \"-1999\")", 101},
        {"(\"100\")", 0},
        {"(\"x\", \"1000\")", 0},
        {"(100, \"1000\")", 0},
        {"(\"100\", \"99999999999999999999\")", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evalInt(std::string("SYSTEM_subtractUNIXTimestringFromServerTimestamp") + c.call),
                  c.difference)
            << c.call;

    const long long instant = 1413990601LL;  // seconds
    std::tm local{};
    const std::time_t seconds = instant;
    // The expected date is worked out in the local time zone, so the test holds wherever it runs.
    ASSERT_TRUE(localtime_r(&seconds, &local));
    // The native takes milliseconds; the extra 999 stay within the same second.
    gmVariable date =
        eval("SYSTEM_ServerTimeStampToDayMonthYear(\"" + std::to_string(instant * 1000 + 999) + "\")");
    ASSERT_TRUE(date.isTable());
    EXPECT_EQ(date.getTableObject()->getByString(&machine, "day").getInt(), local.tm_mday);
    // tm_mon counts from 0 and tm_year from 1900, while the script gets the calendar numbers.
    EXPECT_EQ(date.getTableObject()->getByString(&machine, "month").getInt(), local.tm_mon + 1);
    EXPECT_EQ(date.getTableObject()->getByString(&machine, "year").getInt(), local.tm_year + 1900);
    for (const char* bad : {"(\"letters\")", "(1413990601000)", "()", "(\"99999999999999999999\")"})
        EXPECT_TRUE(eval(std::string("SYSTEM_ServerTimeStampToDayMonthYear") + bad).isNull()) << bad;
}

TEST_F(SystemHelpersTest, TypesAndConstantNatives) {
    // A registered host type has a name of its own, but typeName must still answer "user" for its
    // objects.
    const int userType = machine.createUserType("host thing");
    gmVariable user;
    user.setUser(machine.allocUserObject(nullptr, userType));
    setGlobal("u", user);
    struct Case {
        const char* expression;
        const char* name;
    };
    const Case cases[] = {{"typeName()", "null"},
                          {"typeName(null)", "null"},
                          {"typeName(0)", "int"},
                          {"typeName(0.0)", "float"},
                          {"typeName(\"\")", "string"},
                          {"typeName(table())", "table"},
                          {"typeName(print)", "function"},
                          {"typeName(u)", "user"},
                          {"typeName(GROUND_FILL_SHADE)", "float"},
                          {"SYSTEM_GetOSDescription()", "Zol"}};
    for (const Case& c : cases) EXPECT_EQ(evalText(c.expression), c.name) << c.expression;
    // A missing argument counts as null, but the number 0 does not.
    EXPECT_EQ(evalInt("IsNull()"), 1);
    EXPECT_EQ(evalInt("IsNull(null)"), 1);
    EXPECT_EQ(evalInt("IsNull(0)"), 0);
    EXPECT_EQ(evalInt("SYSTEM_GetOSID(7)"), 1);
    EXPECT_EQ(evalInt("SYSTEM_IsBeta()"), 0);
}

TEST_F(SystemHelpersTest, LocalisedTextAndFileNames) {
    EXPECT_EQ(evalText("_()"), "");
    // Several tokens share one replacement: ACCEPT and JUMP both become CROSS, and the X and Y
    // tokens of a stick both become its one name.
    EXPECT_EQ(evalText("_(\"Press {ACCEPT} or {JUMP}, {CANCEL}; {LSX}{LSY}{RSX}{RSY}\")"),
              "Press {CROSS} or {CROSS}, {CIRCLE}; {LS}{LS}{RS}{RS}");
    EXPECT_EQ(evalText("_(5)"), "");

    testfiles::TempDir dir;
    testfiles::writeBytes(dir / "localization/ExtraStrings.gm", "x = _(\"Hello {ACCEPT}\"); y = _( \"no\");");
    testfiles::writeBytes(dir / "Trundel/ui/en/title.png", "png");
    testfiles::writeBytes(dir / "Zol_Trundel/ui/en/logo.png", "png");
    testfiles::writeBytes(dir / "en/top.png", "png");
    EXPECT_EQ(evalText("Localization_LocalizeFilename(\"Trundel/ui/title.png\")"), "Trundel/ui/title.png")
        << "no file system yet";
    // From here on lookups can see the files written above; the same title.png call that returned
    // its input now finds the localised file.
    ASSERT_TRUE(context.vfs().addAssetDirectory(dir.path()));
    EXPECT_EQ(evalText("_(\"Hello {ACCEPT}\")"), "Hello {CROSS}");
    // The "en" folder goes just before the file name. If that file is absent, the same path under
    // a top folder prefixed with "Zol_" is tried, as for logo.png. With no match the name comes
    // back unchanged.
    const char* const cases[][2] = {
        {"Trundel/ui/title.png", "Trundel/ui/en/title.png"},
        {"Trundel/ui/logo.png", "Zol_Trundel/ui/en/logo.png"},
        {"top.png", "en/top.png"},
        {"Trundel/ui/none.png", "Trundel/ui/none.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evalText(std::string("Localization_LocalizeFilename(\"") + c[0] + "\")"), c[1]) << c[0];
    EXPECT_EQ(evalText("Localization_LocalizeFilename(3)"), "");
}

TEST_F(SystemHelpersTest, NotifyEventReachesTheRootProcess) {
    // Each handler writes its own prefix into got, so the text shows which one ran and with which
    // arguments.
    ASSERT_EQ(
        run("global got = null;"
            "global active = table(notifyEvent = function(a, b) { global got; got = \"active \" + a + b; });"
            "global root = table(__behavior = table(notifyEvent = function(a) { global got; got = "
            "\"behaviour \" + a; }));"
            "global __qb_active = active;"),
        0);
    ASSERT_FALSE(raises("SYSTEMHELPER_NotifyEvent(\"x\", 1);"));
    EXPECT_EQ(evalText("got"), "active x1") << "an empty stack sends to __qb_active";
    // With a process on the stack the event goes to its behaviour, no longer to __qb_active.
    context.processes().stack.push(global("root"));
    ASSERT_FALSE(raises("SYSTEMHELPER_NotifyEvent(\"y\");"));
    EXPECT_EQ(evalText("got"), "behaviour y");
    // Without a behaviour, and with no handler on root itself, the event is dropped. It does not
    // fall back to __qb_active, or got would be set.
    ASSERT_EQ(run("root.__behavior = null; global got = null;"), 0);
    ASSERT_FALSE(raises("SYSTEMHELPER_NotifyEvent(\"z\");"));
    EXPECT_TRUE(global("got").isNull());
    // The handler now sits on root itself and is reached because the behaviour is gone. Taking a
    // number modulo a table raises the error.
    ASSERT_EQ(run("root.notifyEvent = function() { x = 1 % table(); };"), 0);
    // The error is counted and reported, yet the calling script runs on and sets after.
    EXPECT_TRUE(raises("r = SYSTEMHELPER_NotifyEvent(); global after = 1;"));
    EXPECT_NE(err.find("operator mod undefined"), std::string::npos) << err;
    EXPECT_EQ(evalInt("after"), 1) << "the handler's error stays with it";
}

}  // namespace
