// The online globals that send no request: the coordinator's state queries, the fixed answers,
// query strings, form encoding and purging by tag; and one binding per name.
#include "online/online_api.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "online_script.h"

namespace {

// Binds the online functions to a script machine of its own. The functions see later changes to
// context, so a test sets a login state or a setting by plain assignment after construction. The
// machine is in the base class and so outlives context on destruction.
struct Api : onlinetest::ScriptMachine {
    OnlineContext context;
    Api() { registerOnlineApi(context, &machine); }
    // Returns the result in describe's text form, so a string comes back inside quotes. Each call
    // overwrites the global r. When the script fails, run reports it but only returns to here, and
    // the text is then whatever r held before.
    std::string eval(const std::string& expression) {
        run("global r = " + expression + ";");
        return describeGlobal("r");
    }
};

TEST(OnlineApi, EveryNameIsBoundOnceInItsOrder) {
    std::set<std::string> names;
    for (const OnlineApiRow& row : onlineApiRows()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_NE(row.native, nullptr) << row.name;
    }
    // The set drops duplicates, so this size fits only if the table has exactly that many distinct
    // names.
    EXPECT_EQ(names.size(), kOnlineApiCount);
    EXPECT_STREQ(onlineApiRows()[0].name, "OnlineCoordinator_GoOnline");
    EXPECT_STREQ(onlineApiRows()[kOnlineApiCount - 1].name, "Cantelo_Grief_Post");
    Api api;
    for (const std::string& name : names) EXPECT_TRUE(api.global(name.c_str()).isFunction()) << name;
}

TEST(OnlineApi, StateQueriesFollowTheLoginState) {
    Api api;
    api.context.settings.onlineId = "configured";
    api.context.settings.language = "de";
    const char* queries[] = {"OnlineCoordinator_IsOnline()", "OnlineCoordinator_IsOffline()",
                             "OnlineCoordinator_IsConnecting()",
                             "OnlineCoordinator_IsWaitingForEulaAcceptance()"};
    // One string per onlineState from 0 to 7, one digit per query in the order above. State 5
    // gives 0001, waiting for the EULA, and state 7 gives 1000, online. Exactly one query answers
    // 1 in each state.
    const char* expected[8] = {"0100", "0010", "0010", "0010", "0010", "0001", "0010", "1000"};
    for (int state = 0; state < 8; ++state) {
        api.context.session.onlineState = state;
        std::string answers;
        for (const char* query : queries) answers += api.eval(query);
        EXPECT_EQ(answers, expected[state]) << state;
    }
    // Without a client nothing counts as online or logged in.
    EXPECT_EQ(api.eval("Cantelo_IsOnline()"), "0");
    // The loop left onlineState at 7, where OnlineCoordinator_IsOnline answers 1, so the state
    // alone is not enough for these two.
    EXPECT_EQ(api.eval("OnlineCoordinator_IsLoggedIntoPlatform()"), "0");
    EXPECT_EQ(api.eval("OnlineCoordinator_GetOnlineID()"), "\"configured\"");
    EXPECT_EQ(api.eval("Network_GetNetworkLanguageCode()"), "\"de\"");
    api.context.session.onlineLastError = -16;
    EXPECT_EQ(api.eval("OnlineCoordinator_GetLastError()"), "-16");

    // Answers are in describe's form: null is a null value, {} an empty table, and a pair of
    // quotes an empty string.
    const std::pair<const char*, const char*> fixed[] = {
        {"OnlineCoordinator_HasChatPermissions(1, 2)", "1"},
        {"OnlineCoordinator_IsReadyGoOffline()", "1"},
        {"OnlineCoordinator_IsSendQueueFull()", "0"},
        {"Network_ActivityStreamPost(\"x\")", "0"},
        {"Network_SetNetworkLanguageFont(1)", "null"},
        {"Network_ClearNetworkLanguageFont()", "null"},
        {"Network_WebBrowserLaunch(\"http://x\")", "null"},
        {"CanteloGlobals_GetNews()", "{}"},
        {"Cantelo_GetEula()", "\"\""},
    };
    for (const auto& [expression, answer] : fixed) EXPECT_EQ(api.eval(expression), answer) << expression;

    // Going offline without a client only resets the pair.
    api.context.session.onlineState = 5;
    // The last error is still -16 from above, so both zeros below are the work of this call.
    api.run("OnlineCoordinator_GoOffline();");
    EXPECT_EQ(api.context.session.onlineState, 0);
    EXPECT_EQ(api.context.session.onlineLastError, 0);
    EXPECT_EQ(api.context.session.onlineSessionGeneration, 1);
}

TEST(OnlineApi, QueryStringsAndFormEncoding) {
    Api api;
    // Query strings keep a blank as it is, while Cantelo_UrlEncode turns it into %20. An argument
    // that is no table, or none at all, gives an empty string. A nested table keeps its key but
    // has an empty value.
    const std::pair<std::string, std::string> cases[] = {
        {"Cantelo_GameMonkey2QueryString({a = 1})", "\"a=1\""},
        {"Cantelo_GameMonkey2QueryString({x = \"a b\"})", "\"x=a b\""},
        {"Cantelo_GameMonkey2QueryString(7)", "\"\""},
        {"Cantelo_GameMonkey2QueryString()", "\"\""},
        // A pair of 2000 characters never fits; one of 1999 does.
        {"Cantelo_GameMonkey2QueryString({" + std::string(1998, 'k') + " = 1})", "\"\""},
        {"Cantelo_GameMonkey2QueryString({" + std::string(1997, 'k') + " = 1})",
         "\"" + std::string(1997, 'k') + "=1\""},
        {"Cantelo_GameMonkey2QueryString({f = {}})", "\"f=\""},
        {"Cantelo_UrlEncode(\"a b/c\")", "\"a%20b%2Fc\""},
        {"Cantelo_UrlEncode(42)", "\"42\""},
        {"Cantelo_UrlEncode(2.5)", "\"2.5\""},
        {"Cantelo_UrlEncode()", "\"\""},
    };
    for (const auto& [expression, answer] : cases)
        EXPECT_EQ(api.eval(expression), answer) << expression.size();
    // Two pairs, in the table's own order, joined by one ampersand.
    const std::string two = api.eval("Cantelo_GameMonkey2QueryString({a = 1, b = 2.5})");
    // Either order passes, because the table does not promise one. Floats get six decimals here,
    // though Cantelo_UrlEncode writes the same 2.5 as 2.5.
    EXPECT_TRUE(two == "\"a=1&b=2.500000\"" || two == "\"b=2.500000&a=1\"") << two;
}

TEST(OnlineApi, RequestFunctionsOfflineSendNothingAndSaySoInTheirResult) {
    Api api;
    testing::internal::CaptureStderr();
    EXPECT_EQ(api.eval("Cantelo_Index_Page(null, 0, 0, \"q\")"), "0");
    // Leaving out the fourth argument changes the answer from 0 to -1, so a script can tell a
    // malformed call from one made offline.
    EXPECT_EQ(api.eval("Cantelo_Index_Page(null, 0, 0)"), "-1");
    EXPECT_EQ(api.eval("Cantelo_Grief_Post()"), "-1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Purging without a client is nothing.
    EXPECT_EQ(api.eval("Cantelo_Purge(3)"), "null");
}

}  // namespace
