// The login sequence against loopback servers: the requests it sends, the lines it prints, the
// states it walks, the EULA gate, and the error code of every way it can fail.
#include "online/login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "community_server.h"
#include "online/identity_ticket.h"
#include "online/online_api.h"
#include "online/pump.h"
#include "online/requests.h"
#include "online/sha1.h"
#include "online_script.h"
#include "support/http_stub.h"

namespace {

using testsupport::StubRequest;
using testsupport::StubResponse;

// A server answering from a route table, a context logged in through it, and a script machine
// carrying the online globals.
struct LoginRig {
    // Guards routes, which the stub's handler reads while the test may be changing it through
    // route(). The mutex and the map are declared before the stub so that they still exist while
    // it shuts down.
    std::mutex mutex;
    std::map<std::string, StubResponse> routes;
    // The reply is copied while the lock is held, so a later route() cannot change it halfway. A
    // target without a route gets 404.
    testsupport::HttpStub stub{[this](const StubRequest& request) {
        std::lock_guard lock(mutex);
        auto found = routes.find(request.target);
        if (found != routes.end()) return found->second;
        StubResponse missing;
        missing.status = 404;
        return missing;
    }};
    // Declared after the stub and so destroyed before it: the client goes away while its server is
    // still there.
    OnlineContext context;
    onlinetest::ScriptMachine script;

