// The community request family against an in-process server: what each call returns, the ids that
// may not stand raw in a path, the steps of the special members, publishing with its parts and its
// reply, and level downloads into the save folder.
#include "online/community_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "data/save_folder.h"
#include "online/publishing.h"
#include "online/pump.h"
#include "online/requests.h"
#include "online_script.h"
#include "support/http_stub.h"
#include "support/test_files.h"

namespace {

using namespace std::string_literals;
using testsupport::StubRequest;
using testsupport::StubResponse;

// An online player P7 with the session S1 against a server answering from a route table (raw
// path without query, else 200 and {}); callbacks are recorded as "(context, values...)".
struct CommunityRig {
    // Guards routes, which the stub's handler reads while a test may be adding to them. It and the
    // table are declared before the stub, so they are destroyed after it and the handler cannot
    // outlive them.
    std::mutex mutex;
    std::map<std::string, StubResponse> routes;
    // Without a question mark, find gives npos and substr keeps the whole target. The key is the
    // path as sent, percent escapes included, so routes must be written in that form.
    testsupport::HttpStub stub{[this](const StubRequest& request) {
        std::lock_guard lock(mutex);
        auto found = routes.find(request.target.substr(0, request.target.find('?')));
        if (found != routes.end()) return found->second;
        StubResponse other;
        other.body = "{}";
        return other;
    }};
    // Declared after the stub and therefore destroyed first: the client it owns goes before the
    // server it talks to.
    OnlineContext context;
    onlinetest::ScriptMachine script;
    std::vector<std::string> delivered;

