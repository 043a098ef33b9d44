// One whole entity frame of a level: the flush (when dirty, as the main loop runs it), the update pass
// (update and postUpdate on every entity) and the draw pass (each entity's draw appends four items to its
// list), at 1,000 and 10,000 enabled entities. Reported as the share of the 16.67 ms step (targets 0.1 at
// 1,000 and 1.0 at 10,000, stretch 0.5) and against lua5.4 driving plain tables through the same calls
// (target 3x, stretch 2x). Processor time, the best of a few runs of many frames each.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/camera_follow.h"
#include "app/host_context.h"
#include "app/process_stack.h"
#include "app/script/host_api.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "support/lua_peer.h"
#include "world/entity_flush.h"

namespace {

constexpr int kRuns = 3;
constexpr double kStepMs = 16.666666;

void quietPrint(gmMachine*, const char*) {}

constexpr const char* kType =
    "global Bench_Thing = function(e) { return table(x = 0.0, y = 0.0, items = table(),"
    "  constructor = function() { .setIsEnabled(1); },"
    "  update = function(ms) { .x = .x + ms; },"
    "  postUpdate = function(ms) { .y = .y + 1.0; },"
    "  draw = function() { local l = .items; l[0] = .x; l[1] = .y; l[2] = 1.0; l[3] = 2.0; }); };";

// Milliseconds per frame of our host, the best run.
double hostFrameMs(int a_entities, int a_frames, int a_runs = kRuns) {
    double best = 1e300;
    for (int run = 0; run < a_runs; ++run) {
        HostContext context;
        gmMachine& machine = context.createMachine();
        machine.setPrintCallback(quietPrint);
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
        const std::string setup =
            std::string(kType) + "for (i = 0; i < " + std::to_string(a_entities) +
            "; i = i + 1) { EntityManager.createEntity(\"Bench_Thing\"); }"
            "global level = table(startLevel = 1, currentScreenX = 0, currentScreenY = 0);";
        if (machine.executeString(setup.c_str()) != 0) {
            std::fprintf(stderr, "setup failed\n");
            return -1.0;
        }
        gmVariable level = machine.getGlobals()->getByString(&machine, "level");
        const gmVariable step = gmVariable::makeFloat(static_cast<float>(kStepMs));
        const gmVariable dirty = gmVariable(machine.allocPermanentString("__qb_entityManagerDirty"));
        // As the main loop does: the flush runs when something was created or tagged.
        auto flushWhenDirty = [&] {
            const gmVariable flag = machine.getGlobals()->get(dirty);
            if (flag.isInt() && flag.getInt() != 0) flushEntities(&machine);
        };
        auto frame = [&] {
            flushWhenDirty();
            updateEntities(&machine, level, "update", &step, 1);
            updateEntities(&machine, level, "postUpdate", &step, 1);
            refreshEntityDrawLists(&machine, level, level.getTableObject());
        };
        frame();         // the first frame builds the records
        if (run == 0) {  // where the time goes, once per size
            double t[4] = {0, 0, 0, 0};
            for (int f = 0; f < a_frames; ++f) {
                double a = benchpeer::cpuMs();
                flushWhenDirty();
                double b = benchpeer::cpuMs();
                updateEntities(&machine, level, "update", &step, 1);
                double c = benchpeer::cpuMs();
                updateEntities(&machine, level, "postUpdate", &step, 1);
                double d = benchpeer::cpuMs();
                refreshEntityDrawLists(&machine, level, level.getTableObject());
                double e = benchpeer::cpuMs();
                t[0] += b - a;
                t[1] += c - b;
                t[2] += d - c;
                t[3] += e - d;
            }
            std::printf("%5d entities, ms per frame: flush %.3f  update %.3f  postUpdate %.3f  draw %.3f\n",
                        a_entities, t[0] / a_frames, t[1] / a_frames, t[2] / a_frames, t[3] / a_frames);
        }
        const double start = benchpeer::cpuMs();
        for (int f = 0; f < a_frames; ++f) frame();
        best = std::min(best, (benchpeer::cpuMs() - start) / a_frames);
    }
    return best;
}

// The same frame in Lua: per entity the flags the passes test, then the three calls.
double luaFrameMs(int a_entities, int a_frames) {
    const std::string n = std::to_string(a_entities), frames = std::to_string(a_frames);
    const std::string code =
        "local Thing = {}; Thing.__index = Thing;"
        " function Thing:update(ms) self.x = self.x + ms end;"
        " function Thing:postUpdate(ms) self.y = self.y + 1.0 end;"
        " function Thing:draw() local l = self.items; l[1] = self.x; l[2] = self.y; l[3] = 1.0; l[4] = 2.0 "
        "end;"
        " local all = {}; for i = 1, " +
        n +
        " do all[i] = setmetatable({x = 0.0, y = 0.0, items = {}, proc = 'Bench_Thing', enabled = 1}, Thing) "
        "end;"
        " local function active(e) return e.proc and (e.enabled or 1) ~= 0 and not e.proc:find('Process', 1, "
        "true) end;"
        " local function pass(name, ms) for i = 1, #all do local e = all[i];"
        "  if active(e) and (e.noUpdate or 0) == 0 then local f = e[name]; if f then f(e, ms) end end end "
        "end;"
        " local clock_ = os.clock; local start_ = clock_();"
        " for f = 1, " +
        frames +
        " do pass('update', 16.666666); pass('postUpdate', 16.666666);"
        "  for i = 1, #all do local e = all[i]; if active(e) and e.draw then e:draw() end end end;"
        " print((clock_() - start_) * 1000 / " +
        frames + ")";
    return benchpeer::luaBestMs(QB_LUA_PATH, code, kRuns);
}

void report(int a_entities, double a_ours, double a_lua, double a_budgetTarget, double a_budgetStretch) {
    const double budget = a_ours / kStepMs;
    const double ratio = a_ours / a_lua;
    std::printf("entity frame, %5d entities  %8.3f ms  budget %5.3f (target %.1f%s)  %s\n", a_entities,
                a_ours, budget, a_budgetTarget, a_budgetStretch > 0 ? ", stretch 0.5" : "",
                budget <= a_budgetTarget
                    ? (a_budgetStretch > 0 && budget <= a_budgetStretch ? "met, stretch met" : "met")
                    : "NOT MET");
    std::printf("  against lua5.4 %8.3f ms  ratio %5.2f (target 3.0, stretch 2.0)  %s\n", a_lua, ratio,
                ratio <= 2.0   ? "met, stretch met"
                : ratio <= 3.0 ? "met"
                               : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
    // `--host N FRAMES`: only our side at one size, once, for profilers.
    if (argc == 4 && std::string(argv[1]) == "--host") {
        const int entities = std::atoi(argv[2]), frames = std::atoi(argv[3]);
        if (entities <= 0 || frames <= 0) return 1;
        const double ms = hostFrameMs(entities, frames, 1);
        if (ms <= 0) return 1;
        std::printf("entity frame, %5d entities  %8.3f ms\n", entities, ms);
        return 0;
    }
    const double lua1k = luaFrameMs(1000, 200), lua10k = luaFrameMs(10000, 20);
    if (lua1k <= 0 || lua10k <= 0) {
        std::fprintf(stderr, "lua5.4 did not run\n");
        return 1;
    }
    const double ours1k = hostFrameMs(1000, 200), ours10k = hostFrameMs(10000, 20);
    if (ours1k <= 0 || ours10k <= 0) return 1;
    report(1000, ours1k, lua1k, 0.1, 0);
    report(10000, ours10k, lua10k, 1.0, 0.5);
    return 0;
}
