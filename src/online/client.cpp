/*
 * Runs HTTP requests on a fixed set of worker threads and queues their answers for the caller to
 * collect. A submitted request is stored under its id and queued. A worker takes it, follows its
 * redirects by hand with its own libcurl handle, and appends a Response in order of completion.
 * One mutex guards the queues, the request map, the session id and the stop flag, and is released
 * while a transfer runs. Cancelling only marks a request, so its answer still arrives, flagged as
 * cancelled.
 */
#include "online/client.h"

#include <curl/curl.h>

#include <memory>
#include <utility>

namespace online {
namespace {

constexpr const char* kUserAgent = "ZolApplication libnetq/4.9.1-000 (Tarnos)";
constexpr const char* kSessionHeader = "X-KWS-Identity-SessionId: ";
constexpr const char* kProtocols = "http,https";

// libcurl's global state belongs to the process, whichever client comes first.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

struct BodySink {
    std::string* body;
    std::size_t cap;
};

// Stops the transfer once the body would pass its cap (libcurl then reports a write error).
std::size_t curlWriteToString(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t bytes = size * count;
    // The body never exceeds the cap, so this subtraction cannot wrap, whereas adding the sizes
    // could. With a cap of 100 and 90 bytes held, a chunk of 10 is stored and one of 11 ends the
    // transfer.
    if (bytes > sink->cap - sink->body->size()) return 0;
    sink->body->append(data, bytes);
    return bytes;
}

// libcurl calls this during a transfer, and a nonzero return ends it. The flag is atomic because
// the mutex is not held then.
int abortWhenStopping(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load(std::memory_order_relaxed) ? 1 : 0;
}

// Scheme, host and port of a URL, with the scheme's default port filled in.
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

bool originOf(const std::string& url, Origin& out) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    auto part = [&](CURLUPart which, unsigned flags, std::string& into) {
        char* text = nullptr;
        if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK) return false;
        // libcurl allocated the text, so it is copied and then released with curl_free.
        into = text;
        curl_free(text);
        return true;
    };
    return part(CURLUPART_SCHEME, 0, out.scheme) && part(CURLUPART_HOST, 0, out.host) &&
           part(CURLUPART_PORT, CURLU_DEFAULT_PORT, out.port);
}

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct HeaderList {
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        // On failure the append returns null and leaves the old list intact, so `list` is replaced
        // only on success and the destructor can still free it.
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) return false;
        list = grown;
        return true;
    }
    curl_slist* list = nullptr;
};

// One exchange with one URL; the redirect target, when the answer names one, goes to `location`.
CURLcode performOnce(CURL* easy, const ClientOptions& options, const std::atomic<bool>& aborting,
                     const std::string& url, const Request& request, bool post, const std::string& sessionId,
                     std::string& body, long& status, std::string& location) {
    curl_easy_reset(easy);
    HeaderList headers;
    // The empty Expect entry removes that header, so libcurl does not wait for a 100 Continue
    // before sending a larger body.
    bool built = headers.add("Accept-Encoding: identity") && headers.add("Expect:");
    // A POST turned into a GET by a redirect leaves its body and its type behind.
    if (!request.contentType.empty() && post == request.post)
        built = built && headers.add("Content-Type: " + request.contentType);
    if (!sessionId.empty()) built = built && headers.add(kSessionHeader + sessionId);
    for (const std::string& line : request.headers) built = built && headers.add(line);
    if (!built) return CURLE_OUT_OF_MEMORY;

    BodySink sink{&body, options.maxBodyBytes};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    // libcurl keeps only the pointer, so `headers` must live until the transfer has ended. The
    // same holds for `sink` and the request body.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    // Redirects are left to transfer(), which decides at each hop whether the session id may go
    // along.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which would be unsound with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, curlWriteToString);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    // Refuses a body whose announced length is over the cap; the write callback catches those with
    // no announced length.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxBodyBytes));
    // The progress callback is called only while this option is off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, abortWhenStopping);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &aborting);
    if (!options.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
    if (post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        // The explicit size lets a body contain zero bytes, which would otherwise end it early.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }

    CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK) return code;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* target = nullptr;
    // The target is the absolute URL libcurl would have followed. The handle owns the text, so it
    // is copied before the next reset.
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) location = target;
    return CURLE_OK;
}