    // Sets up the one combination in which calls are sent: state 7, an identity and a client.
    // Tests change single fields from there to provoke a refusal.
    CommunityRig() {
        context.settings.serverUrl = stub.url("");
        context.settings.imageBaseUrl = stub.url("/pictures");
        context.session.onlineState = 7;
        context.session.onlineIdentityId = "P7";
        context.onlineClient = std::make_unique<online::Client>();
        context.onlineClient->setSessionId("S1");
        // Stands in for running the script callback: the arguments are written down as text, for
        // example ("c3", null, 1), and the script function itself is not run.
        context.callScript = [this](gmMachine* machine, gmFunctionObject*, const gmVariable&,
                                    const gmVariable* args, int count, gmVariable*) {
            std::string call = "(";
            for (int i = 0; i < count; ++i) call += (i ? ", " : "") + onlinetest::describe(machine, args[i]);
            delivered.push_back(call + ")");
            return 3;
        };
        registerOnlineApi(context, &script.machine);
        script.run("global cb = function() {};");
    }
    void route(const std::string& path, int status, std::string body) {
        std::lock_guard lock(mutex);
        // The index operator creates the entry on first use, so the same call adds a route or
        // changes an existing one.
        routes[path].status = status;
        routes[path].body = std::move(body);
    }
    int call(const std::string& expression) {
        // The result passes through a script global, since run() executes a whole statement;
        // reusing the name r is fine because it is read at once.
        script.run("global r = " + expression + ";");
        return script.global("r").getInt();
    }
    // Waits until the server has seen `count` requests in all and every pending record is pumped.
    bool settle(std::size_t count) {
        // Both conditions are needed. Some requests have no pending record, such as the rating
        // sent with a heart deletion, so an empty table does not show that they arrived; a full
        // count does not show that the callbacks have run.
        return onlinetest::pumpUntil(
            [this] { pumpOnlineResponses(context, &script.machine); },
            [&] { return stub.requestCount() >= count && context.pendingOnlineRequests.empty(); });
    }
    std::vector<StubRequest> sorted() {
        std::vector<StubRequest> requests = stub.requests();
        // Several workers send at once, so the order of arrival varies. Sorting by target gives
        // the tests fixed positions to check.
        std::sort(requests.begin(), requests.end(),
                  [](const StubRequest& a, const StubRequest& b) { return a.target < b.target; });
        return requests;
    }
};

TEST(CommunityRequests, ResultsSayTooFewOfflineRefusedOrSent) {
    CommunityRig rig;
    struct Case {
        const char* call;
        int state;
        bool client;
        int result;
    };
    // The results are -1 for too few arguments, 0 for a call that is refused and 1 for one that is
    // sent. Following P7 gives 0 because that is the player's own identity.
    const Case cases[] = {
        {"Cantelo_GetSnapshot(cb, 0, 0)", 7, true, -1},
        {"Cantelo_GetCloudSave(cb)", 7, true, -1},
        {"Cantelo_PublishLevel(cb, 0, 0, {}, {}, {}, \"t\", \"d\", \"\")", 7, true, -1},
        {"Cantelo_SaveLevelAndAssetsToDisk(cb, 0, 0, \"L\", 1)", 7, true, -1},
        // Too few wins over offline.
        {"Cantelo_GetSnapshot(cb, 0, 0)", 0, false, -1},
        {"Cantelo_GetSnapshot(cb, 0, 0, \"L\")", 0, false, 0},
        {"Cantelo_GetSnapshot(cb, 0, 0, \"L\")", 0, true, 0},
        {"Cantelo_GetSnapshot(cb, 0, 0, \"L\")", 5, true, 0},
        {"Cantelo_Grief_Post(cb, 0, 0, \"i\", \"r\")", 5, true, 0},
        {"Cantelo_SaveLevelAndAssetsToDisk(cb, 0, 0, \"L\", 1, \"t\")", 5, true, 0},
        {"Cantelo_Following_Put(cb, 0, 0, \"P7\")", 7, true, 0},
        {"Cantelo_Following_Put(cb, 0, 0, \"P8\")", 7, true, 1},
        {"Cantelo_GetSnapshot(cb, 0, 0, \"L\")", 7, true, 1},
        {"Cantelo_Albums_Page(cb, 0, 0)", 7, true, 1},
    };
    // The client is taken out of the context so that rows without one see a null pointer. Rows
    // that need it borrow it for the call and hand it back.
    std::unique_ptr<online::Client> client = std::move(rig.context.onlineClient);
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        rig.context.session.onlineState = c.state;
        if (c.client) rig.context.onlineClient = std::move(client);
        EXPECT_EQ(rig.call(c.call), c.result);
        sent += c.result == 1;
        if (c.client) client = std::move(rig.context.onlineClient);
    }
    // Pumping needs the client in the context again, or the three responses could not be
    // collected.
    rig.context.onlineClient = std::move(client);
    ASSERT_TRUE(rig.settle(sent));
    const std::vector<StubRequest> requests = rig.sorted();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/kws/~albums/~link:*.page");
    // The followed player is a whole path, /~identity:P8, used as one segment. Its slash, tilde
    // and colon are therefore percent-encoded.
    EXPECT_EQ(requests[1].target, "/kws/~identity:P7/~follow:%2F%7Eidentity%3AP8.put");
    EXPECT_EQ(requests[2].target, "/kws/~level:L.latest");
    EXPECT_EQ(rig.delivered.size(), 3u);
}

