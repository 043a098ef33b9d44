// The HTTP client: four worker threads perform requests with libcurl while the main thread only
// moves records under a short lock. Peers are always verified, only http and https are spoken,
// redirects are followed by the worker under its own rules, bodies are capped, and destruction
// aborts running transfers instead of waiting for their time-out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace online {

struct Request {
    std::string url;
    bool post = false;
    std::string body;
    std::string contentType;
    std::vector<std::string> headers;
    bool useSession = false;
    std::int32_t tag = 0;
    // False answers the first response as it stands, redirect or not (the login asks for that).
    bool followRedirects = true;
};

struct Response {
    std::int32_t requestId = 0;
    std::int32_t httpStatus = 0;
    std::int32_t transportError = 0;
    bool cancelled = false;
    std::string body;
};

struct ClientOptions {
    std::size_t maxBodyBytes = std::size_t(64) << 20;
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 30000;
    // Test-only: a certificate authority file trusted instead of the system's.
    std::string caFile;
};

class Client {
public:
    static constexpr int kWorkers = 4;
    static constexpr int kMaxRedirects = 5;

    explicit Client(ClientOptions options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The id of the request (from 1), or 0 once the client is stopping.
    std::int32_t submit(Request request);
    bool takeResult(Response& out);
    void cancel(std::int32_t tag);
    void cancelSessionRequests();
    void setSessionId(std::string sessionId);

    // What destruction does first: refuses new requests, aborts running transfers and joins the
    // workers. Responses finished until then can still be taken.
    void shutdown();

private:
    struct InFlightRequest {
        Request request;
        bool cancelled = false;
    };

    void workerLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::int32_t> m_pending;
    std::unordered_map<std::int32_t, InFlightRequest> m_requests;
    std::deque<Response> m_finished;
    std::vector<std::thread> m_workers;
    std::string m_sessionId;
    std::int32_t m_nextRequestId = 1;
    bool m_stop = false;
    // Read by running transfers without the lock, so an abort needs no lock either.
    std::atomic<bool> m_aborting{false};
    const ClientOptions m_options;
};

}  // namespace online