// The request through its redirects: at most kMaxRedirects of them, http and https only, never from
// https down to http, and the session id only while the hops stay with the first one's origin.
void transfer(CURL* easy, const ClientOptions& options, const std::atomic<bool>& aborting,
              const Request& request, const std::string& sessionId, Response& response) {
    Origin first;
    const bool knownOrigin = originOf(request.url, first);
    bool withSession = request.useSession && !sessionId.empty();
    bool post = request.post;
    std::string url = request.url;
    std::string scheme = first.scheme;
    for (int hop = 0;; ++hop) {
        long status = 0;
        std::string location;
        // Drops the previous hop's body, so the size cap applies to each exchange separately.
        response.body.clear();
        CURLcode code = performOnce(easy, options, aborting, url, request, post,
                                    withSession ? sessionId : std::string(), response.body, status, location);
        if (code != CURLE_OK) {
            response.transportError = code;
            response.body.clear();
            return;
        }
        if (!isRedirectStatus(status) || !request.followRedirects || location.empty()) {
            response.httpStatus = std::int32_t(status);
            return;
        }
        Origin next;
        // The first exchange is hop 0, so a limit of 3 allows four exchanges, and a redirect in
        // the fourth is an error.
        if (hop == Client::kMaxRedirects) {
            response.transportError = CURLE_TOO_MANY_REDIRECTS;
        } else if (!originOf(location, next) || (next.scheme != "http" && next.scheme != "https") ||
                   (scheme == "https" && next.scheme == "http")) {
            response.transportError = CURLE_UNSUPPORTED_PROTOCOL;
        }
        if (response.transportError != 0) {
            response.body.clear();
            return;
        }
        // Once dropped, the session id stays dropped, even if a later hop returns to the first
        // origin.
        if (!knownOrigin || !(next == first)) withSession = false;
        // A 307 or 308 repeats the POST with its body; the other redirects continue as GET.
        if (status == 303 || (post && (status == 301 || status == 302))) post = false;
        url = std::move(location);
        scheme = next.scheme;
    }
}

}  // namespace

Client::Client(ClientOptions options) : m_options(std::move(options)) {
    // Must come before the workers start, since each creates a libcurl handle at once.
    initCurlOnce();
    m_workers.reserve(kWorkers);
    for (int i = 0; i < kWorkers; ++i) m_workers.emplace_back([this] { workerLoop(); });
}

Client::~Client() {
    shutdown();
}

void Client::shutdown() {
    {
        // Setting the flag under the mutex keeps a worker from missing the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // Ends transfers already running, which do not look at m_stop.
    m_aborting.store(true, std::memory_order_relaxed);
    m_wake.notify_all();
    for (std::thread& worker : m_workers) {
        // The check allows a second call, as when the destructor follows an explicit shutdown.
        if (worker.joinable()) worker.join();
    }
}

std::int32_t Client::submit(Request request) {
    std::int32_t id;
    {
        std::lock_guard lock(m_mutex);
        // Zero means the request was refused because the client is stopping.
        if (m_stop) return 0;
        id = m_nextRequestId++;
        m_requests.emplace(id, InFlightRequest{std::move(request), false});
        m_pending.push_back(id);
    }
    m_wake.notify_one();
    return id;
}

bool Client::takeResult(Response& out) {
    std::lock_guard lock(m_mutex);
    if (m_finished.empty()) return false;
    out = std::move(m_finished.front());
    m_finished.pop_front();
    return true;
}

// Marks every queued or running request with this tag. Answers already waiting in m_finished are
// not changed.
void Client::cancel(std::int32_t tag) {
    std::lock_guard lock(m_mutex);
    for (auto& [id, entry] : m_requests) {
        if (entry.request.tag == tag) entry.cancelled = true;
    }
}

void Client::cancelSessionRequests() {
    std::lock_guard lock(m_mutex);
    for (auto& [id, entry] : m_requests) {
        if (entry.request.useSession) entry.cancelled = true;
    }
}

void Client::setSessionId(std::string sessionId) {
    std::lock_guard lock(m_mutex);
    m_sessionId = std::move(sessionId);
}

void Client::workerLoop() {
    CURL* easy = curl_easy_init();
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The wait releases the mutex while sleeping and holds it again on return. Stopping takes
        // precedence, so requests still queued then get no answer.
        m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
        if (m_stop) break;
        const std::int32_t id = m_pending.front();
        m_pending.pop_front();
        auto entry = m_requests.find(id);
        if (entry == m_requests.end()) continue;
        if (entry->second.cancelled) {
            m_requests.erase(entry);
            Response response;
            response.requestId = id;
            response.cancelled = true;
            m_finished.push_back(std::move(response));
            continue;
        }
        // A move leaves the entry its tag and session flag, so it can still be cancelled while it runs.
        const Request request = std::move(entry->second.request);
        // Copied when the request starts, so a queued request uses the newest session id and a
        // running one keeps its own.
        const std::string sessionId = m_sessionId;
        lock.unlock();

        Response response;
        response.requestId = id;
        if (easy) {
            transfer(easy, m_options, m_aborting, request, sessionId, response);
        } else {
            response.transportError = CURLE_FAILED_INIT;
        }

        lock.lock();
        // Looked up again because submit() may have changed the map while the mutex was free; this
        // also picks up a cancel made during the transfer.
        entry = m_requests.find(id);
        if (entry != m_requests.end()) {
            response.cancelled = entry->second.cancelled;
            m_requests.erase(entry);
        }
        m_finished.push_back(std::move(response));
    }
    lock.unlock();
    if (easy) curl_easy_cleanup(easy);
}

}  // namespace online