TEST(CommunityRequests, IdsThatWouldReshapeThePathAreRefused) {
    // Backslashes are read twice, by C++ and then by the script: "a\\\\b" reaches the call as a\b,
    // and "a\\tb" as a and b with a tab between. The second row holds path segments that are
    // exactly one or two dots.
    const char* refused[] = {"a?b", "a#b", "a\\\\b", "a b", "a\\tb", "a\\ab",
                             "..",  ".",   "a/../b", "a/.", "../x"};
    // These look similar but pass: a slash between ordinary segments, three dots, a dot inside a
    // name, and percent escapes, which are not decoded before the check.
    const char* kept[] = {"a/b", "...", "a.b", "~level:x", "%2e%2e"};
    CommunityRig rig;
    std::size_t sent = 0;
    for (const char* id : refused) {
        SCOPED_TRACE(id);
        const std::string text = "\"" + std::string(id) + "\"";
        EXPECT_EQ(rig.call("Cantelo_GetSnapshot(cb, 0, 0, " + text + ")"), 0);
        EXPECT_EQ(rig.call("Cantelo_GetLevelDescription(cb, 0, 0, \"L\", " + text + ")"), 0);
        EXPECT_EQ(rig.call("Cantelo_Album_Page(cb, 0, 0, " + text + ")"), 0);
        EXPECT_EQ(rig.call("Cantelo_ActivityStream_Page(cb, 0, 0, \"\", " + text + ")"), 0);
        EXPECT_EQ(rig.call("Cantelo_Following_Page(cb, 0, 0, " + text + ")"), 0);
        EXPECT_EQ(rig.call("Cantelo_GetSoundData(cb, 0, 0, \"L\", " + text + ")"), 0);
        EXPECT_EQ(rig.call("Cantelo_Metadata_All(cb, 0, 0, " + text + ")"), 0);
        EXPECT_EQ(rig.call("Cantelo_SaveLevelAndAssetsToDisk(cb, 0, 0, " + text + ", 1, \"t\")"), 0);
        // The three byte parameters are valid here, so the base level's id is the one reason left
        // for the refusal.
        EXPECT_EQ(rig.call("Cantelo_PublishLevel(cb, 0, 0, {contents = \"l\"}, {contents = \"i\"}, "
                           "{contents = \"s\"}, \"t\", \"d\", " +
                           text + ", \"\")"),
                  0);
        // Encoded, the same text is harmless.
        EXPECT_EQ(rig.call("Cantelo_Queued_Get(cb, 0, 0, " + text + ")"), 1);
        // Of the calls in this round, just the encoded one was sent.
        ++sent;
    }
    for (const char* id : kept) {
        EXPECT_EQ(rig.call("Cantelo_GetSnapshot(cb, 0, 0, \"" + std::string(id) + "\")"), 1) << id;
        ++sent;
    }
    EXPECT_TRUE(rig.context.levelDownloads.empty());
    // An identity from the login reply is held to the same rule.
    rig.context.session.onlineIdentityId = "P7/..";
    // The player's identity stands unencoded in these paths, so a bad one stops the calls even
    // though their other arguments are fine.
    EXPECT_EQ(rig.call("Cantelo_GetCloudSave(cb, 0)"), 0);
    EXPECT_EQ(rig.call("Cantelo_Following_Get(cb, 0, 0, \"x\")"), 0);
    EXPECT_EQ(rig.call("Cantelo_PostCloudSave(cb, 0, \"doc\")"), 0);
    ASSERT_TRUE(rig.settle(sent));
    // settle() accepts more requests than asked for, so this exact count is what catches a refused
    // call that was sent after all: 11 encoded ids and 5 kept ones make 16.
    EXPECT_EQ(rig.stub.requestCount(), sent);
    for (const StubRequest& request : rig.stub.requests())
        EXPECT_TRUE(request.target.starts_with("/kws/~identity:P7/~queued:") ||
                    request.target.starts_with("/kws/~level:"))
            << request.target;
}

