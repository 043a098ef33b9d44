// The response pump: each result kind as a table of served replies against the values and codes its
// callback receives, failure lines, cancelled requests and three-part level downloads.
#include "online/pump.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "data/save_folder.h"
#include "online/online_api.h"
#include "online/requests.h"
#include "online_script.h"
#include "support/http_stub.h"
#include "support/test_files.h"

namespace {

using namespace std::string_literals;
using testsupport::StubRequest;
using testsupport::StubResponse;

StubResponse answer(int status, std::string body) {
    StubResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// The buffer starts at zlib's worst-case size for the input, compress2 overwrites size with the
// length it really used, and the resize cuts off the rest. The input length comes from the string,
// so text with a NUL inside goes in whole, as the "inflated\0cut" row needs.
std::string deflate(const std::string& text) {
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              uLong(text.size()), 9);
    out.resize(size);
    return out;
}

// A server answering /kws/<n>.get with the n-th served reply, and a context that submits the
// requests of a script and records what their callbacks receive.
struct PumpRig {
    // Held by the stub's handler while it reads replies. The tests fill replies before they submit
    // anything and leave it alone afterwards, so they write without the lock.
    std::mutex mutex;
    std::vector<StubResponse> replies;
    // Member order matters: the handler uses mutex and replies, so both are declared before the
    // stub and outlive it, while the context with its client is declared later and is destroyed
    // before the server it talks to.
    testsupport::HttpStub stub{[this](const StubRequest& request) {
        std::lock_guard lock(mutex);
        // Skipping five characters drops "/kws/" and stoul stops at the dot, so "/kws/12.get"
        // picks reply 12. An index past the end is answered with an empty 404.
        const std::size_t index = std::stoul(request.target.substr(5));
        return index < replies.size() ? replies[index] : answer(404, "");
    }};
    OnlineContext context;
    onlinetest::ScriptMachine script;
    std::vector<std::string> delivered;  // each callback call as "(context, values...)"

