// The entity model's hot paths against lua5.4 doing the same work, each the best of a few runs of
// processor time, whole loops on both sides:
// - 10^7 delegated reads e.hp (the member lives on the behaviour) over Lua's __index to a table
//   (target 1.5); 10^7 reads of a member the entity holds itself over a plain Lua field read with a
//   metatable present (target 1.2); 10^7 mirrored writes over a Lua __newindex writing two tables
//   (target 2);
// - 10^6 c = a + b of vectors over Lua's __add building a table with a metatable (target 2.5);
// - 10,000 bare entities created (target 5 us each) and flushed; a steady flush of them (target
//   1 ms, and at least 3 times faster than the same registry rebuild written in Lua).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "support/lua_peer.h"
#include "world/entity_flush.h"

namespace {

constexpr int kRuns = 5;
constexpr int kReads = 10000000;
constexpr int kAdds = 1000000;
constexpr int kEntities = 10000;

void quietPrint(gmMachine*, const char*) {}

struct Host {
    Host() {
        gmMachine& machine = context.createMachine();
        machine.setPrintCallback(quietPrint);
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
    }
    gmMachine* machine() { return context.machine(); }
    bool run(const std::string& a_text) {
        if (machine()->executeString(a_text.c_str()) == 0) return true;
        std::fprintf(stderr, "script failed: %s\n", a_text.c_str());
        return false;
    }
    HostContext context;
};

double bestScriptMs(const std::string& a_setup, const std::string& a_loop) {
    Host host;
    if (!host.run(a_setup)) return -1.0;
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const double start = benchpeer::cpuMs();
        if (!host.run(a_loop)) return -1.0;
        best = std::min(best, benchpeer::cpuMs() - start);
    }
    return best;
}

double luaMs(const std::string& a_code) { return benchpeer::luaBestMs(QB_LUA_PATH, a_code, kRuns); }

std::string luaTimed(const std::string& a_setup, const std::string& a_body) {
    return a_setup + " local clock_ = os.clock; local start_ = clock_(); " + a_body +
           " print((clock_() - start_) * 1000)";
}

void report(const char* a_what, double a_ours, double a_lua, double a_target) {
    const double ratio = a_ours / a_lua;
    const bool met = a_ours > 0 && a_lua > 0 && ratio <= a_target;
    std::printf("%-44s %9.1f ms  lua5.4 %9.1f ms  ratio %5.2f  target %.1f  %s\n", a_what, a_ours, a_lua, ratio,
                a_target, met ? "met" : "NOT MET");
}

void reportLimit(const char* a_what, double a_value, const char* a_unit, double a_limit) {
    const bool met = a_value >= 0 && a_value <= a_limit;
    std::printf("%-44s %9.3f %s  target %.1f %s  %s\n", a_what, a_value, a_unit, a_limit, a_unit,
                met ? "met" : "NOT MET");
}

// Creation and flush of kEntities bare entities: microseconds per creation, and the best steady
// flush of them in milliseconds.
void entityCosts(double* a_createUs, double* a_flushMs) {
    *a_createUs = *a_flushMs = -1.0;
    double bestCreate = 1e300, bestFlush = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        Host host;
        const std::string n = std::to_string(kEntities);
        const double start = benchpeer::cpuMs();
        if (!host.run("for (i = 0; i < " + n + "; i = i + 1) { EntityManager.createEntity(\"Bench_Bare\"); }"))
            return;
        bestCreate = std::min(bestCreate, (benchpeer::cpuMs() - start) * 1000.0 / kEntities);
        flushEntities(host.machine());
        for (int flush = 0; flush < 5; ++flush) {
            // The main loop's collector frees the lists of the last flush between steps.
            host.machine()->collectGarbage(true);
            const double begin = benchpeer::cpuMs();
            flushEntities(host.machine());
            bestFlush = std::min(bestFlush, benchpeer::cpuMs() - begin);
        }
    }
    *a_createUs = bestCreate;
    *a_flushMs = bestFlush;
}

}  // namespace

