// The main loop on an empty boot table with the stand-in graphics (no window, so nothing is
// presented): the host time of one step against the 16.67 ms budget, and the steps paced into
// 10 s of wall time at speeds 1.0 and 2.0.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/host_context.h"
#include "app/loop_host.h"
#include "app/main_loop.h"
#include "script/machine.h"

namespace {

constexpr double kBudgetMs = 16.666666;
constexpr double kStepShareTarget = 0.001;
constexpr int kTimedSteps = 20000;

// Virtual time that moves one fixed step between batches, so every iteration runs exactly one step
// and no wait is ever made: what is measured is the host's own work.
class SteppingClock final : public LoopClock {
public:
    uint64_t nowNs() override { return m_now += kFixedStepNs + 1; }
    void delayNs(uint64_t) override {}

private:
    uint64_t m_now = 0;
};

// The platform clock, asking the loop to stop once the run has lasted long enough.
class WallClock final : public LoopClock {
public:
    WallClock(HostContext& context, uint64_t runNs) : m_context(context), m_end(m_inner.nowNs() + runNs) {}
    uint64_t nowNs() override { return m_inner.nowNs(); }
    void delayNs(uint64_t ns) override {
        m_inner.delayNs(ns);
        if (m_inner.nowNs() >= m_end) m_context.window().quitRequest = true;
    }

private:
    SdlLoopClock m_inner;
    HostContext& m_context;
    uint64_t m_end;
};

bool bootTable(HostContext& context) {
    gmMachine& machine = context.createMachine();
    return machine.executeString("global __qb_boot = table(init = function() { return 1; });") == 0;
}

MainLoopSetup setupFor(HostContext& context, int frameLimit, std::FILE* summary) {
    MainLoopSetup setup;
    setup.current = context.machine()->getGlobals()->getByString(context.machine(), "__qb_boot");
    setup.frameLimit = frameLimit;
    setup.out = summary;  // the frame-limit summary line is not part of the report
    return setup;
}

// Steps made in 10 s at a speed; the init step is not counted.
int pacedSteps(float speed) {
    HostContext context;
    if (!bootTable(context)) return -1;
    HostLoopSeam seam(context);
    context.gameSystem().simulationSpeed = speed;
    WallClock clock(context, 10000000000ull);
    MainLoop(context.machine(), context.services(), seam, clock, setupFor(context, 0, stderr)).run();
    return context.gameSystem().tick - 1;
}

}  // namespace

int main() {
    {
        HostContext context;
        if (!bootTable(context)) return 1;
        HostLoopSeam seam(context);
        SteppingClock clock;
        std::FILE* summary = std::tmpfile();
        if (!summary) return 1;
        const auto start = std::chrono::steady_clock::now();
        MainLoop(context.machine(), context.services(), seam, clock, setupFor(context, kTimedSteps, summary))
            .run();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::fclose(summary);
        const double perStep = ms / kTimedSteps;
        const double share = perStep / kBudgetMs;
        std::printf("one step (empty boot table)      %8.4f ms   %.5f of the 16.67 ms budget %s\n", perStep,
                    share, share <= kStepShareTarget ? "(within 0.001)" : "(ABOVE 0.001)");
    }
    bool ok = true;
    struct Case {
        float speed;
        int expected, tolerance;
    };
    for (const Case& c : {Case{1.0f, 600, 1}, Case{2.0f, 1200, 3}}) {
        const int steps = pacedSteps(c.speed);
        const bool within = std::abs(steps - c.expected) <= c.tolerance;
        ok = ok && within;
        std::printf("10 s at speed %.1f                 %5d steps   target %d +- %d %s\n", c.speed, steps,
                    c.expected, c.tolerance, within ? "(within)" : "(OUTSIDE)");
    }
    return ok ? 0 : 1;
}