    // Joins a real client to the stub but puts a recorder in place of the script caller, so cb
    // only has to be a function and its body does not run. The handlers capture this, so a rig
    // must stay where it was built.
    PumpRig() {
        context.settings.serverUrl = stub.url("");
        context.session.onlineState = 7;
        context.onlineClient = std::make_unique<online::Client>();
        context.callScript = [this](gmMachine* machine, gmFunctionObject*, const gmVariable&,
                                    const gmVariable* args, int count, gmVariable*) {
            // The context value comes first: a call for request 5 with null and code 1 is stored
            // as "(5, null, 1)".
            std::string call = "(";
            for (int i = 0; i < count; ++i) call += (i ? ", " : "") + onlinetest::describe(machine, args[i]);
            delivered.push_back(call + ")");
            // Stands for a call that ended normally. With 4, callOnlineScriptCallback would print
            // its exception line and upset the checks on stderr.
            return 3;
        };
        registerOnlineApi(context, &script.machine);
        script.run("global cb = function() {};");
    }
    // Submits a GET of the reply's index with the kind; the context value is the index.
    void submit(int index, OnlineResultKind kind, int tag = 0) {
        // submitOnlineRequest takes the callback, context value and tag from the arguments of a
        // running script thread, so the request has to start inside a native call. Using one
        // number for both path and context value ties each recorded call to its reply.
        script.run("probe(cb, " + std::to_string(index) + ", " + std::to_string(tag) + ");",
                   [&](gmThread* thread) {
                       OnlineRequestSpec spec;
                       spec.resultKind = kind;
                       spec.textureKey = "online:key";
                       submitOnlineRequest(context, thread,
                                           newGetRequest(context.settings, std::to_string(index) + ".get"),
                                           std::move(spec));
                   });
    }
    // Waiting for at least count calls ends the wait even if too many arrive; the tests then
    // compare the exact contents.
    bool pumpUntilDelivered(std::size_t count) {
        return onlinetest::pumpUntil([this] { pumpOnlineResponses(context, &script.machine); },
                                     [&] { return delivered.size() >= count; });
    }
};

// All rows go out as one batch. In this table 200 and 201 deliver 0 or 1 depending on the body,
// while other statuses reach the callback as they are.
TEST(OnlinePump, EachResultKindDeliversItsValueAndCode) {
    const std::string png = "\x89PNG\r\n\x1a\n"s + "pixels";
    struct Case {
        OnlineResultKind kind;
        struct {
            int status;
            std::string body;
        } reply;
        // The values and code that follow the context value, or null for a row that must not reach
        // a callback.
        const char* delivered;
    };
    // Plain integers keep their low 32 bits: 4294967295 becomes -1, and 12345678901234 - 2874 *
    // 4294967296 leaves 1942892530. JsonWideInts still gives -1 for the first but hands the second
    // over as text. Json and Text deliver the body of a failed reply too; Document,
    // CompressedText, Image and PublishResult replace it with null. An empty body is fine for Json
    // but code 1 for JsonRequired and Document. PublishResult needs both a level and a version in
    // the id.
    const Case cases[] = {
        {OnlineResultKind::Json, {404, R"({"error": "missing"})"}, R"({error="missing"}, 404)"},
        {OnlineResultKind::Json, {200, ""}, "null, 0"},
        {OnlineResultKind::Json, {201, "[1, 2]"}, "{0=1,1=2}, 0"},
        {OnlineResultKind::Json, {200, "not json"}, "null, 0"},
        {OnlineResultKind::Json,
         {200, R"({"n": 4294967295, "w": 12345678901234})"},
         "{n=-1,w=1942892530}, 0"},
        {OnlineResultKind::JsonWideInts,
         {200, R"({"n": 4294967295, "w": 12345678901234})"},
         R"({n=-1,w="12345678901234"}, 0)"},
        {OnlineResultKind::JsonRequired, {200, ""}, "null, 1"},
        {OnlineResultKind::JsonRequired, {500, "{}"}, "{}, 500"},
        {OnlineResultKind::Text, {200, "before\0after"s}, R"("before", 0)"},
        {OnlineResultKind::Text, {503, "busy"}, R"("busy", 503)"},
        {OnlineResultKind::Document,
         {200, R"(<tableElement><element key="a" value="1"/></tableElement>)"},
         "{0={a=1}}, 0"},
        {OnlineResultKind::Document, {200, deflate(R"({"z": 1})")}, "{z=1}, 0"},
        {OnlineResultKind::Document, {200, "x broken"}, "null, 1"},
        {OnlineResultKind::Document, {200, ""}, "null, 1"},
        {OnlineResultKind::Document, {404, "{}"}, "null, 404"},
        {OnlineResultKind::CompressedText, {200, deflate("inflated\0cut"s)}, R"("inflated", 0)"},
        {OnlineResultKind::CompressedText, {200, "plain"}, R"("plain", 0)"},
        {OnlineResultKind::CompressedText, {200, "xx not zlib"}, R"("", 0)"},
        {OnlineResultKind::CompressedText, {404, "plain"}, "null, 404"},
        {OnlineResultKind::Image, {200, png}, "{key=\"online:key\"}, 0"},
        {OnlineResultKind::Image, {200, "not a picture"}, "null, 1"},
        {OnlineResultKind::Image, {404, png}, "null, 404"},
        {OnlineResultKind::PublishResult, {200, R"({"id": "~level:abc/~version:7"})"}, R"("abc", "7", 0)"},
        {OnlineResultKind::PublishResult, {201, R"({"id": "/~level:abc"})"}, "null, null, 1"},
        {OnlineResultKind::PublishResult, {200, R"({"id": "abc"})"}, "null, null, 1"},
        {OnlineResultKind::PublishResult, {200, R"({"id": 7})"}, "null, null, 1"},
        {OnlineResultKind::PublishResult, {409, R"({"id": "~level:abc/~version:7"})"}, "null, null, 409"},
        {OnlineResultKind::Internal, {200, "{}"}, nullptr},
    };
    PumpRig rig;
    // Pictures decode when they carry the signature; the table names the key it was made under.
    rig.context.newOnlineTextureTable = [](gmMachine* machine, const std::string& key,
                                           std::string_view bytes) {
        // Four leading bytes decide, so the made-up png body passes without holding picture data.
        // The null returned otherwise is what turns a 200 reply into null with code 1.
        if (!bytes.starts_with("\x89PNG")) return gmVariable();
        gmTableObject* table = machine->allocTableObject();
        table->setByString(machine, "key", gmVariable(machine->allocStringObject(key.c_str())));
        return gmVariable(table);
    };
    for (const Case& c : cases) rig.replies.push_back(answer(c.reply.status, c.reply.body));
    testing::internal::CaptureStderr();
    std::size_t expected = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        rig.submit(int(i), cases[i].kind);
        // A row without a callback adds nothing, or the wait below would stand on a call that
        // never comes.
        expected += cases[i].delivered != nullptr;
    }
    ASSERT_TRUE(rig.pumpUntilDelivered(expected));
    // No callback marks the arrival of the Internal reply, so these extra rounds give it a chance
    // to be taken and its pending entry dropped. A second call for a request could also surface
    // here, and the size check would catch it.
    for (int i = 0; i < 20; ++i) pumpOnlineResponses(rig.context, &rig.script.machine);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rig.context.pendingOnlineRequests.empty());

    // The client answers in its own order: match each call by its context value.
    ASSERT_EQ(rig.delivered.size(), expected);
    std::map<int, std::string> byIndex;
    for (const std::string& call : rig.delivered) {
        // In "(5, null, 1)" the comma is at 2, so the key is "5"; the rest starts at 4 and runs 12
        // - 2 - 3 = 7 characters, "null, 1", leaving out the closing parenthesis.
        const std::size_t comma = call.find(", ");
        byIndex[std::stoi(call.substr(1, comma - 1))] = call.substr(comma + 2, call.size() - comma - 3);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        if (!cases[i].delivered) {
            EXPECT_EQ(byIndex.count(int(i)), 0u);
            continue;
        }
        // A lost call makes operator[] add an empty string, which no row expects.
        EXPECT_EQ(byIndex[int(i)], cases[i].delivered);
        // Every failure says so once, successes stay silent without the trace.
        const std::string line = "[online] " + rig.stub.url("/kws/" + std::to_string(i) + ".get") + " -> " +
                                 std::to_string(cases[i].reply.status) + "\n";
        // The HTTP status alone decides: "x broken" under 200 delivers code 1 yet prints nothing,
        // while the 404 in the first row delivers its table and prints a line.
        const bool failed = cases[i].reply.status != 200 && cases[i].reply.status != 201;
        EXPECT_EQ(err.find(line) != std::string::npos, failed) << err;
    }
}