TEST(CommunityRequests, SpecialMembersTakeTheirOwnSteps) {
    CommunityRig rig;
    testing::internal::CaptureStderr();
    // The heart goes after its rating, which has no callback.
    EXPECT_EQ(rig.call("Cantelo_LevelHearts_Delete(cb, \"h\", 0, \"L1\")"), 1);
    // Two requests went out, the rating's deletion and the heart's, but just the second is
    // recorded as pending. The rating therefore cannot trigger a callback.
    EXPECT_EQ(rig.context.pendingOnlineRequests.size(), 1u);
    EXPECT_EQ(rig.call("Cantelo_Record_Post(cb, \"r\", 0, \"L2\", {k = \"a b\"})"), 1);
    // The fields must be a table. The number 5 does not stop the call; the record is posted with
    // an empty body.
    EXPECT_EQ(rig.call("Cantelo_Record_Post(cb, \"r2\", 0, \"L3\", 5)"), 1);
    // The description names the context's level, or only the address.
    EXPECT_EQ(rig.call("Cantelo_GetLevelData(cb, {levelName = \"Hill\", levelID = 42}, 0, \"L4\", 2)"), 1);
    EXPECT_EQ(rig.context.streamedLevelDescription,
              "Hill id=42 url=" + rig.stub.url("/kws/~level:L4/~version:2/~content:level/data.get"));
    // Without a name, a question mark takes its place as long as there is an id.
    EXPECT_EQ(rig.call("Cantelo_GetLevelData(cb, {levelID = 7}, 0, \"L5\", 2)"), 1);
    EXPECT_EQ(rig.context.streamedLevelDescription,
              "? id=7 url=" + rig.stub.url("/kws/~level:L5/~version:2/~content:level/data.get"));
    // A name that is not a string counts as missing. As there is no id either, the address stands
    // alone.
    EXPECT_EQ(rig.call("Cantelo_GetLevelData(cb, {levelName = 3}, 0, \"L6\", 2)"), 1);
    EXPECT_EQ(rig.context.streamedLevelDescription,
              rig.stub.url("/kws/~level:L6/~version:2/~content:level/data.get"));
    // Pictures: by a base address or a full one, never with the session; thumbnails with it.
    EXPECT_EQ(rig.call("Cantelo_GetContentImage(cb, \"c1\", 0, \"/a/b.png\")"), 1);
    EXPECT_EQ(rig.call("Cantelo_GetContentImage(cb, \"c2\", 0, \"" + rig.stub.url("/full.png") + "\")"), 1);
    // The call itself accepts the file address and returns 1. The client refuses it later, and the
    // script learns of it through the callback.
    EXPECT_EQ(rig.call("Cantelo_GetContentImage(cb, \"c3\", 0, \"file:///etc/passwd\")"), 1);
    EXPECT_EQ(rig.call("Cantelo_GetLevelThumbnail(cb, \"t\", 0, \"L7\", 3)"), 1);
    // Has to be read before the first pump, which removes the records of finished requests. The
    // key is "online:" followed by the resolved address, so a relative picture path appears with
    // its base.
    std::vector<std::string> keys;
    for (const auto& [id, spec] : rig.context.pendingOnlineRequests)
        if (!spec.textureKey.empty()) keys.push_back(spec.textureKey);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "online:file:///etc/passwd", "online:" + rig.stub.url("/full.png"),
                        "online:" + rig.stub.url("/kws/~level:L7/~version:3/~content:image/data.get"),
                        "online:" + rig.stub.url("/pictures/a/b.png")}));
    // Ten requests reach the server: two for the heart, two records, three level downloads, two
    // pictures and one thumbnail. The file address never gets there.
    ASSERT_TRUE(rig.settle(10));
    testing::internal::GetCapturedStderr();

    std::map<std::string, StubRequest> byTarget;
    for (const StubRequest& request : rig.stub.requests()) byTarget[request.target] = request;
    const std::pair<const char*, bool> sessions[] = {
        {"/kws/~level:L1/~rating:%2F%7Eidentity%3AP7.delete", true},
        {"/kws/~level:L1.delete", true},
        {"/kws/~identity:P7/~record:%2F%7Elevel%3AL2.post", true},
        {"/kws/~identity:P7/~record:%2F%7Elevel%3AL3.post", true},
        {"/kws/~level:L7/~version:3/~content:image/data.get", true},
        {"/pictures/a/b.png", false},
        {"/full.png", false},
    };
    for (const auto& [target, session] : sessions) {
        // Checked before the index operator is used, which would otherwise insert an empty request
        // for a missing target and hide the cause.
        ASSERT_EQ(byTarget.count(target), 1u) << target;
        const std::string* header = byTarget[target].header("X-KWS-Identity-SessionId");
        EXPECT_EQ(header != nullptr, session) << target;
        if (header) {
            EXPECT_EQ(*header, "S1");
        }
    }
    // Form values go as the script wrote them.
    EXPECT_EQ(byTarget["/kws/~identity:P7/~record:%2F%7Elevel%3AL2.post"].body, "k=a b");
    EXPECT_EQ(*byTarget["/kws/~identity:P7/~record:%2F%7Elevel%3AL2.post"].header("Content-Type"),
              "application/x-www-form-urlencoded");
    EXPECT_EQ(byTarget["/kws/~identity:P7/~record:%2F%7Elevel%3AL3.post"].body, "");
    // Only the main heart request calls back; the unsupported protocol fails as a transfer.
    std::vector<std::string> delivered = rig.delivered;
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(std::count_if(delivered.begin(), delivered.end(),
                            [](const std::string& d) { return d.starts_with("(\"h\""); }),
              1);
    EXPECT_NE(std::find(delivered.begin(), delivered.end(), "(\"c3\", null, 1)"), delivered.end());
}