    // The settings choose a password login by default; tests clear or replace them before going
    // online. The options reach only the client, for example to shorten its time-out.
    explicit LoginRig(online::ClientOptions options = {}) {
        context.settings.configPath = "online.json";
        context.settings.serverUrl = stub.url("");
        context.settings.email = "me@example.org";
        context.settings.password = "hunter2";
        context.settings.onlineId = "me";
        context.callScript = onlinetest::callScript;
        context.onlineClient = std::make_unique<online::Client>(options);
        registerOnlineApi(context, &script.machine);
    }
    // Adds a route or replaces its status and body; headers set on an earlier entry stay.
    void route(const std::string& target, int status, std::string body) {
        std::lock_guard lock(mutex);
        StubResponse& response = routes[target];
        response.status = status;
        response.body = std::move(body);
    }
    // Replies take effect only here, on the test's own thread. Between two pumps the state
    // therefore holds still unless the script itself changes it. The EULA question is also put to
    // the script from here.
    void pump() { pumpOnlineResponses(context, &script.machine); }
    int state() const { return context.session.onlineState; }
    // Pumps until the state is one of the wanted ones.
    bool pumpToState(std::initializer_list<int> wanted) {
        // Tests usually list 0 beside the state they hope for, so that a failed login ends the
        // wait at once; they then have to tell the two apart.
        return onlinetest::pumpUntil(
            [this] { pump(); },
            [&] { return std::find(wanted.begin(), wanted.end(), state()) != wanted.end(); });
    }
    // Goes through the script global r, which is overwritten by every evaluation, so scripts in
    // these tests should not keep anything there.
    int evalInt(const std::string& expression) {
        script.run("global r = " + expression + ";");
        return script.global("r").getInt();
    }
    // Gives the value in written form: strings come with their quotes and tables as {key=value}.
    std::string evalText(const std::string& expression) {
        script.run("global r = " + expression + ";");
        return script.describeGlobal("r");
    }
};

// Carries no hatchway_authorized member, which counts as authorized.
const char* kLoginReply = R"({"session": {"id": "S1", "person": {"id": "P7", "display_name": "Zed"}}})";

// Beyond plain success this covers some special cases: a EULA with a byte order mark and a tab, an
// English document that overrides one entry of the general one, a key without a number, and a
// failed news document whose body must not be used.
void routeTheSequence(LoginRig& rig) {
    rig.route("/identity/login/account", 200, kLoginReply);
    rig.route("/kws/~identity:*.hello", 200, "{}");
    rig.route("/kws/zol/VRMA/en/~eula.get", 200, "\xEF\xBB\xBFTerms\tapply");
    rig.route("/kws/global/featured/~metadata:*.get", 200, R"({"0_name": "a", "1_name": "b", "x": 1})");
    rig.route("/kws/global/featured/en/~metadata:*.get", 200, R"({"0_name": "A"})");
    rig.route("/kws/global/news/~metadata:*.get", 500, R"({"0_title": "lost"})");
    rig.route("/kws/global/news/en/~metadata:*.get", 200, R"({"2_title": "t"})");
}

TEST(OnlineLogin, PasswordLoginWalksHelloEulaAndTheGlobalDocumentsToOnline) {
    LoginRig rig;
    routeTheSequence(rig);
    // The function reads the global accept at each call, so the test opens the gate later by a
    // simple assignment. The argument it was given is kept in seen.
    rig.script.run(
        "global accept = 0; global seen = null;"
        "global SAVEDATAHELPER_HasAcceptedEula = function(v) { global seen = v; return accept; };");

    // Capturing starts before the login, whose first line is printed as soon as it begins.
    testing::internal::CaptureStderr();
    rig.script.run("OnlineCoordinator_GoOnline();");
    // The state changes inside the script call itself; no reply has been pumped yet.
    EXPECT_EQ(rig.state(), 1);
    EXPECT_EQ(rig.evalInt("OnlineCoordinator_IsConnecting()"), 1);
    ASSERT_TRUE(rig.pumpToState({5, 0}));

    // The gate holds while the script refuses, a float 0.0 included; nothing else is asked for.
    const std::size_t before = rig.stub.requestCount();
    // A float is used because the zero test must hold for it as well as for the integer 0.
    rig.script.run("global accept = 0.0;");
    for (int i = 0; i < 5; ++i) rig.pump();
    EXPECT_EQ(rig.state(), 5);
    EXPECT_EQ(rig.evalInt("OnlineCoordinator_IsWaitingForEulaAcceptance()"), 1);
    EXPECT_EQ(rig.evalInt("OnlineCoordinator_IsConnecting()"), 0);
    EXPECT_EQ(rig.evalInt("Cantelo_IsOnline()"), 0);
    EXPECT_EQ(rig.stub.requestCount(), before);
    rig.script.run("global accept = 1;");
    ASSERT_TRUE(rig.pumpToState({7, 0}));
    const std::string err = testing::internal::GetCapturedStderr();

    // The version is the hash of the cleaned text: byte order mark removed, tab turned into a
    // space, and no line end. The text the script gets below does end in a newline, so hashing
    // that one would give a different version.
    const std::string version = sha1Hex("Terms apply");
    const std::string server = rig.stub.url("");
    // Compared as a whole, so any additional line fails the test too.
    EXPECT_EQ(err, "[online] logging in to " + server +
                       "/identity/login/account\n"
                       "[online] login 200: a session, authorized\n"
                       "[online] EULA " +
                       version +
                       ":\nTerms apply\n"
                       "[online] online as Zed (identity P7)\n");
    EXPECT_EQ(err.find("hunter2"), std::string::npos);
    EXPECT_EQ(err.find("S1"), std::string::npos);

    const std::vector<StubRequest> requests = rig.stub.requests();
    // Login, hello, EULA and the four global documents. Only the first three have a fixed place:
    // the documents are all under way at the same time, so their targets are not checked by
    // position.
    ASSERT_EQ(requests.size(), 7u);
    const StubRequest& login = requests[0];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, "/identity/login/account");
    EXPECT_EQ(login.body, R"({"email":"me@example.org","password":"hunter2"})");
    ASSERT_NE(login.header("Content-Type"), nullptr);
    EXPECT_EQ(*login.header("Content-Type"), "application/json");
    ASSERT_NE(login.header("X-Hatchway-Client"), nullptr);
    EXPECT_EQ(*login.header("X-Hatchway-Client"), "Hatchway");
    // The session comes out of the reply to this request, so it cannot carry one yet; all later
    // requests must.
    EXPECT_EQ(login.header("X-KWS-Identity-SessionId"), nullptr);
    EXPECT_EQ(requests[1].target, "/kws/~identity:*.hello");
    EXPECT_EQ(requests[2].target, "/kws/zol/VRMA/en/~eula.get");
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        ASSERT_NE(requests[i].header("X-KWS-Identity-SessionId"), nullptr) << requests[i].target;
        EXPECT_EQ(*requests[i].header("X-KWS-Identity-SessionId"), "S1");
    }

    EXPECT_EQ(rig.script.describeGlobal("seen"), "\"" + version + "\"");
    EXPECT_EQ(rig.evalText("Cantelo_GetEula()"), "\"Terms apply\n\"");
    EXPECT_EQ(rig.evalText("Cantelo_GetEulaVersion()"), "\"" + version + "\"");
    EXPECT_EQ(rig.evalText("Cantelo_GetUserIdentityId()"), "\"P7\"");
    EXPECT_EQ(rig.evalText("OnlineCoordinator_GetOnlineID()"), "\"Zed\"");
    // The English document replaces name "a" of entry 0 with "A", while entry 1 keeps "b" from the
    // general one. The key "x" has no number in front and is dropped.
    EXPECT_EQ(rig.evalText("CanteloGlobals_GetFeaturedSearches()"), "{0={name=\"A\"},1={name=\"b\"}}");
    // Only the English document counts; the one answered with 500 leaves no trace, though its body
    // is valid. Entry 2 keeps its number instead of moving to 0.
    EXPECT_EQ(rig.evalText("CanteloGlobals_GetNews()"), "{2={title=\"t\"}}");
    EXPECT_EQ(rig.evalInt("OnlineCoordinator_IsOnline()") + rig.evalInt("Cantelo_IsOnline()"), 2);
    EXPECT_EQ(rig.evalInt("OnlineCoordinator_GetLastError()"), 0);

    // Online already: going online again changes nothing and sends nothing.
    rig.context.session.onlineLastError = 99;
    rig.script.run("OnlineCoordinator_GoOnline();");
    EXPECT_EQ(rig.state(), 7);
    EXPECT_EQ(rig.context.session.onlineLastError, 99);
    EXPECT_EQ(rig.stub.requestCount(), 7u);
}

