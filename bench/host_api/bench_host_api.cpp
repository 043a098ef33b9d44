// Two costs of the host API against lua5.4 doing the same work, each the best of a few runs of
// processor time:
// - a native call: 10^7 IsNull(i) through the registered API less the empty loop, over 10^7
//   rawequal(i, nil) less Lua's empty loop (target 1.5, stretch 1.0);
// - one step's six phase dispatches over a 4-deep stack of empty methods, over the same method calls
//   and inited checks on plain Lua tables (target 2).
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/host_context.h"
#include "app/process_stack.h"
#include "app/script/host_api.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "support/lua_peer.h"

namespace {

constexpr int kRuns = 5;
constexpr int kCalls = 10000000;
constexpr int kSteps = 200000;
constexpr const char* kPhases[] = {"init", "update", "postUpdate", "preDraw", "draw", "postDraw"};

void quietPrint(gmMachine*, const char*) {}

struct Host {
    Host() {
        gmMachine& machine = context.createMachine();
        machine.setPrintCallback(quietPrint);
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
    }
    gmMachine* machine() { return context.machine(); }
    HostContext context;
};

// Returns -1 when the script fails. The time covers the whole executeString call, not just the
// loop inside it.
double gmScriptMs(Host& a_host, const std::string& a_text) {
    const double start = benchpeer::cpuMs();
    if (a_host.machine()->executeString(a_text.c_str()) != 0) return -1.0;
    return benchpeer::cpuMs() - start;
}

// Each run subtracts an empty loop timed right after the full one, which removes the loop's own
// cost along with the fixed cost of executeString. The smallest difference is kept.
double gmCallMs() {
    Host host;
    const std::string loop = "for (i = 0; i < " + std::to_string(kCalls) + "; i = i + 1) { ";
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run)
        best = std::min(best, gmScriptMs(host, loop + "IsNull(i); }") - gmScriptMs(host, loop + "}"));
    return best;
}

double gmDispatchMs() {
    Host host;
    gmMachine* machine = host.machine();
    // The tables are marked as already initialised and have no init method, so the init phase has
    // no script method to call in them.
    machine->executeString(
        "global stack = table(); for (i = 0; i < 4; i = i + 1) { stack[i] = table(_hostInited = 1,"
        " update = function() {}, postUpdate = function() {}, preDraw = function() {}, draw = function() {},"
        " postDraw = function() {}); }");
    gmTableObject* stack = machine->getGlobals()->getByString(machine, "stack").getTableObject();
    for (int i = 0; i < 4; ++i) host.context.processes().stack.push(stack->get(i));
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const double start = benchpeer::cpuMs();
        for (int step = 0; step < kSteps; ++step) {
            // One measurement makes 200,000 x 6 = 1,200,000 phase dispatches, each over the four
            // stacked tables.
            for (const char* phase : kPhases) runProcessPhase(machine, gmVariable(), phase, nullptr, 0);
        }
        best = std::min(best, benchpeer::cpuMs() - start);
    }
    return best;
}

double luaMs(const std::string& a_code) { return benchpeer::luaBestMs(QB_LUA_PATH, a_code, kRuns); }

void report(const char* a_what, double a_ours, double a_lua, double a_target) {
    const double ratio = a_ours / a_lua;
    std::printf("%-44s %9.1f ms  lua5.4 %9.1f ms  ratio %5.2f  target %.1f  %s\n", a_what, a_ours, a_lua,
                ratio, a_target, ratio <= a_target ? "met" : "NOT MET");
}

}  // namespace

int main() {
    const std::string n = std::to_string(kCalls);
    // The script stores the time of the calling loop in a, restarts the clock, then subtracts the
    // empty loop. os.clock gives seconds, hence the factor of 1000.
    const double luaCall =
        luaMs("local c = os.clock; local t = c(); for i = 1, " + n +
              " do local _ = rawequal(i, nil) end; local a = c() - t; t = c(); for i = 1, " + n +
              " do end; print((a - (c() - t)) * 1000)");
    const std::string steps = std::to_string(kSteps);
    // Init is represented by a check of _hostInited on each table, so a step costs four checks and
    // 5 x 4 = 20 method calls.
    const double luaDispatch = luaMs(
        "local f = function(self) end; local s = {}; for i = 1, 4 do s[i] = {_hostInited = 1, update = f,"
        " postUpdate = f, preDraw = f, draw = f, postDraw = f} end;"
        " local phases = {'update', 'postUpdate', 'preDraw', 'draw', 'postDraw'};"
        " local c = os.clock; local t = c(); for step = 1, " +
        steps +
        " do for i = 1, 4 do local p = s[i]; if p._hostInited == 0 then p:init() end end;"
        " for k = 1, 5 do local name = phases[k]; for i = 1, 4 do local p = s[i]; p[name](p) end end end;"
        " print((c() - t) * 1000)");
    // Catches failure before either value is used as the divisor of a ratio.
    if (luaCall <= 0 || luaDispatch <= 0) {
        std::fprintf(stderr, "lua5.4 did not run\n");
        return 1;
    }
    report("10^7 native calls (less the empty loop)", gmCallMs(), luaCall, 1.5);
    report("2*10^5 steps of six phase dispatches", gmDispatchMs(), luaDispatch, 2.0);
    return 0;
}
