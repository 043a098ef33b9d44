/*
 * Runs an HTTP client against a stub server inside the test process and checks both ends: the
 * response the client hands back and the request the stub recorded. A test submits requests, keeps
 * the returned ids, and polls through collect, which stores responses by id because parallel
 * transfers may finish in another order. Where timing matters, the order is hold, submit,
 * waitForHeld, act, release. Holding first keeps the workers busy, and waiting for the held
 * requests shows that the transfers have begun before a test cancels them or shuts the client
 * down.
 */
#include "online/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/http_stub.h"

namespace {

using testsupport::HttpStub;
using testsupport::StubRequest;
using testsupport::StubResponse;

// The tests talk to 127.0.0.1 only, never through a proxy of the environment.
struct NoProxy {
    // Works from the constructor so that a namespace-scope object can run it during static
    // initialisation, before a test body creates a client. Both spellings of the names are cleared
    // because programs differ in which one they read.
    NoProxy() {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            ::unsetenv(name);
    }
};
const NoProxy kNoProxy;

// Builds a plain GET. The tag is the number that cancel() matches later, so tests that cancel by
// tag pass one and the others leave it at 0.
online::Request get(const std::string& url, std::int32_t tag = 0) {
    online::Request request;
    request.url = url;
    request.tag = tag;
    return request;
}

// The responses of `count` requests by id; fails the test when they do not come.
std::map<std::int32_t, online::Response> collect(online::Client& client, std::size_t count) {
    std::map<std::int32_t, online::Response> responses;
    // A steady clock keeps the 30 second limit independent of changes to the system time. The
    // limit turns a lost response into a failed test instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (responses.size() < count && std::chrono::steady_clock::now() < deadline) {
        online::Response response;
        if (client.takeResult(response)) {
            // std::move is only a cast here, so requestId is still intact when it is used as the
            // key. A second response with the same id would overwrite the first and leave the
            // count short, which the check below reports.
            responses[response.requestId] = std::move(response);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // An EXPECT, because the ASSERT macros need a function returning void. After a failure the
    // callers go on, and indexing the map with a missing id gives them a default response.
    EXPECT_EQ(responses.size(), count);
    return responses;
}

std::vector<std::string> headerNames(const StubRequest& request) {
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) names.push_back(name);
    return names;
}

TEST(OnlineClient, SendsTheFixedHeaderLinesInOrderAndTheSessionOnlyWhereAsked) {
    HttpStub stub;
    online::Client client;
    struct Case {
        bool useSession;
        const char* session;
        bool expectHeader;
    };
    // The session header needs both conditions: the request asks for it and the id is not empty.
    // The first two rows each lack one of them.
    const Case cases[] = {{true, "", false}, {false, "S1", false}, {true, "S1", true}};
    for (const Case& c : cases) {
        client.setSessionId(c.session);
        online::Request request = get(stub.url("/kws/x.get"));
        request.useSession = c.useSession;
        request.contentType = "text/plain";
        request.headers = {"X-One: 1", "X-Two: 2"};
        const std::int32_t id = client.submit(std::move(request));
        // Waiting for the response inside the loop makes the requests reach the stub in table
        // order, so that seen[i] below belongs to cases[i].
        auto responses = collect(client, 1);
        EXPECT_EQ(responses[id].httpStatus, 200);
        EXPECT_EQ(responses[id].body, "ok");
    }
    const std::vector<StubRequest> seen = stub.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        const StubRequest& r = seen[i];
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/kws/x.get");
        ASSERT_NE(r.header("User-Agent"), nullptr);
        EXPECT_EQ(*r.header("User-Agent"), "ZolApplication libnetq/4.9.1-000 (Tarnos)");
        EXPECT_EQ(*r.header("Accept-Encoding"), "identity");
        EXPECT_EQ(r.header("Expect"), nullptr);
        // The expected order is the client's own lines, then the session line if there is one,
        // then the request's extra headers in the order given.
        std::vector<std::string> own = {"Accept-Encoding", "Content-Type"};
        if (cases[i].expectHeader) own.push_back("X-KWS-Identity-SessionId");
        own.insert(own.end(), {"X-One", "X-Two"});
        std::vector<std::string> names = headerNames(r);
        // These three names are taken out before the comparison, so their position is not part of
        // what this test fixes.
        std::erase_if(names,
                      [](const std::string& n) { return n == "Host" || n == "User-Agent" || n == "Accept"; });
        EXPECT_EQ(names, own);
        if (cases[i].expectHeader) {
            EXPECT_EQ(*r.header("X-KWS-Identity-SessionId"), "S1");
        }
    }
}