TEST(OnlineLogin, GoingOfflineCancelsSessionRequestsWhoseCallbacksStillRun) {
    LoginRig rig;
    routeTheSequence(rig);
    testing::internal::CaptureStderr();
    rig.script.run("OnlineCoordinator_GoOnline();");
    ASSERT_TRUE(rig.pumpToState({7, 0}));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(rig.state(), 7);

    // From here on the stub keeps its answers back, which guarantees that the next request is
    // still open when the session ends.
    rig.stub.hold();
    rig.script.run(
        "global got = null; global cb = function(c, v, e) { global got = {c, v, e}; };"
        "probe(cb, \"ctx\");",
        [&](gmThread* thread) {
            // Submitting needs the calling script thread, which is available only inside the
            // native function probe; the callback and its context are that function's arguments.
            submitOnlineRequest(rig.context, thread, newGetRequest(rig.context.settings, "a.get"), {});
        });
    // Without this wait the request might be cancelled before it reached the server, and the
    // request count of 9 below would not come out.
    ASSERT_TRUE(rig.stub.waitForHeld(1));
    const int generation = rig.context.session.onlineSessionGeneration;
    testing::internal::CaptureStderr();
    rig.script.run("OnlineCoordinator_GoOffline();");
    rig.stub.release();
    ASSERT_TRUE(
        onlinetest::pumpUntil([&] { rig.pump(); }, [&] { return !rig.script.global("got").isNull(); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The context comes back and the error flag is 1. The value is null, and a null entry does not
    // appear in the table, so key 1 is missing.
    EXPECT_EQ(rig.script.describeGlobal("got"), "{0=\"ctx\",2=1}");
    EXPECT_EQ(rig.state(), 0);
    EXPECT_EQ(rig.context.session.onlineSessionGeneration, generation + 1);
    EXPECT_EQ(rig.evalInt("OnlineCoordinator_IsOffline()"), 1);
    // What the login gathered stays until the next one.
    EXPECT_EQ(rig.evalText("Cantelo_GetUserIdentityId()"), "\"P7\"");

    // No session any more: a request asking for one carries none.
    online::Request request = newGetRequest(rig.context.settings, "b.get");
    request.useSession = true;
    rig.context.onlineClient->submit(std::move(request));
    // Seven requests of the login, then a.get, then b.get make 9, so the last one has index 8.
    // Nothing is pumped because only its arrival matters.
    ASSERT_TRUE(onlinetest::pumpUntil([] {}, [&] { return rig.stub.requestCount() == 9; }));
    EXPECT_EQ(rig.stub.requests()[8].header("X-KWS-Identity-SessionId"), nullptr);
}

TEST(OnlineLogin, RepliesOfAnAbandonedSessionAreNeverCounted) {
    LoginRig rig;
    routeTheSequence(rig);
    rig.script.run(
        "global accept = 0; global SAVEDATAHELPER_HasAcceptedEula = function(v) { return accept; };");
    testing::internal::CaptureStderr();
    rig.script.run("OnlineCoordinator_GoOnline();");
    ASSERT_TRUE(rig.pumpToState({5}));
    // The hold begins before the acceptance, so that all four document requests get stuck at the
    // server.
    rig.stub.hold();
    rig.script.run("global accept = 1;");
    // A single pump asks the script again, gets its consent and sends the four requests, which
    // leads to state 6.
    rig.pump();
    EXPECT_EQ(rig.state(), 6);
    ASSERT_TRUE(rig.stub.waitForHeld(4));
    rig.script.run("OnlineCoordinator_GoOffline();");
    rig.stub.release();
    // An empty list means that every reply has been dealt with. Only then does the untouched count
    // below show that the replies were ignored and not merely late.
    ASSERT_TRUE(onlinetest::pumpUntil([&] { rig.pump(); },
                                      [&] { return rig.context.pendingOnlineRequests.empty(); }));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.state(), 0);
    // Still the starting value: none of the four replies was counted down, although the stub had
    // 200 or 500 with a body ready for each.
    EXPECT_EQ(rig.context.session.onlineGlobalsPending, 4);
    EXPECT_EQ(rig.evalText("CanteloGlobals_GetFeaturedSearches()"), "{}");

    // A new login starts over from the login request.
    rig.script.run("OnlineCoordinator_GoOnline();");
    ASSERT_TRUE(rig.pumpToState({7, 0}));
    EXPECT_EQ(rig.state(), 7);
}

TEST(OnlineLogin, TheTicketLoginPostsAFreshTicketFieldByField) {
    LoginRig rig;
    // With no email and an account id set, the login takes the ticket path, even though the
    // password is still there.
    rig.context.settings.email.clear();
    rig.context.settings.accountId = "1234567890123";
    // Nineteen characters, three more than the ticket holds.
    rig.context.settings.onlineId = "AVeryLongPlayerName";
    rig.route("/identity/login/token/zqn", 200, "{}");
    testing::internal::CaptureStderr();
    // The ticket is built during the script call, so the clock readings before and after it
    // enclose the issue time.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    rig.script.run("OnlineCoordinator_GoOnline();");
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // The second request is sent only after the login reply has been handled, so by then the line
    // about that reply has been printed.
    ASSERT_TRUE(onlinetest::pumpUntil([&] { rig.pump(); }, [&] { return rig.stub.requestCount() >= 2; }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[online] logging in to " + rig.stub.url("") +
                       "/identity/login/token/zqn\n"
                       "[online] login 200: no session, not authorized\n"),
              std::string::npos)
        << err;

    // A copy that lives to the end of the test, because t refers to its body.
    const StubRequest login = rig.stub.requests()[0];
    ASSERT_NE(login.header("Content-Type"), nullptr);
    EXPECT_EQ(*login.header("Content-Type"), "application/octet-stream");
    const std::string& t = login.body;
    ASSERT_EQ(t.size(), kIdentityTicketSize);
    // Reads a big-endian number: the bytes 00 00 00 F0 give 240. The cast keeps a byte of 0x80 or
    // more from being extended as a negative number.
    auto number = [&](std::size_t at, int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(t[at + i]);
        return value;
    };
    EXPECT_EQ(t.substr(0, 4), std::string("\x21\x01\x00\x00", 4));
    // The length counts what follows these first 8 bytes, so the whole ticket has 248.
    EXPECT_EQ(number(4, 4), 240u);
    // The low 16 bits of a heading give the length of what it covers: 0xA4 is 164, and 12 + 164 =
    // 176, where the second section starts. The single fields follow the same pattern.
    EXPECT_EQ(number(8, 4), 0x300000A4u);
    EXPECT_EQ(number(12, 4), 0x00080014u);
    for (char c : t.substr(16, 20)) EXPECT_TRUE(c >= '0' && c <= '9') << int(c);
    EXPECT_EQ(t.substr(36, 8), std::string("\x00\x01\x00\x04\x00\x00\x01\x00", 8));
    EXPECT_EQ(number(44, 4), 0x00070008u);
    const std::uint64_t issued = number(48, 8);
    EXPECT_GE(issued, std::uint64_t(before));
    EXPECT_LE(issued, std::uint64_t(after));
    EXPECT_EQ(number(56, 4), 0x00070008u);
    // The ticket runs out 600000 milliseconds, that is ten minutes, after its issue.
    EXPECT_EQ(number(60, 8), issued + 600000);
    EXPECT_EQ(number(68, 4), 0x00020008u);
    EXPECT_EQ(number(72, 8), 1234567890123u);
    EXPECT_EQ(number(80, 4), 0x00040020u);
    // The field is 0x20 = 32 bytes wide, but the name is cut after 16 characters and the rest is
    // zero.
    EXPECT_EQ(t.substr(84, 32), std::string("AVeryLongPlayerN") + std::string(16, '\0'));
    // A hex escape swallows every hex digit after it. The text can follow directly here because
    // "u" is not one; a text starting with a to f or a digit would need a split literal.
    EXPECT_EQ(t.substr(116, 8), std::string("\x00\x08\x00\x04us\x00\x00", 8));
    EXPECT_EQ(t.substr(124, 8), std::string("\x00\x04\x00\x04un\x00\x00", 8));
    // The length 0x18 is 24: 19 characters of text and 5 zero bytes. With the 4 bytes of heading
    // that makes 28.
    EXPECT_EQ(t.substr(132, 28), std::string("\x00\x08\x00\x18QX9417-KXQB31907_00\x00\x00\x00\x00\x00", 28));
    EXPECT_EQ(t.substr(160, 16), std::string("\x00\x01\x00\x04", 4) + std::string(12, '\0'));
    // 0x44 is 68, and 180 + 68 = 248, the end of the ticket: 8 bytes for the first field, 4 for
    // the next heading and 56 for its content.
    EXPECT_EQ(number(176, 4), 0x30020044u);
    EXPECT_EQ(t.substr(180, 8), std::string("\x00\x08\x00\x04", 4) + std::string(4, '\0'));
    EXPECT_EQ(t.substr(188, 4), std::string("\x00\x08\x00\x38", 4));
    EXPECT_EQ(t.substr(192), std::string(56, '\0'));
}

TEST(OnlineLogin, EveryFailureEndsOfflineWithItsCode) {
    testfiles::TempDir dir;
    onlinetest::makeCertificate(dir);
    onlinetest::CommunityServer secure(dir, "secure", R"({"/identity/login/account": {"status": 200}})",
                                       true);
    ASSERT_GT(secure.port(), 0);

    // One way to fail: the setup, the expected error code and the expected start of the output. A
    // line that ends in a newline means the login is given up before anything is sent, and is then
    // the entire output.
    struct Case {
        const char* name;
        int status;          // what the stub answers the login; 0: it holds the request
        std::string server;  // empty: the stub
        bool password;
        std::int32_t code;
        const char* line;  // the first line printed, empty for none
    };
    // The stub is reached over plain http as well, so the last case fails because its host is not
    // a loopback address. Its URL also contains a user and password, which must be missing from
    // the printed line.
    const Case cases[] = {
        {"refused connection", 200, "http://127.0.0.1:1", true, -11, "[online] logging in to"},
        {"time-out", 0, "", true, -14, "[online] logging in to"},
        {"untrusted certificate", 200, secure.url("https", ""), true, -16, "[online] logging in to"},
        {"401", 401, "", true, -12, "[online] logging in to"},
        {"403", 403, "", true, -12, "[online] logging in to"},
        {"500", 500, "", true, -13, "[online] logging in to"},
        {"redirect", 302, "", true, -13, "[online] logging in to"},
        {"missing credentials", 200, "", false, -12,
         "[online] online.json needs email/password or accountId\n"},
        {"password over plain http", 200, "http://me:pw@community.example", true, -12,
         "[online] refusing to send the password to http://community.example without https\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        online::ClientOptions options;
        // Only the held request waits for its time-out; a handshake may take its time.
        if (c.status == 0) options.totalTimeoutMs = 400;
        LoginRig rig(options);
        if (!c.server.empty()) rig.context.settings.serverUrl = c.server;
        if (!c.password) rig.context.settings.password.clear();
        // Without an account id there is no ticket login to fall back on when the password is
        // missing.
        rig.context.settings.accountId.clear();
        // Every case gets the Location header, but it matters only with 302: the redirect must be
        // reported as an error, not followed. The entry is written directly because route() sets
        // no headers.
        rig.routes["/identity/login/account"] =
            StubResponse{c.status, "{}", {"Location: " + rig.stub.url("/elsewhere")}};
        if (c.status == 0) rig.stub.hold();
        testing::internal::CaptureStderr();
        rig.script.run("OnlineCoordinator_GoOnline();");
        rig.pumpToState({0});
        // Done in every case, so that a request still held can finish before the rig is taken
        // down.
        rig.stub.release();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rig.evalInt("OnlineCoordinator_GetLastError()"), c.code);
        EXPECT_EQ(rig.state(), 0);
        // Finding the text at position 0 is a test for how the output begins; an empty expected
        // line would match any output.
        EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
        if (c.line[0] && std::string(c.line).back() == '\n') {
            EXPECT_EQ(err, c.line);
            EXPECT_EQ(rig.stub.requestCount(), 0u);
        } else {
            EXPECT_NE(err.find("[online] offline (error " + std::to_string(c.code) + ")\n"),
                      std::string::npos);
        }
        // A followed redirect would have left a request for this target at the stub.
        for (const StubRequest& request : rig.stub.requests()) EXPECT_NE(request.target, "/elsewhere");
    }

    // Without a client there is nothing to log in with.
    LoginRig rig;
    // Gives the same code as a refused connection, but prints nothing, since no login is even
    // begun.
    rig.context.onlineClient.reset();
    testing::internal::CaptureStderr();
    rig.script.run("OnlineCoordinator_GoOnline();");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rig.context.session.onlineLastError, -11);
    EXPECT_EQ(rig.evalInt("OnlineCoordinator_IsLoggedIntoPlatform()"), 0);
}

TEST(OnlineLogin, TheReplyDecidesSessionAndAuthorization) {
    struct Case {
        const char* body;
        const char* line;
        const char* sessionHeader;  // on the hello request, null for none
    };
    // Authorization is the default once there is a session. Only false, null, 0 and the strings
    // "false" and "0" take it away, and only as a member of the top level: inside the session
    // object null has no effect. Without a session, even true does not authorize. A numeric
    // session id is sent as its digits.
    const Case cases[] = {
        {R"({"session": {"id": "S"}})", "a session, authorized", "S"},
        {R"({"session": {"id": 42}, "hatchway_authorized": true})", "a session, authorized", "42"},
        {R"({"session": {"id": "S"}, "hatchway_authorized": "yes"})", "a session, authorized", "S"},
        {R"({"session": {"id": "S"}, "hatchway_authorized": false})", "a session, not authorized", "S"},
        {R"({"session": {"id": "S"}, "hatchway_authorized": null})", "a session, not authorized", "S"},
        {R"({"session": {"id": "S"}, "hatchway_authorized": 0})", "a session, not authorized", "S"},
        {R"({"session": {"id": "S"}, "hatchway_authorized": "false"})", "a session, not authorized", "S"},
        {R"({"session": {"id": "S"}, "hatchway_authorized": "0"})", "a session, not authorized", "S"},
        {R"({"session": {"id": "S", "hatchway_authorized": null}})", "a session, authorized", "S"},
        {R"({"hatchway_authorized": true})", "no session, not authorized", nullptr},
        {"<html>", "no session, not authorized", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        LoginRig rig;
        // 201 is used to show that success is not limited to 200.
        rig.route("/identity/login/account", 201, c.body);
        // The failing hello is what separates the two outcomes below: it matters to an authorized
        // session and is passed over by an unauthorized one.
        rig.route("/kws/~identity:*.hello", 500, "");
        rig.route("/kws/zol/VRMA/en/~eula.get", 200, "E");
        testing::internal::CaptureStderr();
        rig.script.run("OnlineCoordinator_GoOnline();");
        ASSERT_TRUE(rig.pumpToState({0, 5}));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("[online] login 201: ") + c.line + "\n"), std::string::npos) << err;
        const std::vector<StubRequest> requests = rig.stub.requests();
        // The hello must have arrived as the second request before its header can be looked at.
        ASSERT_GE(requests.size(), 2u);
        const std::string* header = requests[1].header("X-KWS-Identity-SessionId");
        // The text "(none)" stands in for a null pointer on both sides, so that a missing header
        // and an expected missing header compare equal.
        EXPECT_EQ(header ? *header : std::string("(none)"), c.sessionHeader ? c.sessionHeader : "(none)");
        // A failed hello ends an authorized session; an unauthorized one reaches the EULA, whose
        // acceptance then refuses it.
        if (std::string(c.line).ends_with(" authorized") &&
            !std::string(c.line).ends_with("not authorized")) {
            // Both suffix tests are needed, because "not authorized" also ends in " authorized".
            EXPECT_EQ(rig.context.session.onlineLastError, -13);
        } else {
            EXPECT_EQ(rig.state(), 0);
            EXPECT_EQ(rig.context.session.onlineLastError, -12);
            // These replies name no person, so the online id from the settings is what the script
            // sees.
            EXPECT_EQ(rig.evalText("OnlineCoordinator_GetOnlineID()"), "\"me\"");
        }
    }
}

}  // namespace
