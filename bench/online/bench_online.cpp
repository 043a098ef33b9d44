// 2000 small GETs through online::Client against curl's own parallel transfers (four at a time)
// fetching the same URLs from the same keep-alive stub in the same run; wall time, best of three.
// Also the main thread's cost: submit and takeResult latencies while the four workers transfer.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "online/client.h"
#include "support/http_stub.h"
#include "support/test_files.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each run submits this many GETs and each finished reply adds one takeResult sample, so three
// runs leave 6000 submit samples and at least that many takeResult samples when nothing is lost.
constexpr int kRequests = 2000;
constexpr int kRuns = 3;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

struct OurRun {
    double wallMs = 0;
    bool ok = true;
};

// Queues every request before taking any reply, so the workers are busy during both loops. The
// latency samples are appended and not cleared, so the percentiles cover all runs.
OurRun runClient(testsupport::HttpStub& stub, std::vector<double>& submitUs, std::vector<double>& takeUs) {
    online::Client client;
    OurRun run;
    const auto start = Clock::now();
    for (int i = 0; i < kRequests; ++i) {
        online::Request request;
        request.url = stub.url("/kws/item" + std::to_string(i) + ".get");
        // The URL is already built here, so the sample holds the submit call alone.
        const auto before = Clock::now();
        const std::int32_t id = client.submit(std::move(request));
        submitUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        // An id of 0 counts as a refused request and fails the run, though the loop goes on.
        run.ok = run.ok && id != 0;
    }
    int done = 0;
    online::Response response;
    // The 60 second limit ends the wait when a reply never comes; the count test after the loop
    // then fails the run.
    while (done < kRequests && msSince(start) < 60000) {
        const auto before = Clock::now();
        const bool taken = client.takeResult(response);
        // Polls that find nothing are sampled too.
        takeUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        if (taken) {
            ++done;
            run.ok = run.ok && response.httpStatus == 200 && response.body == "ok";
        } else {
            // The pause lies outside the sample and leaves the processor to the transfers.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    run.wallMs = msSince(start);
    run.ok = run.ok && done == kRequests;
    return run;
}

double runCurl(testsupport::HttpStub& stub, const std::string& config, bool& ok) {
    const std::string command = std::string(QB_CURL_PROGRAM) +
                                " --noproxy '*' -s -f --parallel --parallel-max 4 -K " + config +
                                " > /dev/null 2>&1";
    const auto start = Clock::now();
    // The command stands on the left of && so that it still runs after an earlier failure. With
    // -f, curl also reports HTTP errors through its exit status.
    ok = std::system(command.c_str()) == 0 && ok;
    (void)stub;
    return msSince(start);
}

}  // namespace

int main() {
    for (const char* proxy :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::unsetenv(proxy);
    testsupport::HttpStub stub;
    testfiles::TempDir dir;
    std::string config;
    // Each url line is followed by its own output line, because curl pairs outputs with URLs in
    // order.
    for (int i = 0; i < kRequests; ++i)
        config +=
            "url = \"" + stub.url("/kws/item" + std::to_string(i) + ".get") + "\"\noutput = \"/dev/null\"\n";
    testfiles::writeBytes(dir / "urls.cfg", config);

    double ours = 1e300, theirs = 1e300;
    bool ok = true;
    std::vector<double> submitUs, takeUs;
    for (int i = 0; i < kRuns; ++i) {
        OurRun run = runClient(stub, submitUs, takeUs);
        ok = ok && run.ok;
        ours = std::min(ours, run.wallMs);
        theirs = std::min(theirs, runCurl(stub, dir / "urls.cfg", ok));
    }
    const double ratio = ours / theirs;
    const double submitP99 = percentile(submitUs, 0.99), takeP99 = percentile(takeUs, 0.99);
    std::printf(
        "%d GETs, 4 at a time              ours %8.1f ms   curl --parallel %8.1f ms wall   ratio %.2f %s "
        "1.25)\n",
        kRequests, ours, theirs, ratio, ratio <= 1.25 ? "(within" : "(ABOVE");
    std::printf("submit p99 %6.1f us, takeResult p99 %6.1f us while transfers run %s 50 us)\n", submitP99,
                takeP99, submitP99 < 50 && takeP99 < 50 ? "(within" : "(ABOVE");
    std::printf("stub: %zu requests on %zu connections\n", stub.requestCount(), stub.connectionCount());
    if (!ok) std::printf("some transfers failed\n");
    // Missed time limits are only printed; the exit code tells whether the transfers succeeded.
    return ok ? 0 : 1;
}
