/*
 * Checks the helpers that build online requests, submit them and hand their results back to
 * script. Text and path helpers are compared with tables of expected strings, and those that read
 * script arguments run inside a native called by a real script thread. Submission is followed
 * through a live client and a stub server: one request id keys both the spec in the context and
 * the callback entry in the machine's request table. The last test takes such entries out again
 * through callOnlineScriptCallback, with a recorder in place of the script caller.
 */
#include "online/requests.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "script/function_object.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/table.h"
#include "script/thread.h"
#include "support/http_stub.h"

namespace {

using namespace std::string_literals;

TEST(OnlineRequests, TextHelpersEncodeJoinAndTrim) {
    // Encoding works byte by byte with uppercase hex: the two UTF-8 bytes of one accented letter
    // give "%C3%A9", a space gives %20 and not a plus, and a NUL does not end the text.
    const std::pair<std::string, std::string> encoded[] = {
        {"Az09*-._", "Az09*-._"}, {" ~/:", "%20%7E%2F%3A"}, {"\xc3\xa9", "%C3%A9"},
        {"a\0b"s, "a%00b"},       {"+&=", "%2B%26%3D"},
    };
    for (const auto& [in, out] : encoded) EXPECT_EQ(urlEncodeForm(in), out) << in;

    // Leading slashes go and one trailing slash is ensured, but a folder with no name left stays
    // empty, so it cannot add a stray slash to a path.
    const std::pair<const char*, const char*> folders[] = {
        {"//global/featured", "global/featured/"}, {"", ""}, {"a/", "a/"}, {"/", ""}};
    for (auto [in, out] : folders) EXPECT_EQ(folderPrefix(in), out) << in;

    // A leading ampersand is replaced by the question mark, and only the first one: "&&a=1" keeps
    // its second.
    const std::pair<const char*, const char*> queries[] = {{"", ""}, {"&&a=1", "?&a=1"}, {"a=1&b", "?a=1&b"}};
    for (auto [in, out] : queries) EXPECT_EQ(queryFromText(in), out) << in;

    OnlineSettings settings;
    settings.serverUrl = "https://s";
    EXPECT_EQ(onlineRequestUrl(settings, "/a.get"), "https://s/kws/a.get");
    EXPECT_EQ(onlineRequestUrl(settings, "a.get"), "https://s/kws/a.get");
    // Just one leading slash is dropped before "/kws/" is put in front, so the second stays in the
    // URL.
    EXPECT_EQ(onlineRequestUrl(settings, "//a.get"), "https://s/kws//a.get");

    online::Request post = newPostRequest(settings, "x.post", "a\0b"s, "text/plain");
    EXPECT_TRUE(post.post);
    EXPECT_EQ(post.url, "https://s/kws/x.post");
    EXPECT_EQ(post.body, "a\0b"s);
    online::Request get = newGetRequest(settings, "x.get");
    // A new GET starts with no session, tag, body or content type; whatever a request needs of
    // these has to be set later.
    EXPECT_FALSE(get.post || get.useSession || get.tag || !get.body.empty() || !get.contentType.empty());
}

// The left numbers are libcurl result codes. Name lookup (6) and timeout (28) have codes of their
// own, the four TLS and certificate ones share -16, and the remaining four, unlike each other, all
// give -11.
TEST(OnlineRequests, TransportResultsMapToTheGameCodes) {
    const std::pair<int, int> cases[] = {{6, -19},  {28, -14}, {35, -16}, {58, -16}, {60, -16},
                                         {77, -16}, {7, -11},  {1, -11},  {23, -11}, {63, -11}};
    for (auto [curl, code] : cases) {
        online::Response response;
        response.transportError = curl;
        EXPECT_EQ(onlineErrorFromTransport(response), code) << curl;
    }
}

std::string deflate(const std::string& text) {
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              uLong(text.size()), 9);
    out.resize(size);
    return out;
}

