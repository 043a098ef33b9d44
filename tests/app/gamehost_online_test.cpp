// gamehost reads its online settings while it registers the host API: a broken file keeps it
// offline with one line, a server address starts the client, and neither changes how the run ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/http_stub.h"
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

// The whole login of a game against a loopback server: the script goes online in Main, waits at
// the EULA until it accepts, reads what the login gathered, and goes offline again.
TEST(GamehostOnline, AScriptGoesOnlineThroughTheEulaAndOffline) {
    const std::map<std::string, std::pair<int, std::string>> routes = {
        {"/identity/login/account",
         {200, R"({"session": {"id": "S1", "person": {"id": "P7", "display_name": "Zed"}}})"}},
        {"/kws/~identity:*.hello", {200, "{}"}},
        {"/kws/zol/VRMA/en/~eula.get", {200, "Terms\tapply"}},
        {"/kws/global/featured/~metadata:*.get", {200, R"({"0_name": "a", "1_name": "b"})"}},
        {"/kws/global/featured/en/~metadata:*.get", {200, R"({"0_name": "A"})"}},
        {"/kws/global/news/~metadata:*.get", {200, R"({"2_title": "t"})"}},
        {"/kws/global/news/en/~metadata:*.get", {404, ""}},
    };
    testsupport::HttpStub stub([&](const testsupport::StubRequest& request) {
        testsupport::StubResponse response;
        auto found = routes.find(request.target);
        response.status = found == routes.end() ? 404 : found->second.first;
        response.body = found == routes.end() ? "" : found->second.second;
        return response;
    });
    const char* script = R"(
global asks = 0;
global SAVEDATAHELPER_HasAcceptedEula = function(version) {
    global asks = asks + 1;
    if (asks == 1) { print("eula asked", version); }
    return asks > 3;
};
global phase = 0;
global watch = function() {
    if (phase == 0 && OnlineCoordinator_IsWaitingForEulaAcceptance()) {
        global phase = 1;
        print("waiting", Cantelo_IsOnline(), OnlineCoordinator_IsConnecting());
    }
    if (phase < 2 && OnlineCoordinator_IsOnline()) {
        global phase = 2;
        print("online", asks, OnlineCoordinator_GetOnlineID(), Cantelo_GetUserIdentityId());
        print("eula", Cantelo_GetEulaVersion(), Cantelo_GetEula());
        local f = CanteloGlobals_GetFeaturedSearches();
        local n = CanteloGlobals_GetNews();
        print("documents", f[0].name, f[1].name, n[2].title);
        OnlineCoordinator_GoOnline();
        print("again", OnlineCoordinator_IsOnline(), OnlineCoordinator_GetLastError());
        OnlineCoordinator_GoOffline();
        print("offline", OnlineCoordinator_IsOffline(), OnlineCoordinator_GetLastError());
        PCHost.quit();
    }
};
global Main = function(p) {
    OnlineCoordinator_GoOnline();
    return table(constructor = function() {}, update = function(ms) { watch(); });
};
)";
    testsupport::displayServer();
    testfiles::TempDir dir;
    testfiles::writeBytes(dir / "game.znarc",
                          znarc_test::pack({{"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
                                            {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
                                            {"T.gm", script}}));
    const std::string server = stub.url("");
    testfiles::writeBytes(dir / "online.json", R"({"serverUrl": ")" + server +
                                                   R"(", "email": "me@example.org", "password": "hunter2"})");
    ::chmod((dir / "online.json").c_str(), 0600);
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH,
        {"--znarc", "game.znarc", "--script", "T.gm", "--online-config", "online.json", "--frames", "600"},
        dir.path());
    const size_t summary = run.out.rfind("frames ");
    ASSERT_NE(summary, std::string::npos) << run.out;
    const std::string out = run.out.substr(0, summary);
    const size_t asked = out.find("eula asked ");
    ASSERT_NE(asked, std::string::npos) << out;
    const std::string eulaVersion = out.substr(asked + 11, 40);
    EXPECT_EQ(out, "eula asked " + eulaVersion + " \n"
                   "waiting 0 0 \n"
                   "online 4 Zed P7 \n"
                   "eula " + eulaVersion + " Terms apply\n \n"
                   "documents A b t \n"
                   "again 1 0 \n"
                   "offline 1 0 \n");
    EXPECT_EQ(testsupport::withoutAudioNotice(run.err),
              "[online] using " + server + "\n"
              "[online] logging in to " + server + "/identity/login/account\n" +
              testsupport::kJoystickReport +
              "[online] login 200: a session, authorized\n"
              "[online] EULA " + eulaVersion + ":\nTerms apply\n"
              "[online] online as Zed (identity P7)\n");
    EXPECT_EQ(run.status, 0);
    for (const std::string* stream : {&run.out, &run.err}) {
        EXPECT_EQ(stream->find("hunter2"), std::string::npos);
        EXPECT_EQ(stream->find("S1"), std::string::npos);
    }

    const std::vector<testsupport::StubRequest> requests = stub.requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/identity/login/account");
    EXPECT_EQ(requests[0].body, R"({"email":"me@example.org","password":"hunter2"})");
    ASSERT_NE(requests[0].header("X-Hatchway-Client"), nullptr);
    EXPECT_EQ(*requests[0].header("X-Hatchway-Client"), "Hatchway");
    EXPECT_EQ(requests[0].header("X-KWS-Identity-SessionId"), nullptr);
    EXPECT_EQ(requests[1].target, "/kws/~identity:*.hello");
    EXPECT_EQ(requests[2].target, "/kws/zol/VRMA/en/~eula.get");
    for (size_t i = 1; i < requests.size(); ++i) {
        ASSERT_NE(requests[i].header("X-KWS-Identity-SessionId"), nullptr) << requests[i].target;
        EXPECT_EQ(*requests[i].header("X-KWS-Identity-SessionId"), "S1");
    }
}

}  // namespace
