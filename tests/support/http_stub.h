// An HTTP/1.1 server inside the test process, on 127.0.0.1 and a port of its own: keep-alive
// connections, one thread each, every request recorded with its headers in order. While the latch
// is held, requests wait after being recorded, so tests can count what runs in parallel.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// One request as serve parsed it. Header names keep the case the client sent.
struct StubRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (names compared without case), or nothing.
    const std::string* header(const std::string& name) const {
        // The sizes are compared first because std::equal takes no end for the second range and
        // would read past a shorter name. The returned pointer leads into headers, so it lasts
        // only as long as this request stays unchanged.
        for (const auto& [key, value] : headers) {
            if (key.size() == name.size() &&
                std::equal(key.begin(), key.end(), name.begin(), [](unsigned char a, unsigned char b) {
                    return std::tolower(a) == std::tolower(b);
                }))
                return &value;
        }
        return nullptr;
    }
};

struct StubResponse {
    int status = 200;
    std::string body = "ok";
    std::vector<std::string> headers;  // complete lines without their line end
    bool chunked = false;              // no Content-Length: the length shows only as the body arrives
};

// One thread accepts connections and starts a serve thread for each. These threads and the test's
// own calls meet in the members guarded by m_mutex, and m_changed signals every change to the
// latch, the held count or the stop flag.
class HttpStub {
public:
    using Handler = std::function<StubResponse(const StubRequest&)>;

    // Without a handler every request gets a default StubResponse. The socket is already listening
    // when the constructor returns, so a client can connect at once.
    explicit HttpStub(Handler handler = {}) : m_handler(std::move(handler)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address leaves the port at 0, so the kernel picks a free one and getsockname reads
        // it back. On failure m_port stays 0 and no acceptor starts, which is why the destructor
        // tests joinable.
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 64) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("http stub");
            return;
        }
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~HttpStub() {
        {
            // Ends both kinds of waiting: the flags let requests go from the latch, and shutting
            // the sockets down makes a blocked recv return.
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_holding = false;
            for (int fd : m_connections) ::shutdown(fd, SHUT_RDWR);
        }
        m_changed.notify_all();
        ::shutdown(m_listen, SHUT_RDWR);
        // The acceptor goes first because it alone adds to m_threads and m_connections. After that
        // the loops below can walk them without the lock.
        if (m_acceptor.joinable()) m_acceptor.join();
        for (std::thread& t : m_threads) t.join();
        // Closed only after the serve threads have ended, so no thread can use a descriptor number
        // that has been given out again.
        for (int fd : m_connections) ::close(fd);
        ::close(m_listen);
    }
    HttpStub(const HttpStub&) = delete;
    HttpStub& operator=(const HttpStub&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    void hold() {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
        }
        // Wakes all waiters, since held requests and waitForHeld share one condition variable.
        m_changed.notify_all();
    }
    // True once `count` requests wait at the latch (false after the time-out).
    bool waitForHeld(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_held >= count; });
    }

    // Returns a copy, so a test can look through it while more requests arrive.
    std::vector<StubRequest> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::size_t requestCount() {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }
    // Counts every connection accepted so far, including those that have ended. Two requests over
    // one kept-alive connection count as 1.
    std::size_t connectionCount() {
        std::lock_guard lock(m_mutex);
        return m_connections.size();
    }

private:
    void acceptLoop() {
        for (;;) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            // Taken after accept4, so that the blocking call never holds the lock. A connection
            // that arrives during teardown sees m_stop here and is closed, as the destructor's
            // shutdown pass has already gone by.
            std::lock_guard lock(m_mutex);
            if (fd < 0 || m_stop) {
                if (fd >= 0) ::close(fd);
                return;
            }
            m_connections.push_back(fd);
            m_threads.emplace_back([this, fd] { serve(fd); });
        }
    }

    static bool readMore(int fd, std::string& buffer) {
        char chunk[16384];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero means the peer closed the connection and a negative value an error; both end the
        // serve loop.
        if (n <= 0) return false;
        buffer.append(chunk, std::size_t(n));
        return true;
    }

    static bool sendAll(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into an error instead of a SIGPIPE that would kill the test
            // program.
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += std::size_t(n);
        }
        return true;
    }

    // Handles the requests of one connection in turn, so requests can only wait side by side at
    // the latch on separate connections. The buffer outlives each round because one read may bring
    // the start of the next request.
    void serve(int fd) {
        std::string buffer;
        for (;;) {
            std::size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (!readMore(fd, buffer)) return;
            }
            StubRequest request;
            std::size_t lineEnd = buffer.find("\r\n");
            const std::string line = buffer.substr(0, lineEnd);
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters
            // from index 4.
            const std::size_t space1 = line.find(' '), space2 = line.rfind(' ');
            request.method = line.substr(0, space1);
            request.target = line.substr(space1 + 1, space2 - space1 - 1);
            std::size_t pos = lineEnd + 2;
            // end is where the last header's line end begins, so after that header pos is end + 2
            // and the loop stops. A request without headers skips it altogether.
            while (pos < end) {
                std::size_t next = buffer.find("\r\n", pos);
                const std::string header = buffer.substr(pos, next - pos);
                const std::size_t colon = header.find(':');
                std::size_t valueStart = colon + 1;
                while (valueStart < header.size() && header[valueStart] == ' ') ++valueStart;
                request.headers.emplace_back(header.substr(0, colon), header.substr(valueStart));
                pos = next + 2;
            }
            // The 4 bytes are the blank line's "\r\n\r\n"; what remains starts with the body.
            buffer.erase(0, end + 4);
            std::size_t length = 0;
            // Without this header the body is taken as empty.
            if (const std::string* value = request.header("Content-Length")) length = std::stoul(*value);
            while (buffer.size() < length) {
                if (!readMore(fd, buffer)) return;
            }
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);

            {
                std::unique_lock lock(m_mutex);
                m_requests.push_back(request);
                ++m_held;
                m_changed.notify_all();
                // When the latch is open this returns without giving up the lock, so other threads
                // see m_held above zero only for requests that really waited.
                m_changed.wait(lock, [this] { return !m_holding || m_stop; });
                --m_held;
                if (m_stop) return;
            }
            // Runs outside the lock, so a handler may call this stub's methods, but handlers of
            // several connections can run at once and must guard what they share.
            StubResponse response = m_handler ? m_handler(request) : StubResponse{};
            std::string text = "HTTP/1.1 " + std::to_string(response.status) + " Stub\r\n";
            for (const std::string& header : response.headers) text += header + "\r\n";
            if (response.chunked) {
                text += "Transfer-Encoding: chunked\r\n\r\n";
                char size[32];
                // Chunk sizes are in hex: a body of 26 bytes is announced as "1a". An empty body
                // gets no chunk of its own, because a size of 0 marks the end.
                std::snprintf(size, sizeof size, "%zx\r\n", response.body.size());
                if (!response.body.empty()) text += size + response.body + "\r\n";
                text += "0\r\n\r\n";
            } else {
                text +=
                    "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n" + response.body;
            }
            if (!sendAll(fd, text)) return;
        }
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Descriptors stay here after their serve thread ends, until the destructor closes them.
    std::vector<int> m_connections;
    std::vector<std::thread> m_threads;
    std::vector<StubRequest> m_requests;
    int m_held = 0;
    bool m_holding = false;
    bool m_stop = false;
};

}  // namespace testsupport
