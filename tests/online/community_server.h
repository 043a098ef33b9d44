// community_server.py run from a test: started with its routes, stopped by closing its input;
// a throwaway certificate for it; and a blocking fetch through a client.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "online/client.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace onlinetest {

// One run of the server: started with its routes, stopped by closing its input.
class CommunityServer {
public:
    // Returns only once the child has printed its first line or closed its output, so a request
    // made after construction finds a listening server. Any failure leaves the port at 0, which is
    // why tests assert port() > 0 before using it.
    CommunityServer(const testfiles::TempDir& dir, const std::string& name, const std::string& routes,
                    bool tls) {
        // A proxy setting would route the client's requests away from 127.0.0.1. The variables are
        // removed for the whole test process and are not put back.
        for (const char* proxy :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            ::unsetenv(proxy);
        m_record = dir / (name + ".jsonl");
        testfiles::writeBytes(dir / (name + ".routes.json"), routes);
        std::vector<std::string> words = {
            QB_PYTHON3, QB_COMMUNITY_SERVER, "--routes", dir / (name + ".routes.json"), "--record", m_record};
        if (tls) words.insert(words.end(), {"--cert", dir / "cert.pem", "--key", dir / "key.pem"});
        std::vector<char*> argv;
        // argv points into the strings of words, so words must not change between here and the
        // spawn.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int input[2], output[2];
        // Close-on-exec keeps the pipe ends out of every child started by this process. If one
        // inherited input[1], closing it in the destructor would not end the server's input. The
        // copies made by dup2 onto 0 and 1 lose the flag and stay open.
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
        // An empty line, as after a failed spawn, gives 0.
        m_port = std::atoi(line.c_str());
    }
    // The order matters: the server ends when its input closes, so waiting first would block for
    // good.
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
inline void makeCertificate(const testfiles::TempDir& dir) {
    // The address must be in subjectAltName, since clients match an IP host against that entry.
    const auto run = testsupport::runProgram(
        QB_OPENSSL, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", dir / "key.pem", "-out", dir / "cert.pem", "-days", "1", "-subj",
                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(run.status, 0) << run.err;
}

// Takes whatever result comes first, so the client must have no other request in flight. After 30
// seconds the response is still a default one and the id check fails.
inline online::Response fetch(online::Client& client, online::Request request) {
    const std::int32_t id = client.submit(std::move(request));
    online::Response response;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!client.takeResult(response) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(response.requestId, id);
    return response;
}

}  // namespace onlinetest