TEST(OnlineClient, PostBodiesTravelWholeAtTheirExactLength) {
    HttpStub stub([](const StubRequest& r) { return StubResponse{201, r.body, {}, false}; });
    online::Client client;
    using namespace std::string_literals;
    // The s suffix keeps the bytes behind an embedded zero: the first body is 6 bytes long, while
    // a plain C string would end after the a. The others cover an empty body and a large one made
    // of zeros alone.
    for (const std::string& body : {"a\0b\0\0c"s, ""s, std::string(300000, '\0')}) {
        online::Request request = get(stub.url("/post"));
        request.post = true;
        request.body = body;
        request.contentType = "application/octet-stream";
        const std::int32_t id = client.submit(std::move(request));
        auto responses = collect(client, 1);
        EXPECT_EQ(responses[id].httpStatus, 201);
        EXPECT_EQ(responses[id].body, body);
    }
    for (const StubRequest& r : stub.requests()) {
        EXPECT_EQ(r.method, "POST");
        // Holds for the 300000-byte body too, a size at which an HTTP library may otherwise ask
        // for a 100-continue before sending.
        EXPECT_EQ(r.header("Expect"), nullptr);
        EXPECT_EQ(*r.header("Content-Length"), std::to_string(r.body.size()));
    }
}

TEST(OnlineClient, FourWorkersRunAtOnceAndTheFifthWaitsForOne) {
    HttpStub stub;
    online::Client client;
    stub.hold();
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(client.submit(get(stub.url("/n" + std::to_string(i)))));
    // Ids start at 1 and rise by one in the order of submission. 0 stays free to mean a refused
    // request, as the shutdown test shows.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    ASSERT_TRUE(stub.waitForHeld(4));
    // Four held requests alone do not prove a limit, as a fifth might just be late. The pause
    // gives it time to arrive before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(stub.requestCount(), 4u);
    stub.release();
    auto responses = collect(client, 5);
    for (std::int32_t id : ids) EXPECT_EQ(responses[id].httpStatus, 200);
    EXPECT_EQ(stub.requestCount(), 5u);
}