TEST(CommunityRequests, RecordFormsStopBeforeTwoThousandAndOneBytes) {
    CommunityRig rig;
    const std::string fits = std::string(1998, 'k');  // "k...=1" is 2000 bytes
    EXPECT_EQ(rig.call("Cantelo_Record_Post(cb, 0, 0, \"A\", {" + fits + " = 1})"), 1);
    // One more letter makes 1999 plus "=1", that is 2001 bytes. The field is left out whole
    // instead of being cut, and the post still goes out with an empty body.
    EXPECT_EQ(rig.call("Cantelo_Record_Post(cb, 0, 0, \"B\", {" + fits + "k = 1})"), 1);
    // Floats are written with six decimals.
    EXPECT_EQ(rig.call("Cantelo_Record_Post(cb, 0, 0, \"C\", {f = 2.5})"), 1);
    ASSERT_TRUE(rig.settle(3));
    const std::vector<StubRequest> requests = rig.sorted();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, fits + "=1");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[2].body, "f=2.500000");
}

// The parts of one multipart body as (name, file name or "-", type or "-", data), in their order.
std::vector<std::string> partsOf(const StubRequest& request) {
    const std::string* type = request.header("Content-Type");
    if (!type || !type->starts_with("multipart/form-data; boundary=")) return {"not multipart"};
    // The prefix checked above is 30 characters long, so the rest is the boundary. In the body,
    // two dashes stand before it.
    const std::string delimiter = "--" + type->substr(30);
    std::vector<std::string> parts;
    // Skips the opening delimiter and its line break, so that the loop starts at the first part's
    // headers.
    std::size_t at = delimiter.size() + 2;
    const std::string& body = request.body;
    while (at < body.size()) {
        const std::size_t headersEnd = body.find("\r\n\r\n", at);
        // The line break before a delimiter belongs to the delimiter, not to the data. Searching
        // for both together keeps data that itself ends in a line break whole, as the level's
        // bytes do.
        const std::size_t next = body.find("\r\n" + delimiter, headersEnd);
        if (headersEnd == std::string::npos || next == std::string::npos) return {"broken"};
        const std::string headers = body.substr(at, headersEnd - at);
        std::string line = headers.substr(0, headers.find("\r\n"));
        // A part has one header line or two; a dash marks a missing content type.
        std::string typeLine =
            headers.find("\r\n") == std::string::npos ? "-" : headers.substr(headers.find("\r\n") + 2);
        parts.push_back(line + " | " + typeLine + " | " + body.substr(headersEnd + 4, next - headersEnd - 4));
        at = next + 2 + delimiter.size();
        // Two dashes after the delimiter close the body, and nothing may follow their line break.
        // Otherwise another part begins behind the delimiter's own line break.
        if (body.compare(at, 4, "--\r\n") == 0) {
            if (at + 4 != body.size()) return {"data after the end"};
            break;
        }
        at += 2;
    }
    return parts;
}

