// A game script run by gamehost goes online against a loopback server and calls every community
// request function once, from a table; each request the server sees is compared with what the
// function is to send: method, raw path, body and content type, and the session on every community
// request but never at the picture host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/display_server.h"
#include "support/http_stub.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using testsupport::StubRequest;

// One row of the table: a script call and the request it must cause. The target leaves out the
// leading "/kws/"; an empty target marks a call that does not go to the community server.
struct Expected {
    const char* call;  // the arguments after (cb, i, 0
    const char* method;
    std::string target;
    std::string body;
    // Empty stands for a request without a Content-Type header.
    std::string contentType;
};

// A multipart body as the service expects it, with the first boundary; parts are (name, type, data).
std::string multipart(const std::vector<std::vector<std::string>>& parts) {
    std::string body;
    for (const auto& part : parts) {
        // A delimiter is two dashes followed by the boundary, so the four dashes of "----BouNdaRy"
        // become six here.
        body += "------BouNdaRy\r\nContent-Disposition: form-data; name=\"" + part[0] + "\"";
        // A part with a type is written as a file whose filename repeats its name: {"image",
        // "image/png", "I"} gives name="image"; filename="image" and a Content-Type line. An empty
        // type gives a plain field.
        if (!part[1].empty()) body += "; filename=\"" + part[0] + "\"\r\nContent-Type: " + part[1];
        body += "\r\n\r\n" + part[2] + "\r\n";
    }
    // Two more dashes after the boundary close the body.
    return body + "------BouNdaRy--\r\n";
}

constexpr const char* kForm = "application/x-www-form-urlencoded";
constexpr const char* kMultipart = "multipart/form-data; boundary=----BouNdaRy";
// The identity path "/~identity:P7", percent-encoded to fit in one path segment. P7 is the person
// id in the login reply below, so the two must change together.
const std::string kOwnRating = "~rating:%2F%7Eidentity%3AP7";