TEST(OnlineClient, CancelWhileQueuedSendsNothingAndDuringATransferKeepsTheResponse) {
    HttpStub stub;
    online::Client client;
    stub.hold();
    std::vector<std::int32_t> running;
    // The first request gets tag 7 and the other three tag 1, so cancel(7) has one running
    // transfer to hit and three to leave alone.
    for (int i = 0; i < 4; ++i) running.push_back(client.submit(get(stub.url("/run"), i == 0 ? 7 : 1)));
    ASSERT_TRUE(stub.waitForHeld(4));
    // With the four workers held, this request has to stay in the queue until release(), which
    // makes the cancel below hit it before it is sent.
    const std::int32_t queued = client.submit(get(stub.url("/queued"), 7));
    client.cancel(7);
    stub.release();
    // Cancelled requests still produce a response, so five are expected although four were sent.
    auto responses = collect(client, 5);

    const online::Response& q = responses[queued];
    EXPECT_TRUE(q.cancelled);
    EXPECT_EQ(q.httpStatus, 0);
    EXPECT_EQ(q.transportError, 0);
    EXPECT_EQ(q.body, "");
    const online::Response& during = responses[running[0]];
    EXPECT_TRUE(during.cancelled);
    // Cancelling a running transfer marks its response but does not abort it: the stub answers
    // after release() and the result arrives complete.
    EXPECT_EQ(during.httpStatus, 200);
    EXPECT_EQ(during.body, "ok");
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(responses[running[i]].cancelled);
    for (const StubRequest& r : stub.requests()) EXPECT_EQ(r.target, "/run");
    EXPECT_EQ(stub.requestCount(), 4u);

    // Session requests are cancelled together, whatever their tag.
    stub.hold();
    online::Request withSession = get(stub.url("/run"), 3);
    // The two requests share tag 3 and differ in useSession. No session id is set in this test, so
    // the flag on the request decides, not a header that was sent.
    withSession.useSession = true;
    const std::int32_t a = client.submit(std::move(withSession));
    const std::int32_t b = client.submit(get(stub.url("/run"), 3));
    ASSERT_TRUE(stub.waitForHeld(2));
    client.cancelSessionRequests();
    stub.release();
    auto more = collect(client, 2);
    EXPECT_TRUE(more[a].cancelled);
    EXPECT_FALSE(more[b].cancelled);
}

TEST(OnlineClient, StoppingRefusesRequestsAndAbortsRunningTransfers) {
    HttpStub stub;
    online::ClientOptions options;
    // Longer than the 15 second bound below, so a shutdown that merely waited for the time-out
    // would take about 20 seconds and fail the test.
    options.totalTimeoutMs = 20000;
    online::Client client(options);
    stub.hold();
    const std::int32_t held = client.submit(get(stub.url("/held")));
    ASSERT_TRUE(stub.waitForHeld(1));
    const auto start = std::chrono::steady_clock::now();
    client.shutdown();
    // Aborted by the client, not ended by the transfer's time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(client.submit(get(stub.url("/late"))), 0);
    online::Response response;
    // Taken without polling: the aborted transfer's response must be in place when shutdown()
    // returns, and it can still be fetched afterwards.
    ASSERT_TRUE(client.takeResult(response));
    EXPECT_EQ(response.requestId, held);
    EXPECT_EQ(response.transportError, 42);
    EXPECT_EQ(response.httpStatus, 0);
    stub.release();
}

TEST(OnlineClient, BodiesPastTheCapFail) {
    HttpStub stub([](const StubRequest& r) {
        StubResponse response;
        // One byte over the cap or exactly at it. The cap is inclusive, so 1000 bytes pass and
        // 1001 fail.
        response.body.assign(r.target.find("over") != std::string::npos ? 1001 : 1000, 'b');
        response.chunked = r.target.find("chunked") != std::string::npos;
        return response;
    });
    online::ClientOptions options;
    options.maxBodyBytes = 1000;
    online::Client client(options);
    struct Case {
        const char* path;
        int status;
        int transportError;
    };
    // A chunked body does not state its total length in advance, and its overflow is expected
    // under another error number than the unchunked one. Both failures report status 0 and no
    // partial body.
    const Case cases[] = {
        {"/at", 200, 0}, {"/over", 0, 63}, {"/chunked-at", 200, 0}, {"/chunked-over", 0, 23}};
    for (const Case& c : cases) {
        const std::int32_t id = client.submit(get(stub.url(c.path)));
        auto responses = collect(client, 1);
        EXPECT_EQ(responses[id].httpStatus, c.status) << c.path;
        EXPECT_EQ(responses[id].transportError, c.transportError) << c.path;
        EXPECT_EQ(responses[id].body.size(), c.status ? 1000u : 0u) << c.path;
    }
}