// Builds the text that partsOf() gives for a part without a file name or type, so expected and
// received parts compare as strings.
std::string plain(const std::string& name, const std::string& data) {
    return "Content-Disposition: form-data; name=\"" + name + "\" | - | " + data;
}
// The same for a part sent as a file, whose file name repeats the part's name.
std::string file(const std::string& name, const std::string& type, const std::string& data) {
    return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name +
           "\" | Content-Type: " + type + " | " + data;
}

TEST(CommunityRequests, PublishingSendsItsPartsAndParsesTheReply) {
    CommunityRig rig;
    rig.context.settings.language = "pt_BR";
    // The reply's id is split for the callback: "~level:N1/~version:1" arrives as "N1" and "1".
    rig.route("/kws/~level:*.create", 201, R"({"id": "~level:N1/~version:1"})");
    rig.route("/kws/~level:abc.update", 200, R"({"id": "~level:abc/~version:4"})");
    // Status 200 with an id that does not have this form. The callback gets two nulls and a 1, so
    // a successful transfer alone is not enough.
    rig.route("/kws/~level:bad.update", 200, R"({"id": "bad"})");
    // The level is binary (hexadecimal), cut to its size; the others are texts.
    const std::string level = "_hostBinary = \"00010d0aff\", size = 4";
    // The sound's size of 9 exceeds its three bytes and changes nothing: "SND" is sent as it is.
    const std::string args = "{" + level + "}, {contents = \"PNG\"}, {contents = \"SND\", size = 9}";
    // An empty level id means a new level, so the request goes to the create address and the
    // version "3" is left out of the parts.
    EXPECT_EQ(rig.call("Cantelo_PublishLevel(cb, \"new\", 0, " + args + ", \"T\", \"D\", \"\", \"3\")"), 1);
    EXPECT_EQ(
        rig.call("Cantelo_PublishLevel(cb, \"version\", 0, " + args + ", \"T\", \"D\", \"abc\", \"3\")"), 1);
    // A level id without a version still updates that level but sends no baseVersionId part.
    EXPECT_EQ(rig.call("Cantelo_PublishLevel(cb, \"nobase\", 0, " + args + ", \"T\", \"D\", \"bad\", \"\")"),
              1);
    // A byte parameter that is no save result, or whose bytes cannot be read, sends nothing.
    EXPECT_EQ(rig.call("Cantelo_PublishLevel(cb, 0, 0, {contents = \"l\"}, 5, {contents = \"s\"}, \"T\", "
                       "\"D\", \"\", \"\")"),
              0);
    // Two hexadecimal digits make a byte, so a single digit cannot be read.
    EXPECT_EQ(rig.call("Cantelo_PublishLevel(cb, 0, 0, {contents = \"l\"}, {_hostBinary = \"0\"}, {contents "
                       "= \"s\"}, \"T\", \"D\", \"\", \"\")"),
              0);
    // A table with neither contents nor _hostBinary has no bytes to send.
    EXPECT_EQ(rig.call("Cantelo_PublishLevel(cb, 0, 0, {contents = \"l\"}, {}, {contents = \"s\"}, \"T\", "
                       "\"D\", \"\", \"\")"),
              0);
    ASSERT_TRUE(rig.settle(3));
    std::sort(rig.delivered.begin(), rig.delivered.end());
    EXPECT_EQ(rig.delivered,
              (std::vector<std::string>{"(\"new\", \"N1\", \"1\", 0)", "(\"nobase\", null, null, 1)",
                                        "(\"version\", \"abc\", \"4\", 0)"}));

    std::map<std::string, StubRequest> byTarget;
    for (const StubRequest& request : rig.stub.requests()) byTarget[request.target] = request;
    // The order matters, since the lists are compared element by element. The level's literal
    // needs the s suffix because it begins with a zero byte.
    const std::vector<std::string> common = {
        plain("title", "T"),
        plain("description", "D"),
        file("image", "image/png", "PNG"),
        file("level", "application/vnd.orvendel.level", "\x00\x01\r\n"s),
        file("sound", "application/vnd.orvendel.sound", "SND"),
        plain("vrm_xn_language", "17"),
    };
    std::vector<std::string> withBase = common;
    // The base version comes before the other parts and joins the level's id and version into one
    // path.
    withBase.insert(withBase.begin(), plain("baseVersionId", "/~level:abc/~version:3"));
    EXPECT_EQ(partsOf(byTarget["/kws/~level:*.create"]), common);
    EXPECT_EQ(partsOf(byTarget["/kws/~level:abc.update"]), withBase);
    EXPECT_EQ(partsOf(byTarget["/kws/~level:bad.update"]), common);
    EXPECT_EQ(byTarget["/kws/~level:*.create"].method, "POST");
}