// The limit is inclusive: kOnlineInflateLimit bytes come back whole and one more fails. The two
// helpers report failure differently, uncompressZlibString with nullopt and uncompressBodyIfZlib
// with an empty string.
TEST(OnlineRequests, InflatesUpToTheAreaAndNotAByteMore) {
    const std::string atCap(kOnlineInflateLimit, 'z');
    const std::string overCap(kOnlineInflateLimit + 1, 'z');
    // The body helper leaves text such as "{\"a\":1}" alone, so the test first makes sure that its
    // own streams begin with the zlib byte 'x'.
    ASSERT_EQ(deflate(atCap)[0], 'x');
    EXPECT_EQ(uncompressZlibString(deflate(atCap)), atCap);
    EXPECT_EQ(uncompressZlibString(deflate(overCap)), std::nullopt);
    EXPECT_EQ(uncompressBodyIfZlib(deflate(overCap)), "");

    std::string damaged = deflate("some text to squeeze, some text to squeeze");
    // XOR with a nonzero mask is sure to change the byte, and the middle lies in the compressed
    // data, past the two header bytes and before the checksum at the end.
    damaged[damaged.size() / 2] ^= 0x55;
    EXPECT_EQ(uncompressBodyIfZlib(damaged), "");
    EXPECT_EQ(uncompressBodyIfZlib(deflate("hello")), "hello");
    // A lone 'x' is too short to be a zlib stream and comes back as it is.
    EXPECT_EQ(uncompressBodyIfZlib("x"), "x");
    EXPECT_EQ(uncompressBodyIfZlib("{\"a\":1}"), "{\"a\":1}");
    EXPECT_EQ(uncompressBodyIfZlib(""), "");
    // Five bytes hold the header and only the start of the data; a cut stream gives nullopt, not
    // the part that could be read.
    EXPECT_EQ(uncompressZlibString(deflate("hello").substr(0, 5)), std::nullopt);
}

// A machine with one native, probe(...), that hands its calling thread to the test.
struct Probe {
    gmMachine machine;
    // Replaced by each run. The tests' lambdas capture locals by reference, so a script may call
    // probe only while those locals live.
    std::function<void(gmThread*)> body;

    Probe() {
        // The user data is this object's address, so a Probe must not be copied or moved once
        // built.
        gmFunctionEntry row{"probe", call, this};
        machine.registerLibrary(&row, 1);
    }
    static int call(gmThread* thread) {
        static_cast<Probe*>(const_cast<void*>(thread->getFunctionObject()->getUserData()))->body(thread);
        // No result is pushed here. The 1 or 0 that a script reads from probe(...) comes from
        // submitOnlineRequest, called in the body.
        return GM_OK;
    }
    void run(const std::string& script, std::function<void(gmThread*)> onCall) {
        body = std::move(onCall);
        // ASSERT_EQ needs a void function and leaves only run, so a test goes on after a script
        // error.
        ASSERT_EQ(machine.executeString(script.c_str(), nullptr, true, "probe.gm"), 0) << script;
    }
    gmVariable global(const char* name) { return machine.getGlobals()->getByString(&machine, name); }
};

TEST(OnlineRequests, ScriptValuesBecomeTextAndPaths) {
    Probe probe;
    OnlineContext context;
    context.session.onlineIdentityId = "me";
    std::vector<std::string> texts;
    // Index 5 lies past the five arguments and reads as empty text, just like the null. The float
    // 2.5 has two forms: "2.5" as an argument, "2.500000" through scriptValueToText. identityOrOwn
    // falls back to the session's "me" for the null.
    probe.run("probe(\"s\", 7, 2.5, null, 1.0e20);", [&](gmThread* t) {
        for (int i = 0; i < 6; ++i) texts.push_back(scriptArgToText(t, i));
        texts.push_back(scriptValueToText(t->paramVar(2)));
        texts.push_back(identityOrOwn(context, t, 0));
        texts.push_back(identityOrOwn(context, t, 3));
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"s", "7", "2.5", "", "1e+20", "", "2.500000", "s", "me"}));

    std::vector<std::string> paths;
    // The first three arguments are the callback, context value and tag, so path parts start at
    // the fourth. Targets after ~follow:, ~queued: and ~rating: are encoded whole: "/~identity:L1"
    // becomes "%2F%7Eidentity%3AL1".
    probe.run("probe(null, null, 0, \"L1\", \"V2\");", [&](gmThread* t) {
        paths.push_back(levelContentPath(t, "image"));
        paths.push_back(followPath(context, t, ".put"));
        paths.push_back(queuedPath(context, t, ".delete"));
        paths.push_back(ratingPath(context, t, ".get"));
    });
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "~level:L1/~version:V2/~content:image/data.get",
                         "~identity:me/~follow:%2F%7Eidentity%3AL1.put",
                         "~identity:me/~queued:%2F%7Elevel%3AL1.delete",
                         "L1/~rating:%2F%7Eidentity%3Ame.get",
                     }));
}