int main() {
    const std::string reads = std::to_string(kReads);
    const std::string adds = std::to_string(kAdds);
    const std::string readLoop = "for (i = 0; i < " + reads + "; i = i + 1) { ";

    const std::string gmSetup =
        "global b = table(hp = 5); global e = table(_hostBehavior = b, own = 3);"
        "global va = vector2D(1, 2); global vb = vector2D(3, 4);";
    const double gmDelegated = bestScriptMs(gmSetup, "local x; local o = e; " + readLoop + "x = o.hp; }");
    const double gmOwn = bestScriptMs(gmSetup, "local x; local o = e; " + readLoop + "x = o.own; }");
    const double gmWrite = bestScriptMs(gmSetup, "local o = e; " + readLoop + "o.hp = i; }");
    const double gmAdd = bestScriptMs(
        gmSetup, "local a = va; local b = vb; local c; for (i = 0; i < " + adds + "; i = i + 1) { c = a + b; }");

    const std::string luaLoop = "for i = 1, " + reads + " do ";
    const double luaDelegated = luaMs(luaTimed(
        "local b = {hp = 5}; local e = setmetatable({own = 3}, {__index = b}); local x;", luaLoop + "x = e.hp end"));
    const double luaOwn = luaMs(luaTimed(
        "local b = {hp = 5}; local e = setmetatable({own = 3}, {__index = b}); local x;", luaLoop + "x = e.own end"));
    const double luaWrite = luaMs(
        luaTimed("local b, raw = {}, {}; local e = setmetatable({}, {__newindex = function(t, k, v) raw[k] = v;"
                 " b[k] = v end});",
                 luaLoop + "e.hp = i end"));
    const double luaAdd = luaMs(luaTimed(
        "local mt = {}; mt.__add = function(a, b) return setmetatable({x = a.x + b.x, y = a.y + b.y}, mt) end;"
        " local a = setmetatable({x = 1, y = 2}, mt); local b = setmetatable({x = 3, y = 4}, mt); local c;",
        "for i = 1, " + adds + " do c = a + b end"));
    // The flush's registry rebuild on 10,000 live entities: the new list, the deletion snapshot over
    // the registries with a met-before set, and the compacted order.
    const std::string n = std::to_string(kEntities);
    const double luaFlush = luaMs(
        "local all, order, byId, byUid = {}, {}, {}, {}; for i = 1, " + n +
        " do local e = {objectID = i}; e.behavior = e; all[i] = e; order[i] = e; byId[i] = e end;"
        " local function deleted(t) return (t.deleted or 0) ~= 0 or (t.delete or 0) ~= 0 end;"
        " local best = 1e300; for run = 1, 5 do local t = os.clock();"
        " local remaining = {}; local snapshot, met = {}, {};"
        " for _, reg in ipairs({all, byUid, byId}) do for _, v in pairs(reg) do local b = v.behavior or v;"
        " if not met[b] then met[b] = true; snapshot[#snapshot + 1] = b end end end;"
        " for i = 1, #all do local e = all[i]; if not deleted(e) then remaining[#remaining + 1] = e end end;"
        " for i = 1, #snapshot do local e = snapshot[i]; if deleted(e) and not met[e] then end end;"
        " local o2 = {}; for i = 1, #order do local e = order[i]; if (e.deleted or 0) == 0 then o2[#o2 + 1] = e end end;"
        " all, order = remaining, o2; best = math.min(best, os.clock() - t) end; print(best * 1000)");

    if (luaDelegated <= 0 || luaOwn <= 0 || luaWrite <= 0 || luaAdd <= 0 || luaFlush <= 0) {
        std::fprintf(stderr, "lua5.4 did not run\n");
        return 1;
    }
    double createUs, flushMs;
    entityCosts(&createUs, &flushMs);

    report("10^7 delegated reads e.hp", gmDelegated, luaDelegated, 1.5);
    report("10^7 own-member reads", gmOwn, luaOwn, 1.2);
    report("10^7 mirrored writes", gmWrite, luaWrite, 2.0);
    report("10^6 c = a + b", gmAdd, luaAdd, 2.5);
    reportLimit("creation of 10^4 bare entities, per entity", createUs, "us", 5.0);
    reportLimit("steady flush of 10^4 entities", flushMs, "ms", 1.0);
    const double faster = flushMs > 0 ? luaFlush / flushMs : 0.0;
    const bool met = faster >= 3.0;
    std::printf("%-44s %9.3f ms  lua5.4 %9.3f ms  %5.2fx faster  target 3.0x  %s\n", "steady flush against Lua",
                flushMs, luaFlush, faster, met ? "met" : "NOT MET");
    return 0;
}