TEST(CommunityRequests, CloudSavesAndGriefReportsSendTheirPartsInOrder) {
    CommunityRig rig;
    rig.context.settings.language = "de-CH";
    // This body is not JSON and reaches the callback as the plain string "stored", whereas the
    // default {} arrives as a table in the grief report's callback.
    rig.route("/kws/~identity:P7/~content:progress.put", 200, "stored");
    EXPECT_EQ(rig.call("Cantelo_PostCloudSave(cb, \"save\", \"{\\\"p\\\": 1}\")"), 1);
    EXPECT_EQ(rig.call("Cantelo_Grief_Post(cb, \"grief\", 0, \"/~level:x\", \"rude\")"), 1);
    ASSERT_TRUE(rig.settle(2));
    std::map<std::string, StubRequest> byTarget;
    for (const StubRequest& request : rig.stub.requests()) byTarget[request.target] = request;
    EXPECT_EQ(partsOf(byTarget["/kws/~identity:P7/~content:progress.put"]),
              (std::vector<std::string>{plain("mutable", "true"), plain("deleteLevel", "HARD"),
                                        plain("file", "{\"p\": 1}")}));
    // The language de-CH gives number 1, as the table in the next test also has it. An empty
    // consoleId is still sent as a part.
    EXPECT_EQ(partsOf(byTarget["/kws/~grief:*.post"]),
              (std::vector<std::string>{plain("reportLanguageId", "1"), plain("reporterCountryCode", "us"),
                                        plain("item", "/~level:x"), plain("reportReason", "rude"),
                                        plain("platformId", "1"), plain("consoleId", "")}));
    std::sort(rig.delivered.begin(), rig.delivered.end());
    EXPECT_EQ(rig.delivered, (std::vector<std::string>{"(\"grief\", {}, 0)", "(\"save\", \"stored\", 0)"}));
}

TEST(CommunityRequests, LanguageNumbersFollowTheSetting) {
    // Upper and lower case and both separators are accepted. A region can have its own number, as
    // pt_BR with 17 beside pt with 7; an empty or unknown setting gives 1.
    const std::pair<const char*, int> cases[] = {
        {"ja", 0},  {"en", 1},  {"en_US", 1}, {"EN-GB", 18}, {"pt_BR", 17},  {"pt", 7},  {"zh_Hant", 10},
        {"zh", 11}, {"nb", 15}, {"de-CH", 1}, {"", 1},       {"klingon", 1}, {"sv", 13},
    };
    for (auto [language, number] : cases) EXPECT_EQ(networkLanguageNumber(language), number) << language;
}