TEST(GamehostCommunity, EveryRequestFunctionSendsWhatItShould) {
    // Only the replies whose content is checked later are listed: the session and person ids,
    // three different bodies for the files of one download, and the new version of a published
    // level. Any other target gets 200 with "{}".
    const std::map<std::string, std::pair<int, std::string>> routes = {
        {"/identity/login/account", {200, R"({"session": {"id": "S1", "person": {"id": "P7"}}})"}},
        {"/kws/~level:D1/~version:1/~content:level/data.get", {200, "LVL"}},
        {"/kws/~level:D1/~version:1/~content:sound/data.get", {200, "SND"}},
        {"/kws/~level:D1/~version:1/~content:image/data.get", {200, "PNG"}},
        {"/kws/~level:PL.update", {200, R"({"id": "~level:PL/~version:4"})"}},
    };
    // The handler refers to routes, which is declared before both stubs and so outlives them. The
    // map is const, so requests can read it without a lock.
    auto answer = [&](const StubRequest& request) {
        testsupport::StubResponse response;
        auto found = routes.find(request.target);
        response.status = found == routes.end() ? 200 : found->second.first;
        response.body = found == routes.end() ? "{}" : found->second.second;
        return response;
    };
    testsupport::HttpStub community(answer);
    // A second server, so that a picture request can be told from a community request and checked
    // for the absence of the session header.
    testsupport::HttpStub pictures(answer);

    // A row's position is the number i its call passes to the callback. The output checks below
    // rely on it: SaveLevelAndAssetsToDisk is row 35 and PublishLevel is row 36. Each target may
    // occur only once, because requests are matched to rows by target; that is why the ids differ
    // from row to row.
    const std::vector<Expected> table = {
        {"Index_Page(cb, i, 0, \"count=10&type=level\")", "GET", "~index:level.page?count=10&type=level", "",
         ""},
        {"Metadata_All(cb, i, 0, \"/~level:M1\")", "GET", "~level:M1/~metadata:*.get", "", ""},
        {"Metadata_Get(cb, i, 0, \"~level:M2\", \"a b\")", "GET", "~level:M2/~metadata:a%20b.get", "", ""},
        {"Albums_Page(cb, i, 0)", "GET", "~albums/~link:*.page", "", ""},
        {"Album_Page(cb, i, 0, \"AL\", \"&n=1\")", "GET", "~album:AL/~link:*.page?n=1", "", ""},
        {"Queued_Get(cb, i, 0, \"Q1\")", "GET", "~identity:P7/~queued:%2F%7Elevel%3AQ1.get", "", ""},
        {"Rating_Get(cb, i, 0, \"~level:R1\")", "GET", "~level:R1/" + kOwnRating + ".get", "", ""},
        {"Rating_Put(cb, i, 0, \"~level:R2\", 4)", "POST", "~level:R2/" + kOwnRating + ".put", "value=4",
         kForm},
        {"Leaderboard_Page(cb, i, 0, \"/~level:abc\")", "GET", "~level:abc/~leaderboard.page", "", ""},
        {"Leaderboard_Near(cb, i, 0, \"~level:abc\", \"xyz\", \"&limit=5\")", "GET",
         "~level:abc/~leaderboard.near?entrant=%2F%7Eidentity%3Axyz&limit=5", "", ""},
        {"Leaderboard_Post(cb, i, 0, \"~level:LP\", \"123456\")", "POST", "~level:LP/~leaderboard.post",
         "score=123456", kForm},
        {"Following_Page(cb, i, 0, \"\")", "GET", "~identity:P7/~follow:*.page", "", ""},
        {"Followers_Page(cb, i, 0, \"F2\", \"a=1\")", "GET", "~identity:F2/~followers.page?a=1", "", ""},
        {"LevelHearts_Page(cb, i, 0, \"H0\")", "GET", "~identity:H0/~like:*.page", "", ""},
        {"LevelHearts_Get(cb, i, 0, \"H1\")", "GET", "~level:H1.get", "", ""},
        {"LevelHearts_Post(cb, i, 0, \"H2\")", "GET", "~level:H2.put", "", ""},
        {"LevelHearts_Delete(cb, i, 0, \"H3\")", "GET", "~level:H3.delete", "", ""},
        {"Following_Get(cb, i, 0, \"G1\")", "GET", "~identity:P7/~follow:%2F%7Eidentity%3AG1.get", "", ""},
        {"Following_Put(cb, i, 0, \"G2\")", "GET", "~identity:P7/~follow:%2F%7Eidentity%3AG2.put", "", ""},
        {"Following_Delete(cb, i, 0, \"G3\")", "GET", "~identity:P7/~follow:%2F%7Eidentity%3AG3.delete", "",
         ""},
        {"Queued_Page(cb, i, 0, \"s=1\")", "GET", "~identity:P7/~queued:*.page?s=1", "", ""},
        {"Queued_Put(cb, i, 0, \"Q2\")", "GET", "~identity:P7/~queued:%2F%7Elevel%3AQ2.put", "", ""},
        {"Queued_Delete(cb, i, 0, \"Q3\")", "GET", "~identity:P7/~queued:%2F%7Elevel%3AQ3.delete", "", ""},
        {"ActivityStream_Page(cb, i, 0, \"abc\", \"news\", \"sort=new\")", "GET",
         "~identity:abc/~stream:news.page?sort=new", "", ""},
        {"FeaturedLevel_Get(cb, i, 0, \"FI\")", "GET", "~identity:FI/~metadata:featuredlevel.get", "", ""},
        {"FeaturedLevel_Post(cb, i, 0, \"FL\")", "POST", "~identity:P7/~metadata:featuredlevel.put",
         "/~level:FL", "text/plain"},
        {"Record_Post(cb, i, 0, \"RP\", {time = 5})", "POST", "~identity:P7/~record:%2F%7Elevel%3ARP.post",
         "time=5", kForm},
        {"UnpublishLevel(cb, i, 0, \"U1\")", "GET", "~level:U1.delete", "", ""},
        {"GetSnapshot(cb, i, 0, \"S2\")", "GET", "~level:S2.latest", "", ""},
        {"GetLevelVersions(cb, i, 0, \"V1\")", "GET", "~level:V1/~version:*.get", "", ""},
        {"GetLevelDescription(cb, i, 0, \"LD\", \"UP\")", "GET", "~level:LD/~upload:UP.get", "", ""},
        {"GetLevelData(cb, i, 0, \"LV\", 2)", "GET", "~level:LV/~version:2/~content:level/data.get", "", ""},
        {"GetSoundData(cb, i, 0, \"LS\", 2)", "GET", "~level:LS/~version:2/~content:sound/data.get", "", ""},
        {"GetLevelThumbnail(cb, i, 0, \"LT\", 2)", "GET", "~level:LT/~version:2/~content:image/data.get", "",
         ""},
        {"GetContentImage(cb, i, 0, \"/pic/a.png\")", "GET", "", "", ""},
        {"SaveLevelAndAssetsToDisk(cb, i, 0, \"D1\", 1, \"dl/lvl\")", "GET",
         "~level:D1/~version:1/~content:level/data.get", "", ""},
        {"PublishLevel(cb, i, 0, {contents = \"L\"}, {contents = \"I\"}, {contents = \"S\"}, \"T\", \"D\", "
         "\"PL\", "
         "\"3\")",
         "POST", "~level:PL.update",
         multipart({{"baseVersionId", "", "/~level:PL/~version:3"},
                    {"title", "", "T"},
                    {"description", "", "D"},
                    {"image", "image/png", "I"},
                    {"level", "application/vnd.orvendel.level", "L"},
                    {"sound", "application/vnd.orvendel.sound", "S"},
                    {"vrm_xn_language", "", "1"}}),
         kMultipart},
        {"GetCloudSave(cb, i)", "GET", "~identity:P7/~content:progress/data.get", "", ""},
        {"PostCloudSave(cb, i, \"DOC\")", "POST", "~identity:P7/~content:progress.put",
         multipart({{"mutable", "", "true"}, {"deleteLevel", "", "HARD"}, {"file", "", "DOC"}}), kMultipart},
        {"Grief_Post(cb, i, 0, \"~level:x\", \"rude\")", "POST", "~grief:*.post",
         multipart({{"reportLanguageId", "", "1"},
                    {"reporterCountryCode", "", "us"},
                    {"item", "", "~level:x"},
                    {"reportReason", "", "rude"},
                    {"platformId", "", "1"},
                    {"consoleId", "", ""}}),
         kMultipart},
    };
    // The number 40 is repeated in the script's loop, in its wait for callbacks and in the
    // expected "sent" line; a new row means changing all of them.
    ASSERT_EQ(table.size(), 40u);

    // Each row is wrapped in a function, for example "function(i) { return Cantelo_Albums_Page(cb,
    // i, 0); },". Nothing is sent while the table is built, and cb is looked up only when the
    // function runs, so it can be defined after the table.
    std::string calls = "global calls = {\n";
    for (const Expected& row : table)
        calls += "    function(i) { return Cantelo_" + std::string(row.call) + "; },\n";
    calls += "};\n";
    // The script works in three phases driven by update. Phase 0 waits until the login is
    // complete, then makes all the calls in one go; phase 1 waits for 40 callbacks; phase 2 asks
    // the host to quit. The phase is raised before the calls so that they are made once only.
    // Every callback prints its row number, which identifies a reply whatever order the replies
    // arrive in.
    const std::string script = calls + R"(
global back = 0;
global cb = function(i, a, b, c) { global back = back + 1; print("back", i, a == null, b, c); };
global phase = 0;
global watch = function() {
    if (phase == 0 && OnlineCoordinator_IsOnline()) {
        global phase = 1;
        local results = "";
        for (i = 0; i < 40; i = i + 1) { results = results + calls[i](i); }
        print("sent", results);
    }
    if (phase == 1 && back == 40) {
        global phase = 2;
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
    testfiles::writeBytes(
        dir / "game.znarc",
        znarc_test::pack({{"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
                          {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
                          {"T.gm", script}}));
    // Both addresses carry the port of a stub started above, so the file can be written only now.
    // The "/img" of the image address must turn up again in front of the picture's path. Because
    // the file holds a password, its mode is narrowed to the owner before the program starts.
    testfiles::writeBytes(dir / "online.json", R"({"serverUrl": ")" + community.url("") +
                                                   R"(", "imageBaseUrl": ")" + pictures.url("/img") +
                                                   R"(", "email": "me@example.org", "password": "hunter2"})");
    ::chmod((dir / "online.json").c_str(), 0600);
    // The program runs inside the temporary directory, so the relative names given here, "saves"
    // included, resolve there.
    const testsupport::ProgramRun run =
        testsupport::runProgram(GAMEHOST_PATH,
                                {"--znarc", "game.znarc", "--script", "T.gm", "--online-config",
                                 "online.json", "--save-dir", "saves", "--frames", "900"},
                                dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // Every call returns 1 and the script strings the results together, so one refused call
    // changes the row of forty ones. The space before the line end comes from print. The rest of
    // the test makes no sense if the calls were not all accepted, hence ASSERT.
    ASSERT_NE(run.out.find("sent " + std::string(40, '1') + " \n"), std::string::npos) << run.out;
    // The download reports its sizes table once, the publish reply its level and version.
    EXPECT_NE(run.out.find("back 35 0 0 null \n"), std::string::npos) << run.out;
    // Read as row 36, first argument not null, then 4 and 0. The 4 is the version in the reply's
    // id "~level:PL/~version:4", not the base version 3 that was sent.
    EXPECT_NE(run.out.find("back 36 0 4 0 \n"), std::string::npos) << run.out;
    // The slash of the requested name "dl/lvl" becomes an underscore, so the files lie directly in
    // the save directory. The three different bodies show that each part went to the file with its
    // own extension.
    EXPECT_EQ(testfiles::readBytes(dir / "saves/dl_lvl.json.z"), "LVL");
    EXPECT_EQ(testfiles::readBytes(dir / "saves/dl_lvl.jef"), "SND");
    EXPECT_EQ(testfiles::readBytes(dir / "saves/dl_lvl.png"), "PNG");

    // What the community server saw after the login chain (login, hello, EULA, four documents).
    std::map<std::string, StubRequest> seen;
    // Requests of the login chain are skipped, leaving those caused by the table. A repeated
    // target is reported here, as the map would otherwise silently keep only the later one.
    for (const StubRequest& request : community.requests()) {
        if (!request.target.starts_with("/kws/") || request.target.starts_with("/kws/global/") ||
            request.target.starts_with("/kws/zol/") || request.target == "/kws/~identity:*.hello")
            continue;
        EXPECT_EQ(seen.count(request.target), 0u) << "twice: " << request.target;
        seen[request.target] = request;
        // header gives a null pointer when the header is absent, so the pointer is tested before
        // it is read.
        const std::string* session = request.header("X-KWS-Identity-SessionId");
        EXPECT_TRUE(session && *session == "S1") << request.target;
    }
    for (const Expected& row : table) {
        // GetContentImage is the row without a target; its request is checked at the picture
        // server below.
        if (std::string(row.target).empty()) continue;
        SCOPED_TRACE(row.call);
        const auto found = seen.find("/kws/" + row.target);
        // Has to stop the test, because the next line reads through the iterator.
        ASSERT_NE(found, seen.end());
        const StubRequest& request = found->second;
        EXPECT_EQ(request.method, row.method);
        EXPECT_EQ(request.body, row.body);
        const std::string* type = request.header("Content-Type");
        EXPECT_EQ(type ? *type : "", row.contentType);
        // Matched requests are taken out, so that what remains after the loop is exactly what no
        // row accounts for.
        seen.erase(found);
    }
    // Beside the table: the rating that goes with a heart, and the download's other two parts.
    std::vector<std::string> rest;
    for (const auto& [target, request] : seen) rest.push_back(request.method + " " + target);
    // The map iterates in order of target, so this list must be sorted by target, not by the time
    // of sending. The level part of the download is missing here because row 35 already claimed
    // it.
    EXPECT_EQ(rest, (std::vector<std::string>{"GET /kws/~level:D1/~version:1/~content:image/data.get",
                                              "GET /kws/~level:D1/~version:1/~content:sound/data.get",
                                              "GET /kws/~level:H3/~rating:%2F%7Eidentity%3AP7.delete"}));
    const std::vector<StubRequest> images = pictures.requests();
    // Exactly one picture request: neither the login nor any other call may reach the picture
    // host.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].method, "GET");
    EXPECT_EQ(images[0].target, "/img/pic/a.png");
    EXPECT_EQ(images[0].header("X-KWS-Identity-SessionId"), nullptr);
    // Neither the password nor the session id may show up in the output. The search for "S1" is a
    // plain substring search, so a new id containing those two characters would fail it as soon as
    // it is printed.
    for (const std::string* stream : {&run.out, &run.err}) {
        EXPECT_EQ(stream->find("hunter2"), std::string::npos);
        EXPECT_EQ(stream->find("S1"), std::string::npos);
    }
}

}  // namespace