// Redirects to the stub itself, to a second stub (another origin) and to schemes the client refuses.
TEST(OnlineClient, FollowsRedirectsUnderItsOwnRules) {
    HttpStub other;
    // Declared before the stub whose handler captures it by reference, so it outlives that
    // handler.
    std::string otherUrl = other.url("/landed");
    HttpStub stub([&](const StubRequest& r) {
        StubResponse response;
        auto redirect = [&](int status, const std::string& to) {
            response.status = status;
            response.body = "moved";
            response.headers = {"Location: " + to};
        };
        // The chain has no end: "/chain" has 6 characters and leads to "/chain6", which has 7 and
        // leads to "/chain7", which then leads to itself. Only the client's redirect limit stops
        // it.
        if (r.target == "/same")
            redirect(302, "/landed");
        else if (r.target == "/away")
            redirect(307, otherUrl);
        else if (r.target == "/post-302")
            redirect(302, "/landed");
        else if (r.target == "/post-307")
            redirect(307, "/landed");
        else if (r.target == "/ftp")
            redirect(302, "ftp://127.0.0.1/x");
        else if (r.target.rfind("/chain", 0) == 0)
            redirect(302, "/chain" + std::to_string(r.target.size()));
        else
            response.body = "landed " + r.method + " " + r.body;
        return response;
    });
    online::Client client;
    client.setSessionId("S");
    struct Case {
        const char* path;
        bool post;
        bool follow;
        int status;
        int transportError;
        const char* body;
    };
    // The bodies show what the last hop received: a 302 turns the POST into a GET without its
    // data, while a 307 repeats method and body. With following turned off, the 302 itself is the
    // result.
    const Case cases[] = {
        {"/same", false, true, 200, 0, "landed GET "},
        {"/same", false, false, 302, 0, "moved"},
        {"/post-302", true, true, 200, 0, "landed GET "},
        {"/post-307", true, true, 200, 0, "landed POST data"},
        {"/ftp", false, true, 0, 1, ""},
        {"/chain", false, true, 0, 47, ""},
    };
    for (const Case& c : cases) {
        online::Request request = get(stub.url(c.path));
        request.useSession = true;
        request.post = c.post;
        request.body = "data";
        request.followRedirects = c.follow;
        const std::int32_t id = client.submit(std::move(request));
        auto responses = collect(client, 1);
        EXPECT_EQ(responses[id].httpStatus, c.status) << c.path;
        EXPECT_EQ(responses[id].transportError, c.transportError) << c.path;
        EXPECT_EQ(responses[id].body, c.body) << c.path;
    }
    // Six hops were asked for: the first request and five redirects, no more.
    std::size_t chainHops = 0;
    for (const StubRequest& r : stub.requests()) {
        if (r.target.rfind("/chain", 0) == 0) ++chainHops;
        // Redirects within the same origin keep the session header, so each hop recorded by this
        // stub must carry it.
        ASSERT_NE(r.header("X-KWS-Identity-SessionId"), nullptr) << r.target;
    }
    EXPECT_EQ(chainHops, 6u);

    // The 307 leads to the second stub, which has another port and so is another origin. The
    // session id must not travel there, although the request asked for it.
    online::Request away = get(stub.url("/away"));
    away.useSession = true;
    const std::int32_t id = client.submit(std::move(away));
    auto responses = collect(client, 1);
    EXPECT_EQ(responses[id].httpStatus, 200);
    ASSERT_EQ(other.requestCount(), 1u);
    EXPECT_EQ(other.requests()[0].header("X-KWS-Identity-SessionId"), nullptr);
}

TEST(OnlineClient, OnlyHttpAndHttpsAreSpoken) {
    online::Client client;
    // The error is the same number as for the refused redirect to ftp above. The empty body shows
    // that no content of the local file came through.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1:1/x", "gopher://127.0.0.1:1/"}) {
        const std::int32_t id = client.submit(get(url));
        auto responses = collect(client, 1);
        EXPECT_EQ(responses[id].transportError, 1) << url;
        EXPECT_EQ(responses[id].body, "") << url;
    }
}

}  // namespace