TEST(CommunityRequests, LevelDownloadsStoreThreeFilesOrReportOnceWithMinusOne) {
    testfiles::TempDir dir;
    FileAreas areas;
    areas.saveFolder = dir / "saves";
    CommunityRig rig;
    // Connects the downloads to real file writing in the temporary folder. The folder and areas
    // are declared before the rig, so they outlive the lambda that refers to them.
    rig.context.writeSaveFile = [&](std::string_view name, std::string_view bytes) {
        return writeSaveFileAtomic(areas, name, bytes);
    };
    for (const char* level : {"A", "B", "C"}) {
        const std::string base = "/kws/~level:" + std::string(level) + "/~version:2/~content:";
        rig.route(base + "level/data.get", 200, "LEVEL"s + level);
        // Just level B's sound fails, which gives a download with two good files and a bad one.
        rig.route(base + "sound/data.get", std::string(level) == "B" ? 500 : 200, "SOUND");
        rig.route(base + "image/data.get", 200, "IMAGE");
    }
    // The slash in the target does not create a subfolder: the files below are called myLevels_a
    // with three different endings.
    EXPECT_EQ(rig.call("Cantelo_SaveLevelAndAssetsToDisk(cb, \"a\", 4.5, \"A\", 2, \"myLevels/a\")"), 1);
    EXPECT_EQ(rig.call("Cantelo_SaveLevelAndAssetsToDisk(cb, \"b\", 0, \"B\", 2, \"b\")"), 1);
    // A drive-rooted target would leave the save folder: nothing is written, the download fails once.
    EXPECT_EQ(rig.call("Cantelo_SaveLevelAndAssetsToDisk(cb, \"c\", 0, \"C\", 2, \"C:/evil\")"), 1);
    // The third download is listed in the script's table under -3. Negative keys keep downloads
    // apart from single requests, whose ids count up from 1.
    EXPECT_EQ(onlineRequestTable(&rig.script.machine)->get(gmVariable::makeInt(-3)).isTable(), true);
    // A float tag counts as 0 here: purging 4 leaves the first download alone.
    rig.script.run("Cantelo_Purge(4);");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rig.settle(9));
    // settle() stops as soon as nothing is pending. The extra rounds give a repeated callback the
    // chance to appear in the list below.
    for (int i = 0; i < 10; ++i) pumpOnlineResponses(rig.context, &rig.script.machine);
    testing::internal::GetCapturedStderr();
    std::sort(rig.delivered.begin(), rig.delivered.end());
    // A size counts what was stored: "LEVELA" gives 6, while a failed transfer or a refused write
    // gives 0. One missing file is enough for -1.
    EXPECT_EQ(rig.delivered,
              (std::vector<std::string>{"(\"a\", {audioSize=5,levelSize=6,screenshotSize=5}, 0)",
                                        "(\"b\", {audioSize=0,levelSize=6,screenshotSize=5}, -1)",
                                        "(\"c\", {audioSize=0,levelSize=0,screenshotSize=0}, -1)"}));
    EXPECT_EQ(testfiles::readBytes(areas.saveFolder + "/myLevels_a.json.z"), "LEVELA");
    EXPECT_EQ(testfiles::readBytes(areas.saveFolder + "/myLevels_a.jef"), "SOUND");
    EXPECT_EQ(testfiles::readBytes(areas.saveFolder + "/myLevels_a.png"), "IMAGE");
    // A failed download is not rolled back: B's level stays on disk although its sound never came.
    EXPECT_EQ(testfiles::readBytes(areas.saveFolder + "/b.json.z"), "LEVELB");
    EXPECT_FALSE(testfiles::exists(areas.saveFolder + "/b.jef"));
    for (const StubRequest& request : rig.stub.requests())
        EXPECT_EQ(*request.header("X-KWS-Identity-SessionId"), "S1") << request.target;
    EXPECT_TRUE(rig.context.levelDownloads.empty());

    // A client that takes no part sends nothing, records no download and never calls back.
    rig.context.onlineClient->shutdown();
    // After shutdown the client still exists but takes no requests, so the refusal comes from
    // submitting and not from a missing client.
    EXPECT_EQ(rig.call("Cantelo_SaveLevelAndAssetsToDisk(cb, \"d\", 0, \"A\", 2, \"d\")"), 0);
    EXPECT_TRUE(rig.context.levelDownloads.empty());
    EXPECT_TRUE(rig.context.pendingOnlineRequests.empty());
    // The next download would have had the key -4. It must be absent from the script's table as
    // well as from the context.
    EXPECT_TRUE(onlineRequestTable(&rig.script.machine)->get(gmVariable::makeInt(-4)).isNull());
}

}  // namespace
