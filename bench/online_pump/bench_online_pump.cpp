// The pump's cost per reply: 1000 finished replies of about 1 KB of JSON each, taken from the client,
// read into tables and handed to a script callback, against reading the same 1000 texts with the
// JSON reader alone. Main-thread time of one pump call once every reply is back; best of eleven.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "data/script/json_reader.h"
#include "online/pump.h"
#include "online/requests.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"
#include "support/http_stub.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReplies = 1000;
constexpr int kRuns = 11;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// About 1 KB: a page of level entries as the community service sends them.
std::string replyText(int index) {
    std::string text = "{\"page\": " + std::to_string(index) + ", \"items\": [";
    for (int i = 0; text.size() < 950; ++i) {
        if (i) text += ", ";
        text += "{\"id\": \"~level:L" + std::to_string(index * 10 + i) +
                "\", \"hearts\": " + std::to_string(i * 7) + ", \"name\": \"Level number " +
                std::to_string(i) + "\", \"featured\": " + (i % 2 ? "true" : "false") + "}";
    }
    return text + "]}";
}

int callScript(gmMachine* machine, gmFunctionObject* function, const gmVariable& self, const gmVariable* args,
               int count, gmVariable* result) {
    gmThread* thread = machine->createThread();
    thread->push(self);
    thread->push(gmVariable(function));
    for (int i = 0; i < count; ++i) thread->push(args[i]);
    int status = thread->pushStackFrame(count);
    if (status == GM_CALL_OK) status = thread->execute(result);
    if (status != 3 && status != 4) machine->killThread(thread);
    return status;
}

// Both measurements start from a machine that has read the texts once and collected them, so
// neither pays for the first touch of its memory.
void warm(gmMachine& machine, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        std::size_t cursor = 0;
        parseJsonToTable(&machine, text, cursor);
    }
    machine.collectGarbage(true);
}

// Both measurements read texts that are no longer in the caches: the replies were written by the
// workers long before the pump reads them, and the reader's copies are pushed out the same way.
void evictCaches(std::vector<char>& sweep) {
    for (std::size_t i = 0; i < sweep.size(); i += 64) sweep[i] = char(sweep[i] + 1);
}

// Submits every request, waits until all are answered, then times the pump call that takes them.
double pumpRun(testsupport::HttpStub& stub, const std::vector<std::string>& texts, std::vector<char>& sweep,
               bool& ok) {
    gmMachine machine;
    warm(machine, texts);
    OnlineContext context;
    context.settings.serverUrl = stub.url("");
    context.onlineClient = std::make_unique<online::Client>();
    context.callScript = callScript;
    int delivered = 0;
    machine.executeString(
        "global seen = 0; global cb = function(c, v, e) { if (v) { global seen = seen + 1; } };");
    gmFunctionObject* callback = machine.getGlobals()->getByString(&machine, "cb").getFunctionObject();
    gmTableObject* requests = onlineRequestTable(&machine);
    const std::size_t before = stub.requestCount();
    for (int i = 0; i < kReplies; ++i) {
        const std::int32_t id =
            context.onlineClient->submit(newGetRequest(context.settings, std::to_string(i) + ".get"));
        OnlineRequestSpec spec;
        spec.resultKind = OnlineResultKind::Json;
        context.pendingOnlineRequests[id] = std::move(spec);
        gmTableObject* entry = machine.allocTableObject();
        entry->set(&machine, 0, gmVariable(callback));
        requests->set(&machine, id, gmVariable(entry));
    }
    while (stub.requestCount() < before + kReplies) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last replies reach the queue
    evictCaches(sweep);
    const auto start = Clock::now();
    while (!context.pendingOnlineRequests.empty() && msSince(start) < 30000)
        pumpOnlineResponses(context, &machine);
    const double ms = msSince(start);
    delivered = machine.getGlobals()->getByString(&machine, "seen").getInt();
    ok = ok && delivered == kReplies;
    return ms;
}

double readerRun(const std::vector<std::string>& texts, std::vector<char>& sweep, bool& ok) {
    gmMachine machine;
    warm(machine, texts);
    int tables = 0;
    evictCaches(sweep);
    const auto start = Clock::now();
    for (const std::string& text : texts) {
        std::size_t cursor = 0;
        tables += parseJsonToTable(&machine, text, cursor).isTable();
    }
    const double ms = msSince(start);
    ok = ok && tables == kReplies;
    return ms;
}

}  // namespace

int main() {
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    for (int i = 0; i < kReplies; ++i) {
        texts.push_back(replyText(i));
        bytes += texts.back().size();
    }
    testsupport::HttpStub stub([&](const testsupport::StubRequest& request) {
        testsupport::StubResponse response;
        response.body = texts[std::stoul(request.target.substr(5))];
        return response;
    });
    std::vector<char> sweep(std::size_t(64) << 20);
    bool ok = true;
    double pump = 1e300, reader = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        pump = std::min(pump, pumpRun(stub, texts, sweep, ok));
        reader = std::min(reader, readerRun(texts, sweep, ok));
    }
    const double ratio = pump / reader;
    std::printf(
        "%d replies of %zu bytes on average   pump %7.2f ms   JSON reader alone %7.2f ms   ratio %.2f %s "
        "1.3)\n",
        kReplies, bytes / kReplies, pump, reader, ratio, ratio <= 1.3 ? "(within" : "(ABOVE");
    if (!ok) std::printf("some replies were not delivered\n");
    return ok ? 0 : 1;
}
