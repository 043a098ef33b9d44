// One key event, the X key pressed and released, through a 4-deep process stack (onKeyPress and
// onKeyType on the press, onKeyRelease on the release) and 1,000 entities with onKeyPress and
// onKeyRelease, against lua5.4 making the same method calls on plain tables (target: ratio 2).
// Each side is the best of a few runs of processor time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/host_context.h"
#include "app/input/keyboard.h"
#include "app/script/host_api.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "support/lua_peer.h"

namespace {

constexpr int kRuns = 5;
constexpr int kEvents = 2000;
constexpr int kEntities = 1000;
constexpr int kScancodeX = 27;

// Discards script output, so printing can add neither time nor lines to the report.
void quietPrint(gmMachine*, const char*) {}

// Gives the best time for kEvents presses and releases, or -1.0 when the setup fails, which main
// reports as a side that did not run. The machine and its tables are built once, outside the
// timing, and shared by all runs.
double gmKeyEventsMs() {
    HostContext context;
    gmMachine& machine = context.createMachine();
    machine.setPrintCallback(quietPrint);
    gmBindStringLibrary(&machine);
    registerHostApi(context, "");
    const std::string setup =
        "global KeyProc = function(p) { p.onKeyPress = function(c) {}; p.onKeyType = function(c) {};"
        " p.onKeyRelease = function(c) {}; };"
        "for (i = 0; i < 4; i = i + 1) { GameSystem.runProcess(\"KeyProc\"); }"
        "global __qb_all = table(); for (i = 0; i < " +
        std::to_string(kEntities) +
        "; i = i + 1) { __qb_all[i] = table(onKeyPress = function(c) {}, onKeyRelease = function(c) {}); }";
    // The stack depth is checked as well as the script's result, because a shallower stack would
    // make fewer calls and flatter the ratio.
    if (machine.executeString(setup.c_str()) != 0 || context.processes().stack.size() != 4) return -1.0;
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const double start = benchpeer::cpuMs();
        for (int event = 0; event < kEvents; ++event) {
            keyboardKeyEvent(context, kScancodeX, true);
            keyboardKeyEvent(context, kScancodeX, false);
        }
        best = std::min(best, benchpeer::cpuMs() - start);
    }
    return best;
}

double luaMs(const std::string& a_code) { return benchpeer::luaBestMs(QB_LUA_PATH, a_code, kRuns); }

}  // namespace

int main() {
    // Per event this makes 4 * 3 process calls and 1000 * 2 entity calls, 2012 in all, or
    // 4,024,000 over 2000 events. The clock is read after the tables are built, and os.clock gives
    // processor seconds, hence the factor of 1000.
    const double lua = luaMs(
        "local f = function(self, c) end; local procs = {}; for i = 1, 4 do procs[i] = {onKeyPress = f,"
        " onKeyType = f, onKeyRelease = f} end; local all = {}; for i = 1, " +
        std::to_string(kEntities) +
        " do all[i] = {onKeyPress = f, onKeyRelease = f} end; local c = os.clock; local t = c();"
        " for e = 1, " +
        std::to_string(kEvents) +
        " do for i = 4, 1, -1 do local p = procs[i]; p:onKeyPress(23); p:onKeyType(23) end;"
        " for i = 1, #all do all[i]:onKeyPress(23) end;"
        " for i = 4, 1, -1 do procs[i]:onKeyRelease(23) end;"
        " for i = 1, #all do all[i]:onKeyRelease(23) end end; print((c() - t) * 1000)");
    const double ours = gmKeyEventsMs();
    // This also keeps zero out of the division below. If both sides fail, only lua5.4 is named.
    if (lua <= 0 || ours <= 0) {
        std::fprintf(stderr, "%s did not run\n", lua <= 0 ? "lua5.4" : "the key benchmark");
        return 1;
    }
    const double ratio = ours / lua;
    // A missed target changes only the printed word; the exit status stays 0.
    std::printf("%-44s %9.1f ms  lua5.4 %9.1f ms  ratio %5.2f  target 2.0  %s\n",
                "2*10^3 X key presses and releases", ours, lua, ratio, ratio <= 2.0 ? "met" : "NOT MET");
    return 0;
}
