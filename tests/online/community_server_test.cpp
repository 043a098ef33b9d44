// The client against community_server.py over HTTP and HTTPS on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "online/client.h"
#include "online/requests.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "community_server.h"

namespace {

using onlinetest::CommunityServer;
using onlinetest::fetch;
using onlinetest::makeCertificate;

TEST(CommunityServer, SeesTheFixedHeadersInOrderAndPostBodiesWhole) {
    testfiles::TempDir dir;
    CommunityServer server(dir, "plain", R"({"/kws/a.post": {"status": 200, "body": "{\"ok\": 1}"}})", false);
    ASSERT_GT(server.port(), 0);
    online::Client client;
    client.setSessionId("S9");
    online::Request request;
    request.url = server.url("http", "/kws/a.post?x=%7E");
    request.post = true;
    // The explicit length 6 keeps the zero bytes; without it the string would stop after "a".
    request.body = std::string("a\0b\0\0c", 6);
    request.contentType = "application/x-www-form-urlencoded";
    request.useSession = true;
    request.headers = {"X-Extra: 1"};
    online::Response response = fetch(client, request);
    EXPECT_EQ(response.httpStatus, 200);
    EXPECT_EQ(response.body, "{\"ok\": 1}");

    // fetch took its own copy, so the request is still whole. Body, content type and extra header
    // remain set; only the flags and the URL change.
    request.useSession = false;
    request.post = false;
    request.url = server.url("http", "/missing");
    EXPECT_EQ(fetch(client, request).httpStatus, 404);

    const std::vector<std::string> records = server.records();
    ASSERT_EQ(records.size(), 2u);
    const std::string& post = records[0];
    EXPECT_NE(post.find(R"("method": "POST", "path": "/kws/a.post?x=%7E")"), std::string::npos) << post;
    EXPECT_NE(post.find(R"("body": "a\u0000b\u0000\u0000c")"), std::string::npos) << post;
    // The text itself contains a parenthesis followed by a quote, which would end a plain raw
    // string, hence the x delimiter.
    EXPECT_NE(post.find(R"x(["User-Agent", "ZolApplication libnetq/4.9.1-000 (Tarnos)"])x"),
              std::string::npos);
    EXPECT_NE(post.find(R"(["Content-Length", "6"])"), std::string::npos) << post;
    EXPECT_EQ(post.find("Expect"), std::string::npos) << post;
    const size_t encoding = post.find(R"(["Accept-Encoding", "identity"])");
    const size_t type = post.find(R"(["Content-Type", "application/x-www-form-urlencoded"])");
    const size_t session = post.find(R"(["X-KWS-Identity-SessionId", "S9"])");
    const size_t extra = post.find(R"(["X-Extra", "1"])");
    // Checking the last position is enough. npos is the largest size_t, so an earlier header that
    // is missing breaks the chain of comparisons below.
    ASSERT_NE(extra, std::string::npos) << post;
    EXPECT_TRUE(encoding < type && type < session && session < extra) << post;
    EXPECT_EQ(records[1].find("X-KWS-Identity-SessionId"), std::string::npos) << records[1];
}

TEST(CommunityServer, HttpsPeersAreVerifiedAndNeverLeftForHttp) {
    testfiles::TempDir dir;
    makeCertificate(dir);
    CommunityServer plain(dir, "plain", R"({"/x": {"status": 200, "body": "plain"}})", false);
    // The redirect target contains the port of the plain server, so that server has to be started
    // first.
    const std::string routes = R"({"/hello.get": {"status": 200, "body": "secure"},
                                   "/down": {"status": 302, "headers": {"Location": ")" +
                               plain.url("http", "/x") + R"("}}})";
    CommunityServer secure(dir, "secure", routes, true);
    ASSERT_GT(secure.port(), 0);

    online::ClientOptions trusting;
    // The certificate is its own authority, so naming it as the CA file is what lets this client
    // accept the secure server.
    trusting.caFile = dir / "cert.pem";
    online::Client client(trusting);
    online::Request request;
    request.url = secure.url("https", "/hello.get");
    online::Response response = fetch(client, request);
    EXPECT_EQ(response.transportError, 0);
    EXPECT_EQ(response.httpStatus, 200);
    EXPECT_EQ(response.body, "secure");

    request.url = secure.url("https", "/down");
    response = fetch(client, request);
    // The refused redirect counts as a transport failure, so the status reads 0 and not 302. The
    // empty record of the plain server shows that the client did not even try the http address.
    EXPECT_EQ(response.transportError, 1);
    EXPECT_EQ(response.httpStatus, 0);
    EXPECT_TRUE(plain.records().empty());

    // The system's authorities do not know the throwaway certificate.
    online::Client strict;
    request.url = secure.url("https", "/hello.get");
    response = fetch(strict, request);
    // The same URL gave 200 to the trusting client, so the missing CA file is the only difference.
    EXPECT_EQ(response.httpStatus, 0);
    EXPECT_EQ(onlineErrorFromTransport(response), ONLINE_ERROR_TLS) << response.transportError;
}

}  // namespace