TEST(OnlineRequests, SubmissionRecordsTheSpecAndTheCallbackOrNothing) {
    testsupport::HttpStub stub;
    Probe probe;
    OnlineContext context;
    context.settings.serverUrl = stub.url("");
    context.session.onlineSessionGeneration = 5;
    context.onlineClient = std::make_unique<online::Client>();
    context.onlineClient->setSessionId("S");
    // Held replies keep the requests unfinished until the cancels below have been made.
    stub.hold();

    struct Case {
        const char* call;
        OnlineResultKind kind;
        std::int32_t tag;
        bool session;
    };
    // Tags are cut toward zero, 2.9 to 2 and -3.9 to -3. A missing tag, or one given as a string,
    // counts as 0.
    const Case cases[] = {
        {"probe(cb, \"ctx\")", OnlineResultKind::Json, 0, true},
        {"probe(cb, \"ctx\", 2.9)", OnlineResultKind::Text, 2, true},
        {"probe(cb, \"ctx\", -3.9)", OnlineResultKind::Json, -3, true},
        {"probe(cb, \"ctx\", 41)", OnlineResultKind::Image, 41, false},
        {"probe(cb, \"ctx\", \"7\")", OnlineResultKind::Json, 0, true},
    };
    // Ids start at 1 and rise by one per accepted request, which leaves 0 free to mean refused.
    int expectedId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        probe.run("global cb = function(a, b) {}; global r = " + std::string(c.call) + ";", [&](gmThread* t) {
            OnlineRequestSpec spec;
            spec.resultKind = c.kind;
            submitOnlineRequest(context, t, newGetRequest(context.settings, "/a.get"), std::move(spec));
        });
        ++expectedId;
        EXPECT_EQ(probe.global("r").getInt(), 1);
        ASSERT_EQ(context.pendingOnlineRequests.count(expectedId), 1u);
        const OnlineRequestSpec& spec = context.pendingOnlineRequests[expectedId];
        EXPECT_EQ(spec.traceName, stub.url("/kws/a.get"));
        EXPECT_EQ(spec.sessionGeneration, 5);
        gmTableObject* entry = onlineRequestTable(&probe.machine)->get(expectedId).getTableObject();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->get(0).getFunctionObject(), probe.global("cb").getFunctionObject());
        EXPECT_EQ(entry->get(1).getStringObject()->getString(), std::string("ctx"));
    }
    // The tags travel with the requests: cancelling them finds the second, third and fourth.
    ASSERT_TRUE(stub.waitForHeld(4));
    for (std::int32_t tag : {2, -3, 41}) context.onlineClient->cancel(tag);
    stub.release();
    std::vector<std::int32_t> cancelled;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Results are taken from the client directly and not through the pump, so the pending specs
    // stay for the size check at the end. The deadline keeps a lost result from hanging the test.
    for (std::size_t taken = 0; taken < std::size(cases) && std::chrono::steady_clock::now() < deadline;) {
        online::Response response;
        if (!context.onlineClient->takeResult(response)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ++taken;
        if (response.cancelled) cancelled.push_back(response.requestId);
    }
    std::sort(cancelled.begin(), cancelled.end());
    EXPECT_EQ(cancelled, (std::vector<std::int32_t>{2, 3, 4}));
    std::size_t withSession = 0;
    for (const auto& r : stub.requests()) withSession += r.header("X-KWS-Identity-SessionId") != nullptr;
    // Cancelled requests count as well, since they had reached the stub. The session header is on
    // all but one; the image row is the one meant to go without.
    EXPECT_EQ(stub.requestCount(), std::size(cases));
    EXPECT_EQ(withSession, std::size(cases) - 1);

    const std::int32_t internal =
        submitInternalRequest(context, newGetRequest(context.settings, "hello"), {});
    EXPECT_EQ(internal, expectedId + 1);
    EXPECT_EQ(context.pendingOnlineRequests[internal].resultKind, OnlineResultKind::Internal);

    // A client that is stopping takes nothing, and nothing is recorded.
    context.onlineClient->shutdown();
    probe.run("global r = probe(cb, 1, 2);", [&](gmThread* t) {
        submitOnlineRequest(context, t, newGetRequest(context.settings, "b.get"), {});
    });
    // Refusal shows as 0 to the script and as id 0 from submitInternalRequest. The pending map
    // keeps its 5 + 1 entries, and the id that would have come next has no callback entry.
    EXPECT_EQ(probe.global("r").getInt(), 0);
    EXPECT_EQ(context.pendingOnlineRequests.size(), std::size(cases) + 1);
    EXPECT_TRUE(onlineRequestTable(&probe.machine)->get(internal + 1).isNull());
    EXPECT_EQ(submitInternalRequest(context, newGetRequest(context.settings, "hello"), {}), 0);
}

