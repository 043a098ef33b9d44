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

namespace {

// One run of the server: started with its routes, stopped by closing its input.
class CommunityServer {
public:
    CommunityServer(const testfiles::TempDir& dir, const std::string& name, const std::string& routes,
                    bool tls) {
        for (const char* proxy :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            ::unsetenv(proxy);
        m_record = dir / (name + ".jsonl");
        testfiles::writeBytes(dir / (name + ".routes.json"), routes);
        std::vector<std::string> words = {
            QB_PYTHON3, QB_COMMUNITY_SERVER, "--routes", dir / (name + ".routes.json"), "--record", m_record};
        if (tls) words.insert(words.end(), {"--cert", dir / "cert.pem", "--key", dir / "key.pem"});
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        if (posix_spawn(&m_pid, QB_PYTHON3, &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        std::string line;
        char c;
        while (::read(output[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(output[0]);
        m_port = std::atoi(line.c_str());
    }
    ~CommunityServer() {
        if (m_input >= 0) ::close(m_input);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }

    int port() const { return m_port; }
    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::vector<std::string> records() const {
        std::vector<std::string> lines;
        std::istringstream in(testfiles::readBytes(m_record));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_port = 0;
    std::string m_record;
};

// A throwaway certificate for 127.0.0.1, its own authority.
void makeCertificate(const testfiles::TempDir& dir) {
    const auto run = testsupport::runProgram(
        QB_OPENSSL, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", dir / "key.pem", "-out", dir / "cert.pem", "-days", "1", "-subj",
                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(run.status, 0) << run.err;
}

online::Response fetch(online::Client& client, online::Request request) {
    const std::int32_t id = client.submit(std::move(request));
    online::Response response;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!client.takeResult(response) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(response.requestId, id);
    return response;
}

TEST(CommunityServer, SeesTheFixedHeadersInOrderAndPostBodiesWhole) {
    testfiles::TempDir dir;
    CommunityServer server(dir, "plain", R"({"/kws/a.post": {"status": 200, "body": "{\"ok\": 1}"}})", false);
    ASSERT_GT(server.port(), 0);
    online::Client client;
    client.setSessionId("S9");
    online::Request request;
    request.url = server.url("http", "/kws/a.post?x=%7E");
    request.post = true;
    request.body = std::string("a\0b\0\0c", 6);
    request.contentType = "application/x-www-form-urlencoded";
    request.useSession = true;
    request.headers = {"X-Extra: 1"};
    online::Response response = fetch(client, request);
    EXPECT_EQ(response.httpStatus, 200);
    EXPECT_EQ(response.body, "{\"ok\": 1}");

    request.useSession = false;
    request.post = false;
    request.url = server.url("http", "/missing");
    EXPECT_EQ(fetch(client, request).httpStatus, 404);

    const std::vector<std::string> records = server.records();
    ASSERT_EQ(records.size(), 2u);
    const std::string& post = records[0];
    EXPECT_NE(post.find(R"("method": "POST", "path": "/kws/a.post?x=%7E")"), std::string::npos) << post;
    EXPECT_NE(post.find(R"("body": "a\u0000b\u0000\u0000c")"), std::string::npos) << post;
    EXPECT_NE(post.find(R"x(["User-Agent", "ZolApplication libnetq/4.9.1-000 (Tarnos)"])x"),
              std::string::npos);
    EXPECT_NE(post.find(R"(["Content-Length", "6"])"), std::string::npos) << post;
    EXPECT_EQ(post.find("Expect"), std::string::npos) << post;
    const size_t encoding = post.find(R"(["Accept-Encoding", "identity"])");
    const size_t type = post.find(R"(["Content-Type", "application/x-www-form-urlencoded"])");
    const size_t session = post.find(R"(["X-KWS-Identity-SessionId", "S9"])");
    const size_t extra = post.find(R"(["X-Extra", "1"])");
    ASSERT_NE(extra, std::string::npos) << post;
    EXPECT_TRUE(encoding < type && type < session && session < extra) << post;
    EXPECT_EQ(records[1].find("X-KWS-Identity-SessionId"), std::string::npos) << records[1];
}

TEST(CommunityServer, HttpsPeersAreVerifiedAndNeverLeftForHttp) {
    testfiles::TempDir dir;
    makeCertificate(dir);
    CommunityServer plain(dir, "plain", R"({"/x": {"status": 200, "body": "plain"}})", false);
    const std::string routes = R"({"/hello.get": {"status": 200, "body": "secure"},
                                   "/down": {"status": 302, "headers": {"Location": ")" +
                               plain.url("http", "/x") + R"("}}})";
    CommunityServer secure(dir, "secure", routes, true);
    ASSERT_GT(secure.port(), 0);

    online::ClientOptions trusting;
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
    EXPECT_EQ(response.transportError, 1);
    EXPECT_EQ(response.httpStatus, 0);
    EXPECT_TRUE(plain.records().empty());

    // The system's authorities do not know the throwaway certificate.
    online::Client strict;
    request.url = secure.url("https", "/hello.get");
    response = fetch(strict, request);
    EXPECT_EQ(response.httpStatus, 0);
    EXPECT_EQ(onlineErrorFromTransport(response), ONLINE_ERROR_TLS) << response.transportError;
}

}  // namespace
