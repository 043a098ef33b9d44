// Two costs of the sequencers' per-step advance, each the best of a few runs of processor time:
// - runSequencerFrame with 10,000 triggers scheduled on slots that never come round (target: at most
//   3% of the 16.666666 ms step per call);
// - a call that fires one slot of 1000 empty `execute` actions, over 1000 pcalls of empty functions
//   timed with os.clock inside lua5.4 in the same run (target 8).
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "support/lua_peer.h"

namespace {

constexpr int kRuns = 5;
constexpr int kIdleCalls = 2000;
constexpr int kFiringCalls = 2000;
constexpr double kStepMs = 16.666666;

void quietPrint(gmMachine*, const char*) {}

struct Host {
    explicit Host(const char* a_setup) {
        gmMachine& machine = context.createMachine();
        machine.setPrintCallback(quietPrint);
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
        if (machine.executeString(a_setup) != 0) std::fprintf(stderr, "set-up did not compile\n");
    }
    // Milliseconds of processor time per call of the advance.
    double perCallMs(int a_calls) {
        AudioService& audio = *context.services().audio;
        const double start = benchpeer::cpuMs();
        for (int i = 0; i < a_calls; ++i) audio.runSequencerFrame(context.machine(), 16.666666f);
        return (benchpeer::cpuMs() - start) / a_calls;
    }
    HostContext context;
};

double luaMs(const std::string& a_code) { return benchpeer::luaBestMs(QB_LUA_PATH, a_code, kRuns); }

}  // namespace

int main() {
    // Pattern 7 never comes round with one pattern in the loop; the clock steps as in the game.
    double idle = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        Host host(
            "MainSequencer.start(); for (i = 0; i < 10000; i = i + 1) {"
            " MainSequencer.setTrigger(7, i % 32, table(execute = function() {})); }");
        idle = std::min(idle, host.perCallMs(kIdleCalls));
    }
    const double budget = kStepMs * 0.03;
    std::printf("%-52s %9.4f ms  target %.4f ms  %s\n", "runSequencerFrame, 10^4 triggers that do not fire",
                idle, budget, idle <= budget ? "met" : "NOT MET");

    // One step per pattern at a tempo where every call takes a step: every call fires the slot.
    double firing = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        Host host(
            "MainSequencer.setNumStepsPerPattern(1); MainSequencer.setBPM(900); MainSequencer.start();"
            "for (i = 0; i < 1000; i = i + 1) { MainSequencer.setTrigger(0, 0, table(execute = function() "
            "{})); }");
        firing = std::min(firing, host.perCallMs(kFiringCalls));
        // The slot must really have fired on every call: one more action proves it still does.
        gmMachine* machine = host.context.machine();
        machine->executeString("MainSequencer.setTrigger(0, 0, table(execute = function() { global fired = 1; }));");
        host.perCallMs(1);
        if (machine->getGlobals()->getByString(machine, "fired").getInt() != 1) {
            std::fprintf(stderr, "the slot did not fire\n");
            return 1;
        }
    }
    const std::string calls = std::to_string(kFiringCalls);
    const double lua = luaMs(
        "local f = function(self) end; local c = os.clock; local t = c();"
        " for k = 1, " +
        calls +
        " do for i = 1, 1000 do pcall(f) end end;"
        " print((c() - t) * 1000 / " +
        calls + ")");
    if (lua <= 0) {
        std::fprintf(stderr, "lua5.4 did not run\n");
        return 1;
    }
    const double ratio = firing / lua;
    std::printf("%-52s %9.4f ms  lua5.4 %9.4f ms  ratio %5.2f  target 8.0  %s\n",
                "one slot of 1000 empty actions fired", firing, lua, ratio, ratio <= 8.0 ? "met" : "NOT MET");
    return 0;
}