TEST(OnlineRequests, ACallbackRunsOnceWithItsContextFirst) {
    Probe probe;
    gmMachine* machine = &probe.machine;
    gmTableObject* table = onlineRequestTable(machine);
    EXPECT_EQ(onlineRequestTable(machine), table);
    // The script fills the same table through its global name: two proper entries, one whose first
    // slot is no function, and one that is not a table at all.
    ASSERT_EQ(machine->executeString("global cb = function(c, a, b, d) {}; global t = __qb_onlineRequests;"
                                     "t[4] = {cb, \"context\"}; t[5] = {\"not a function\"}; t[6] = 17;"
                                     "t[7] = {cb, \"x\"};",
                                     nullptr, true, "setup.gm"),
              0);
    gmFunctionObject* cb = probe.global("cb").getFunctionObject();

    // The shell's caller stands in as a recorder: what it was given, and the status the test chose.
    struct {
        gmFunctionObject* function = nullptr;
        std::vector<gmVariable> args;
        gmVariable runningEntry;
        int status = 3;
        int calls = 0;
    } record;
    OnlineContext context;
    context.callScript = [&](gmMachine* m, gmFunctionObject* function, const gmVariable& self,
                             const gmVariable* args, int count, gmVariable*) {
        EXPECT_TRUE(self.isNull());
        record.function = function;
        // The arguments are copied because the array belongs to the caller and need not outlive
        // the call.
        record.args.assign(args, args + count);
        // During the call the entry can be reached through this global, so it stays alive even
        // once the table has let it go; afterwards the global is null again.
        record.runningEntry = m->getGlobals()->getByString(m, "__qb_onlineCallback");
        ++record.calls;
        return record.status;
    };

    // Three values make four arguments: "context", 10, -11, 12.
    const gmVariable values[] = {gmVariable::makeInt(10), gmVariable::makeInt(-11), gmVariable::makeInt(12)};
    callOnlineScriptCallback(context, machine, 4, values, 3);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.function, cb);
    ASSERT_EQ(record.args.size(), 4u);
    EXPECT_EQ(record.args[0].getStringObject()->getString(), std::string("context"));
    EXPECT_EQ(record.args[1].getInt(), 10);
    EXPECT_EQ(record.args[3].getInt(), 12);
    EXPECT_TRUE(record.runningEntry.isTable());
    EXPECT_TRUE(machine->getGlobals()->getByString(machine, "__qb_onlineCallback").isNull());
    EXPECT_TRUE(table->get(4).isNull());

    // Gone after the first call; entries without a function go silently.
    for (int key : {4, 5, 6, 99}) callOnlineScriptCallback(context, machine, key, values, 1);
    EXPECT_EQ(record.calls, 1);
    EXPECT_TRUE(table->get(5).isNull());
    EXPECT_TRUE(table->get(6).isNull());

    // Status 4 is reported as an exception. The entry is still removed, so a failing callback is
    // not tried again, and with no values it receives its context alone.
    record.status = 4;
    testing::internal::CaptureStderr();
    callOnlineScriptCallback(context, machine, 7, values, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[online] script callback raised an exception\n");
    EXPECT_EQ(record.args.size(), 1u);
    EXPECT_TRUE(table->get(7).isNull());
}

}  // namespace