// Both halves deliver code 1 without a reply's content. What separates them is stderr: silent for
// a cancelled request, one line for a failed connection.
TEST(OnlinePump, CancelledAndFailedTransfersReportOneWithoutOrWithALine) {
    PumpRig rig;
    rig.replies = {answer(200, "{}"), answer(200, "text"), answer(200, "{}")};
    // Holding replies before the first submit keeps a request from finishing ahead of the purge.
    rig.stub.hold();
    rig.submit(0, OnlineResultKind::Json, 7);
    rig.submit(1, OnlineResultKind::Text, 7);
    rig.submit(2, OnlineResultKind::Json, 8);
    // With all three waiting at the stub, the purge hits running transfers and not requests still
    // on their way out.
    ASSERT_TRUE(rig.stub.waitForHeld(3));
    // 7.9 is cut to tag 7, which cancels requests 0 and 1; request 2 has tag 8 and still gets its
    // {} and 0.
    rig.script.run("Cantelo_Purge(7.9);");
    rig.stub.release();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rig.pumpUntilDelivered(3));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Completion order is open. Sorting the text is enough because each call starts with a
    // different one-digit context value.
    std::sort(rig.delivered.begin(), rig.delivered.end());
    EXPECT_EQ(rig.delivered, (std::vector<std::string>{"(0, null, 1)", "(1, \"\", 1)", "(2, {}, 0)"}));

    // A refused connection: status 0, error 1 and libcurl's words for it.
    rig.context.settings.serverUrl = "http://127.0.0.1:1";
    rig.delivered.clear();
    testing::internal::CaptureStderr();
    rig.submit(5, OnlineResultKind::Json);
    ASSERT_TRUE(rig.pumpUntilDelivered(1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[online] http://127.0.0.1:1/kws/5.get -> 0 (Couldn't connect to server)\n");
    EXPECT_EQ(rig.delivered, (std::vector<std::string>{"(5, null, 1)"}));
}

// Three requests share one callback entry. The callback receives the stored sizes and a single
// code, 0 when all parts were stored and -1 otherwise. Parts 0, 1 and 2 are the level, sound and
// picture, which end up as .json.z, .jef and .png.
TEST(OnlinePump, ALevelDownloadStoresItsPartsAndReportsOnce) {
    testfiles::TempDir dir;
    FileAreas areas;
    areas.saveFolder = dir / "saves";
    struct Case {
        const char* name;
        const char* target;
        int soundStatus;
        const char* delivered;
        bool stored;
    };
    const Case cases[] = {
        {"complete", "lvl", 200, "{audioSize=5,levelSize=5,screenshotSize=5}, 0", true},
        {"failed sound", "lvl2", 500, "{audioSize=0,levelSize=5,screenshotSize=5}, -1", true},
        // Folders in the name are flattened into the save folder, never left for its parent.
        {"folders in the name", "../lvl3", 200, "{audioSize=5,levelSize=5,screenshotSize=5}, 0", true},
        {"no save folder", "lvl4", 200, "{audioSize=0,levelSize=0,screenshotSize=0}, -1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PumpRig rig;
        // A plain file where the save folder should be: every write fails.
        areas.saveFolder = dir / (c.stored ? "saves" : "blocked");
        if (!c.stored) testfiles::writeBytes(areas.saveFolder, "");
        rig.replies = {answer(200, "LEVEL"), answer(c.soundStatus, "SOUND"), answer(200, "IMAGE")};
        // areas is captured by reference, so writes go to the folder chosen for the current row.
        rig.context.writeSaveFile = [&](std::string_view name, std::string_view bytes) {
            return writeSaveFileAtomic(areas, name, bytes);
        };
        // What starting a download records: the entry under the negated id and one spec per part.
        const std::int32_t downloadId = rig.context.nextLevelDownloadId++;
        rig.context.levelDownloads[downloadId].targetPath = c.target;
        gmMachine* machine = &rig.script.machine;
        gmTableObject* entry = machine->allocTableObject();
        // Slot 0 holds the function and slot 1 the context value, the same layout
        // submitOnlineRequest records. The negated key keeps a download apart from single
        // requests, whose ids count up from 1.
        entry->set(machine, 0, rig.script.global("cb"));
        entry->set(machine, 1, gmVariable(machine->allocStringObject("download")));
        onlineRequestTable(machine)->set(machine, -downloadId, gmVariable(entry));
        for (int part = 0; part < 3; ++part) {
            OnlineRequestSpec spec;
            spec.resultKind = OnlineResultKind::DownloadPart;
            spec.downloadId = downloadId;
            spec.partIndex = part;
            online::Request request = newGetRequest(rig.context.settings, std::to_string(part) + ".get");
            // These requests go straight to the client, so they get no callback entry of their
            // own. The spec is filed under the id that submit returns; a quick reply does no harm,
            // as pumping starts after the loop.
            rig.context.pendingOnlineRequests[rig.context.onlineClient->submit(std::move(request))] =
                std::move(spec);
        }
        testing::internal::CaptureStderr();
        ASSERT_TRUE(rig.pumpUntilDelivered(1));
        for (int i = 0; i < 10; ++i) pumpOnlineResponses(rig.context, machine);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rig.delivered,
                  (std::vector<std::string>{"(\"download\", " + std::string(c.delivered) + ")"}));
        EXPECT_TRUE(rig.context.levelDownloads.empty());
        if (c.stored) {
            // Joined unchanged, "../lvl3" would name a file beside the save folder, which is the
            // place the lvl3.json.z check below looks at.
            const std::string stem = areas.saveFolder + "/" + sanitizeSaveFileName(c.target);
            EXPECT_EQ(testfiles::readBytes(stem + ".json.z"), "LEVEL");
            EXPECT_EQ(testfiles::readBytes(stem + ".png"), "IMAGE");
            // A sound reply of 500 leaves no file although it had a body, and the other two parts
            // stay on disk despite the code -1.
            EXPECT_EQ(testfiles::exists(stem + ".jef"), c.soundStatus == 200);
        }
        EXPECT_FALSE(testfiles::exists(dir / "lvl3.json.z"));
        // The parts carry no trace name: a failed one prints an empty one.
        EXPECT_EQ(err, c.soundStatus == 500 ? "[online]  -> 500\n" : "");
    }
}

// In state 4 a single pump asks the script function and settles the state, with no request
// involved. A refusal leads to state 5 and leaves the last error at 0.
TEST(OnlinePump, TheEulaGateFollowsTheTruthRule) {
    struct Case {
        const char* function;  // null: SAVEDATAHELPER_HasAcceptedEula undefined
        bool accepted;
    };
    // An undefined function counts as acceptance. -0.5 is true, so numbers are not cut to integers
    // first, and a function that fails on a null index counts as refusal. The last row shows that
    // the version is passed in.
    const Case cases[] = {
        {nullptr, true},
        {"function(v) { return 1; }", true},
        {"function(v) { return -0.5; }", true},
        {"function(v) { return \"yes\"; }", true},
        {"function(v) { return 0; }", false},
        {"function(v) { return 0.0; }", false},
        {"function(v) { return null; }", false},
        {"function(v) { local t = null; return t.x; }", false},
        {"function(v) { return v == \"V1\"; }", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function ? c.function : "undefined");
        PumpRig rig;
        // The rig's recorder never runs the function, so this test needs the caller that does.
        rig.context.callScript = onlinetest::callScript;
        rig.context.session.onlineState = 4;
        rig.context.session.onlineEulaVersion = "V1";
        rig.context.session.onlineAuthorized = false;
        if (c.function)
            rig.script.run(std::string("global SAVEDATAHELPER_HasAcceptedEula = ") + c.function + ";");
        testing::internal::CaptureStderr();
        pumpOnlineResponses(rig.context, &rig.script.machine);
        const std::string err = testing::internal::GetCapturedStderr();
        // Accepted for an account the server did not authorize: the session ends with -12.
        EXPECT_EQ(rig.context.session.onlineState, c.accepted ? 0 : 5);
        EXPECT_EQ(rig.context.session.onlineLastError, c.accepted ? -12 : 0);
        EXPECT_EQ(err, c.accepted ? "[online] offline (error -12)\n" : "");
    }
}

}  // namespace
