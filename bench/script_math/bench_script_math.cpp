// Script-side random numbers and maths against lua5.4 doing the same calls, each the best of a few
// runs of processor time less the empty loop:
// - 10^7 RANDOM_GetRandomReal() against math.random() (target 1.3);
// - 10^6 MATH_SIN(x) against math.sin(x) (target 1.5);
// both looked up as globals, as scripts write them. And the raw engine the host draws from against a
// plain std::mt19937 (target at least 0.95 of its rate), with the unit draw's cost beside it; and
// AIHelper.findClosestEntity over 2,000 entities with a body each (target 40 us per call).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "script/machine.h"
#include "support/lua_peer.h"
#include "world/random.h"

namespace {

constexpr int kRuns = 5;

void quietPrint(gmMachine*, const char*) {}

double gmLoopMs(const std::string& a_count, const std::string& a_body) {
    HostContext context;
    gmMachine& machine = context.createMachine();
    machine.setPrintCallback(quietPrint);
    registerHostApi(context, "");
    const std::string head = "x = 0.5; for (i = 0; i < " + a_count + "; i = i + 1) { ";
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        double start = benchpeer::cpuMs();
        machine.executeString((head + a_body + " }").c_str());
        const double full = benchpeer::cpuMs() - start;
        start = benchpeer::cpuMs();
        machine.executeString((head + "}").c_str());
        best = std::min(best, full - (benchpeer::cpuMs() - start));
    }
    return best;
}

double luaLoopMs(const std::string& a_count, const std::string& a_body) {
    const std::string loop = "for i = 1, " + a_count + " do ";
    return benchpeer::luaBestMs(QB_LUA_PATH,
                                "local c = os.clock; local x = 0.5;"
                                " local t = c(); " +
                                    loop + a_body + " end; local a = c() - t; t = c(); " + loop +
                                    " end; print((a - (c() - t)) * 1000)",
                                kRuns);
}

void report(const char* a_what, double a_ours, double a_lua, double a_target) {
    const double ratio = a_ours / a_lua;
    std::printf("%-36s %9.1f ms  lua5.4 %9.1f ms  ratio %5.2f  target %.1f  %s\n", a_what, a_ours, a_lua,
                ratio, a_target, ratio <= a_target ? "met" : "NOT MET");
}

// Draws per millisecond of `draw` over 10^8 calls, the best of the runs; the sum keeps the calls.
template <typename Draw>
double drawRate(Draw a_draw, double* a_sink) {
    double best = 0.0;
    for (int run = 0; run < kRuns; ++run) {
        const double start = benchpeer::cpuMs();
        double sum = 0.0;
        for (int i = 0; i < 100000000; ++i) sum += a_draw();
        best = std::max(best, 1e8 / (benchpeer::cpuMs() - start));
        *a_sink += sum;
    }
    return best;
}

// Microseconds per AIHelper.findClosestEntity call over 2,000 entities, the best of the runs: calls
// in a row, and calls each right after every body moved (the first search after a physics step).
// The moves run untimed; each such call is timed alone, less a call of an empty script function
// timed the same way.
struct ClosestEntityTimes {
    double repeated = 0.0, afterMoves = 0.0;
};

ClosestEntityTimes closestEntityUs() {
    HostContext context;
    gmMachine& machine = context.createMachine();
    machine.setPrintCallback(quietPrint);
    registerHostApi(context, "");
    machine.executeString(
        "global __qb_entityOrder = table(); global moving = table();"
        "for (i = 0; i < 2000; i = i + 1) {"
        "  local body = table(x = (i * 37) % 1000, y = (i * 91) % 500, ang = 0);"
        "  __qb_entityOrder[i] = table(PhysicsData = table(bodies = table(body)));"
        "  moving[i] = body;"
        "}"
        "global me = __qb_entityOrder[1234];"
        "global moveAll = function() { for (i = 0; i < 2000; i = i + 1) { local b = moving[i]; b.x = b.x + "
        "0.001; } };"
        "global search = function() { c = AIHelper.findClosestEntity(me); };"
        "global nothing = function() { c = me; };");
    constexpr int kAfterMoveCalls = 100;
    ClosestEntityTimes best{1e300, 1e300};
    for (int run = 0; run < kRuns; ++run) {
        const double start = benchpeer::cpuMs();
        machine.executeString("for (i = 0; i < 1000; i = i + 1) { c = AIHelper.findClosestEntity(me); }");
        best.repeated = std::min(best.repeated, (benchpeer::cpuMs() - start) * 1000.0 / 1000.0);
        double total = 0.0;
        for (int call = 0; call < kAfterMoveCalls; ++call) {
            machine.executeString("moveAll();");
            const double t0 = benchpeer::cpuMs();
            machine.executeString("search();");
            const double t1 = benchpeer::cpuMs();
            machine.executeString("nothing();");
            total += (t1 - t0) - (benchpeer::cpuMs() - t1);
        }
        best.afterMoves = std::min(best.afterMoves, total * 1000.0 / kAfterMoveCalls);
    }
    return best;
}

}  // namespace

int main() {
    const double luaRandom = luaLoopMs("10000000", "local v = math.random()");
    const double luaSin = luaLoopMs("1000000", "local v = math.sin(x)");
    if (luaRandom <= 0 || luaSin <= 0) {
        std::fprintf(stderr, "lua5.4 did not run\n");
        return 1;
    }
    report("10^7 RANDOM_GetRandomReal()", gmLoopMs("10000000", "v = RANDOM_GetRandomReal();"), luaRandom,
           1.3);
    report("10^6 MATH_SIN(x)", gmLoopMs("1000000", "v = MATH_SIN(x);"), luaSin, 1.5);

    double sink = 0.0;
    HostContext context;
    std::mt19937& engine = context.world().randomGlobalsGenerator;
    std::mt19937 plain(1);
    const double rawRate = drawRate([&] { return static_cast<double>(engine()); }, &sink);
    const double plainRate = drawRate([&] { return static_cast<double>(plain()); }, &sink);
    const double unitRate = drawRate([&] { return static_cast<double>(unitDraw(engine)); }, &sink);
    const double share = rawRate / plainRate;
    std::printf(
        "host engine %.0f draws/ms, std::mt19937 %.0f/ms: %.2f of its rate (target 0.95: %s);"
        " unit draws %.0f/ms%s\n",
        rawRate, plainRate, share, share >= 0.95 ? "met" : "NOT MET", unitRate, sink == 0.0 ? " " : "");
    const ClosestEntityTimes closest = closestEntityUs();
    std::printf(
        "AIHelper.findClosestEntity over 2,000 entities %.1f us per call, %.5f of the 16.67 ms step"
        " (target 40 us: %s); %.1f us right after every body moved (%s)\n",
        closest.repeated, closest.repeated / 16666.666, closest.repeated <= 40.0 ? "met" : "NOT MET",
        closest.afterMoves, closest.afterMoves <= 40.0 ? "met" : "NOT MET");
    return 0;
}
