// Time per rectangle query of the entity cache over 10,000 entities laid out like a level (ground
// runs, platforms, walls and many small pickups and creatures), 20 x 20 unit rectangles along the
// level, against Chipmunk2D's spatial hash with 8-unit cells holding the same boxes. Ours also
// sorts and de-duplicates its answer. Both answer the same entities; the program checks it. Times
// are the thread's CPU time, best of N, the two indexes taking turns.
//
// "rays": 1,000 Physics.raycastOne and 1,000 Physics.raycastSimple calls from a script loop across
// the 10,000-entity level, against cpSpaceSegmentQueryFirst over the same boxes as static shapes;
// and Physics.getShapesWithin over the level's 10,000 shapes (linear, reported without a target).
//
// "pile": N awake circles and boxes with initial velocities in a walled box, as entities, no
// gravity. Time per host step (tables, synchronisation, engine step, write-back) against the
// engine stepping a world built directly with the same bodies, and against Chipmunk2D's
// cpSpaceStep on the same scene (2 iterations, sleeping off). The share of a 60 Hz frame is a
// reference only.
//
// "pile with handlers": the same host step with the four contact handlers on one entity in ten,
// each counting its calls, against the host step without handlers.
//
// "isColliding": PhysicsData.isColliding() answered from geometry with the cache's grid for 1,000
// entities of the 10,000-entity level, against cpSpaceShapeQuery with the same boxes in one space.
// "level": the 10,000 entities of the level as static scenery with box shapes, the ground runs with
// outlines besides, 50 moving circles along it and 10 joints between pairs of them. Time per host
// step against the engine stepping a world that holds all 10,050 bodies built directly (the reach
// filter and the static description cache must pay for themselves), and against Chipmunk2D with
// the scenery in its static index and the same movers and joints.
#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "app/services/host_services.h"
#include "app/services/neutral_services.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/revolute_joint.h"
#include "physics/engine/world.h"
#include "physics/host/body_model.h"
#include "physics/host/contact_queries.h"
#include "physics/host/ground_gathering.h"
#include "physics/host/physics_host.h"
#include "platform/memory.h"
#include "script/machine.h"

namespace {

constexpr int kEntities = 10000;
constexpr int kQueries = 4000;
// Used for the queries that run in this process (rectangles, isColliding, rays); the step scenes
// that run in child processes use kFigureRuns.
constexpr int kRuns = 9;
// The step figures are each the best of this many runs, taken in turn, so that a burst of load on
// a shared machine weighs on no one side alone.
constexpr int kFigureRuns = 5;
constexpr float kQuerySize = 20.0f;
// Limit for the rectangle query alone; the other cases carry their own limits. Missing it adds a
// note to the output and leaves the exit code as it is.
constexpr double kTarget = 1.5;

// Owns the services of one context. HostServices holds only pointers to these members, so the
// provider has to stay alive as long as anything uses them. Physics is the PhysicsHost being
// measured; the others come from neutral_services.h.
class BenchProviders final : public ServiceProviders {
public:
    BenchProviders(WorldState& a_world, const Vfs& a_vfs) : m_entities(a_world), m_graphics(a_vfs) {}
    HostServices services() { return {&m_entities, &m_graphics, &m_physics, &m_audio, &m_online, &m_shell}; }

private:
    NeutralEntityService m_entities;
    NeutralGraphicsService m_graphics;
    PhysicsHost m_physics;
    NeutralAudioService m_audio;
    NeutralOnlineService m_online;
    NeutralShellService m_shell;
};

std::unique_ptr<ServiceProviders> chooseBenchServices(WorldState& a_world, const Vfs& a_vfs,
                                                      HostServices& a_services) {
    // The pointers are taken from the heap object before ownership is returned. Moving the
    // unique_ptr does not move the object, so they stay valid.
    auto providers = std::make_unique<BenchProviders>(a_world, a_vfs);
    a_services = providers->services();
    return providers;
}

// Centre and full width and height. The peers want corners or half extents, so each scene
// converts: a box at x = 8 with w = 16 spans 0 to 16.
struct Box {
    float x, y, w, h;
};

// A fixed pseudo-random sequence, the same on every run.
struct Lcg {
    // The state wraps modulo 2^32. Each user sets its own seed, so changing one layout's draws
    // does not disturb another's.
    std::uint32_t state = 12345u;
    float next() {
        state = state * 1664525u + 1013904223u;
        // Keeps the upper 24 bits and divides by 2^24, which a float holds exactly, so the result
        // is at least 0 and stays below 1.
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    }
};

// A level 6000 units long: the ground every 16 units, a platform or wall now and then, and the
// rest small things near the ground and the platforms.
std::vector<Box> levelLayout() {
    std::vector<Box> boxes;
    Lcg random;
    const float length = 6000.0f;
    // Centres run from 8 to 5992 in steps of 16, which gives 375 ground pieces at indices 0 to
    // 374. The random boxes follow them, so an index below 375 means ground.
    for (float x = 8.0f; x < length && boxes.size() < kEntities; x += 16.0f) {
        // The surface changes height every 400 units and cycles through 20, 30, 40, 50 and 60: x =
        // 1000 gives 1000 / 400 = 2 and so 40. The query, mover and ray layouts repeat this
        // expression and must change with it.
        const float ground = 20.0f + 10.0f * static_cast<float>((static_cast<int>(x) / 400) % 5);
        // The centre lies one unit below the surface and the piece is two high, so its top is
        // exactly at the ground height.
        boxes.push_back({x, ground - 1.0f, 16.0f, 2.0f});
    }
    while (boxes.size() < kEntities) {
        // The position and the kind are drawn first for every box, then a number of draws that
        // depends on the kind. An added or removed draw shifts every later box, and with it the
        // hit counts. Braced lists evaluate left to right, so the order of draws within one box is
        // fixed too.
        const float x = random.next() * length;
        const float ground = 20.0f + 10.0f * static_cast<float>((static_cast<int>(x) / 400) % 5);
        const float kind = random.next();
        // About 5 in 100 boxes become platforms and 2 in 100 walls; the rest are small squares. A
        // draw of 0.06 fails this test and passes the next, so it makes a wall.
        if (kind < 0.05f) {
            boxes.push_back({x, ground + 4.0f + random.next() * 20.0f, 6.0f + random.next() * 10.0f, 1.0f});
        } else if (kind < 0.07f) {
            // Half of the 16 unit height is added to the ground, so the wall stands on the
            // surface.
            boxes.push_back({x, ground + 8.0f, 2.0f, 16.0f});
        } else {
            // Sides range from 0.5 to just under 3. Adding half the size puts the lower edge
            // between 0 and 30 units above the ground, whatever the size.
            const float size = 0.5f + random.next() * 2.5f;
            boxes.push_back({x, ground + size * 0.5f + random.next() * 30.0f, size, size});
        }
    }
    return boxes;
}

// Runs one timed scene in a child process, so that no side steps over a heap another side left
// behind, and hands back what it returns (plain data); in this process when no child can be had.
template <class Scene>
auto isolated(Scene a_scene) {
    using Result = decltype(a_scene());
    // The result crosses the pipe as raw bytes, so it must be trivially copyable. A pointer would
    // pass this test yet mean nothing in the parent, so scenes should return numbers only.
    static_assert(std::is_trivially_copyable_v<Result>);
    int fds[2];
    if (pipe(fds) != 0) return a_scene();
    // The child gets a copy of the whole process, so the scene's captured references still work
    // there. Whatever it writes through them stays in the child; only the returned value comes
    // back.
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return a_scene();
    }
    if (child == 0) {
        close(fds[0]);
        const Result result = a_scene();
        // Results here are a double or a struct of a few numbers, far below the size a pipe takes
        // in one piece, so a short write is treated as a failure and not continued.
        const bool sent = write(fds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        // _exit skips the exit handlers and the flush of the copied stdio buffer; otherwise lines
        // the parent had not yet written out could appear twice.
        _exit(sent ? 0 : 1);
    }
    // The parent must close its own write end. With it open, the read below would wait for ever if
    // the child died without writing.
    close(fds[1]);
    Result result{};
    const bool received = read(fds[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(fds[0]);
    int status = 0;
    // Reaps the child after the read. Both a full result and a clean exit status are required,
    // since either alone could hide a failed run.
    waitpid(child, &status, 0);
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("  a timed run failed in its child process\n");
        std::exit(1);
    }
    return result;
}

// Time while the thread is off the processor does not count, and neither does work done on another
// thread. Only differences between two calls mean anything.
double cpuMillis() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Query rectangles following the level as a camera would, around the ground.
std::vector<CacheRect> queryRects() {
    std::vector<CacheRect> rects;
    Lcg random;
    random.state = 777u;
    for (int i = 0; i < kQueries; ++i) {
        // 5980 is the level's length less the rectangle's 20 units, so no rectangle reaches past
        // the end of the level.
        const float x = random.next() * 5980.0f;
        const float ground = 20.0f + 10.0f * static_cast<float>((static_cast<int>(x) / 400) % 5);
        // The lower edge lies between 8 below and 16 above the surface, so some rectangles hold
        // ground and others only what floats over it.
        const float y = ground - 8.0f + random.next() * 24.0f;
        rects.push_back({x, y, x + kQuerySize, y + kQuerySize});
    }
    return rects;
}

// The spatial index stores the address of this struct, so a box must not move while it is filed.
struct PeerBox {
    cpBB bb;
};

// Chipmunk calls this to learn the bounds of a filed object; it receives the same pointer that was
// inserted.
cpBB peerBounds(void* a_object) {
    return static_cast<PeerBox*>(a_object)->bb;
}

// The hash hands out the boxes filed in the cells the rectangle covers; the box test is the
// caller's, as in Chipmunk's own space queries.
struct PeerQuery {
    cpBB bb;
    std::vector<PeerBox*> hits;
};

cpCollisionID collect(void*, void* a_object, cpCollisionID a_id, void* a_data) {
    auto* query = static_cast<PeerQuery*>(a_data);
    auto* box = static_cast<PeerBox*>(a_object);
    // Sharing a cell does not mean overlapping: with 8 unit cells a candidate may lie several
    // units outside the rectangle. Without this test the hit totals could not match the cache's.
    if (cpBBIntersects(query->bb, box->bb)) query->hits.push_back(box);
    return a_id;
}

void peerQuery(cpSpatialIndex* a_hash, const CacheRect& a_rect, PeerQuery& a_query) {
    // Clearing keeps the vector's capacity, so after the first pass the timed queries seldom or
    // never allocate.
    a_query.hits.clear();
    a_query.bb = cpBBNew(a_rect.minX, a_rect.minY, a_rect.maxX, a_rect.maxY);
    cpSpatialIndexQuery(a_hash, nullptr, a_query.bb, collect, &a_query);
}

}  // namespace

// Centre position and velocity in units per millisecond. Circle radius, box size, mass and inertia
// are the same for all items and come from constants.
struct PileItem {
    float x, y, vx, vy;
    bool circle;
};

// One 60 Hz step in milliseconds. All three engines receive this same number, so the velocities
// are per millisecond in each of them.
constexpr float kPileStep = 16.666666f;
constexpr float kPileRadius = 0.4f, kPileHalf = 0.4f, kPileInertia = 0.1f;
// The warm-up steps are not timed; they let the bodies, contacts and caches come into being, so
// that the timed steps show the running cost.
constexpr int kPileWarmup = 10, kPileSteps = 40;

// Places the items on a square grid and reports half the inner size of the walled box. For 1000
// items the side is 32 and the half size 32 * 0.6 + 2 = 21.2.
std::vector<PileItem> pileLayout(int a_count, float* a_half) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(a_count))));
    *a_half = static_cast<float>(side) * 0.6f + 2.0f;
    std::vector<PileItem> items;
    Lcg random;
    random.state = 4242u;
    for (int i = 0; i < a_count; ++i) {
        // The grid is centred on the origin with 1.2 units between centres: for a side of 32 the
        // columns run from -18.6 to 18.6. Items are 0.8 wide, so none touch at the start and all
        // lie inside the walls.
        const float x = (static_cast<float>(i % side) - static_cast<float>(side) * 0.5f) * 1.2f + 0.6f;
        const float y = (static_cast<float>(i / side) - static_cast<float>(side) * 0.5f) * 1.2f + 0.6f;
        // Each velocity component stays within 0.005 units per millisecond, at most about 0.083
        // units a step. Even items are circles and odd ones boxes.
        items.push_back({x, y, (random.next() - 0.5f) * 0.01f, (random.next() - 0.5f) * 0.01f, i % 2 == 0});
    }
    return items;
}

// Each row holds a centre as a multiple of the half size, then a width and a height. A dimension
// above 1 marks the long side and grows by twice the half size: for 21.2 the first wall is at (0,
// -21.2), 2 + 42.4 = 44.4 wide and 0.5 high. The three pile scenes each repeat this rule.
const float kWalls[4][4] = {{0, -1, 2, 0.5f}, {0, 1, 2, 0.5f}, {-1, 0, 0.5f, 2}, {1, 0, 0.5f, 2}};

// For reference: the host's own engine world stepped as many times again with nothing of the host
// around it, the contact listener silenced. The world is dropped after.
double stepAlone(PhysicsHost& a_host, int a_steps) {
    Box2DWorldBridge* bridge = a_host.world().bridge.get();
    // Without an engine world there is nothing to step, and the figure is reported as 0.
    if (!bridge) return 0.0;
    b2World& world = bridge->world;
    world.setContactListener(nullptr);
    const double start = cpuMillis();
    // The world goes on from where the host's steps left it, while the script tables no longer
    // follow. The host must not be stepped after this.
    for (int i = 0; i < a_steps; ++i) world.step(kPileStep, 2, 2);
    return (cpuMillis() - start) / a_steps;
}

// One shared function serves all four handlers, and its counter is a script global that hostPile
// reads back at the end.
const char* kCountingHandlers = "global calls = 0; global count = function(o) { global calls = calls + 1; };";

// Builds the pile as script tables, lets the host find them through the machine's globals, and
// returns the mean time per step. The call count includes the warm-up steps, because the counter
// is not reset before the timing starts.
double hostPile(const std::vector<PileItem>& a_items, float a_half, bool a_handlers = false,
                int* a_calls = nullptr, int a_steps = kPileSteps, double* a_alone = nullptr) {
    // A fresh context for each call, so no bodies, contacts or cached descriptions carry over from
    // an earlier run.
    HostContext context(chooseBenchServices);
    gmMachine& machine = context.createMachine();
    PhysicsHost& host = *PhysicsHost::of(&machine);
    machine.executeString(kCountingHandlers, nullptr, true, "bench.gm");
    const gmVariable counter = machine.getGlobals()->getByString(&machine, "count");
    {
        // The new tables are at first known only to C++ locals, so this spans the whole
        // construction. The braces end it before any step runs, and collection is not held off
        // during the measurement.
        gmCollectionGuard hold(&machine);
        gmTableObject* all = machine.allocTableObject();
        machine.getGlobals()->setByString(&machine, "__qb_all", gmVariable(all));
        // Builds the chain the host walks: entity, PhysicsData, body 0, shape 0, and a link from
        // the shape back to its body. It returns the body and shape so that the caller can fill in
        // geometry and motion.
        auto add = [&](float x, float y, float mass) {
            gmTableObject* entity = machine.allocTableObject();
            gmTableObject* physics = machine.allocTableObject();
            gmTableObject* body = newScriptBody(&machine);
            gmTableObject* shapes = machine.allocTableObject();
            gmTableObject* shape = machine.allocTableObject();
            entity->setByString(&machine, "PhysicsData", gmVariable(physics));
            // The list of bodies is obtained from the host and not allocated here, so it is the
            // one the host itself uses for this physics table.
            host.physicsDataBodies(&machine, physics)->set(&machine, 0, gmVariable(body));
            body->setByString(&machine, "x", gmVariable::makeFloat(x));
            body->setByString(&machine, "y", gmVariable::makeFloat(y));
            body->setByString(&machine, "mass", gmVariable::makeFloat(mass));
            body->setByString(&machine, "_hostShapes", gmVariable(shapes));
            shapes->set(&machine, 0, gmVariable(shape));
            shape->setByString(&machine, "_hostBody", gmVariable(body));
            all->set(&machine, all->count(), gmVariable(entity));
            return std::pair(body, shape);
        };
        for (const auto& wall : kWalls) {
            // Mass 0 is what sets the walls apart as fixed; the items below get mass 1.
            auto [body, shape] = add(wall[0] * a_half, wall[1] * a_half, 0.0f);
            shape->setByString(&machine, "box", gmVariable::makeInt(1));
            shape->setByString(&machine, "w",
                               gmVariable::makeFloat(wall[2] + (wall[2] > 1 ? 2 * a_half : 0)));
            shape->setByString(&machine, "h",
                               gmVariable::makeFloat(wall[3] + (wall[3] > 1 ? 2 * a_half : 0)));
        }
        int index = 0;
        for (const PileItem& item : a_items) {
            auto [body, shape] = add(item.x, item.y, 1.0f);
            // The counter moves only when handlers are wanted and starts after the walls, so items
            // 0, 10, 20 and so on get them: 100 of 1000. These are all even, so every entity with
            // handlers is a circle.
            if (a_handlers && index++ % 10 == 0) {
                // The entity was appended last by add, so it is found at the end of the list.
                gmTableObject* entity = all->get(all->count() - 1).getTableObject();
                for (const char* name :
                     {"onEntityCollidePreSolve", "onEntitySeparate", "onEntityCollide", "onEntityTouch"})
                    entity->setByString(&machine, name, counter);
            }
            body->setByString(&machine, "vx", gmVariable::makeFloat(item.vx));
            body->setByString(&machine, "vy", gmVariable::makeFloat(item.vy));
            // Set to the same inertia the two directly built worlds use, so that all three turn
            // their bodies alike.
            body->setByString(&machine, "_hostMassInertia", gmVariable::makeFloat(kPileInertia));
            // Keeps the items awake as the directly built world does; sleeping bodies would drop
            // out of the work and make the step look cheaper.
            body->setByString(&machine, "_hostAllowSleeping", gmVariable::makeInt(0));
            if (item.circle) {
                shape->setByString(&machine, "r", gmVariable::makeFloat(kPileRadius));
            } else {
                shape->setByString(&machine, "box", gmVariable::makeInt(1));
                shape->setByString(&machine, "w", gmVariable::makeFloat(2 * kPileHalf));
                shape->setByString(&machine, "h", gmVariable::makeFloat(2 * kPileHalf));
            }
        }
    }
    // The first steps also have to turn the new script tables into engine bodies, so they are left
    // out of the time.
    for (int i = 0; i < kPileWarmup; ++i) host.stepPhysics(&machine, kPileStep, false);
    const double start = cpuMillis();
    for (int i = 0; i < a_steps; ++i) host.stepPhysics(&machine, kPileStep, false);
    const double ms = (cpuMillis() - start) / a_steps;
    // Comes last because it removes the contact listener and moves the engine world away from the
    // tables.
    if (a_alone) *a_alone = stepAlone(host, a_steps);
    if (a_calls) {
        // A value of -1 tells the reader that the global no longer holds an integer, so the count
        // cannot be believed.
        const gmVariable calls = machine.getGlobals()->getByString(&machine, "calls");
        *a_calls = calls.isInt() ? calls.getInt() : -1;
    }
    return ms;
}

// The pile of 1,000 with and without handlers, best of three each.
void handlerPileBench() {
    float half = 0.0f;
    const std::vector<PileItem> items = pileLayout(1000, &half);
    double plain = 1e30, handled = 1e30;
    int calls = 0;
    // The two sides take turns in this process, each building its scene anew. The printed call
    // count is that of the last run with handlers, not of the fastest.
    for (int run = 0; run < 3; ++run) {
        plain = std::min(plain, hostPile(items, half));
        handled = std::min(handled, hostPile(items, half, true, &calls));
    }
    const double ratio = handled / plain;
    std::printf("pile with handlers, 1000 circles and boxes, handlers on one in ten, %d steps\n", kPileSteps);
    std::printf("  without handlers %8.3f ms per step\n", plain);
    std::printf("  with handlers    %8.3f ms per step (%d handler calls)\n", handled, calls);
    std::printf("  ratio            %8.2f (target <= 1.5)%s\n", ratio, ratio <= 1.5 ? "" : "  ABOVE TARGET");
}

// Chipmunk calls this once for each shape the probe overlaps; the data pointer is the caller's
// counter.
void countHit(cpShape*, cpContactPointSet*, void* a_data) {
    ++*static_cast<int*>(a_data);
}

// Needs the entity list in the globals in the same order as a_boxes, because one index picks both
// the entity and the box its probe is made from. The bounds for the peer come from the boxes, the
// answer on our side from the tables.
void collidingQueryBench(gmMachine& a_machine, const std::vector<Box>& a_boxes) {
    gmTableObject* all = a_machine.getGlobals()->getByString(&a_machine, "__qb_all").getTableObject();
    constexpr int kAsked = 1000;
    std::vector<gmTableObject*> asked;
    std::vector<size_t> askedIndex;
    for (int i = 0; i < kAsked; ++i) {
        // Spreads the questions evenly over the level: with 10,000 boxes the indices are 3, 13, 23
        // up to 9993. The first 38 are ground pieces, the others come from the random part of the
        // layout.
        const size_t index = static_cast<size_t>(i) * a_boxes.size() / kAsked + 3;
        askedIndex.push_back(index);
        asked.push_back(all->get(static_cast<int>(index))
                            .getTableObject()
                            ->getByString(&a_machine, "PhysicsData")
                            .getTableObject());
    }
    cpSpace* space = cpSpaceNew();
    // The same 8 unit cells as in the rectangle comparison, in place of Chipmunk's default
    // bounding box tree.
    cpSpaceUseSpatialHash(space, 8.0, 2 * kEntities);
    cpBody* ground = cpSpaceGetStaticBody(space);
    for (const Box& box : a_boxes)
        cpSpaceAddShape(space, cpBoxShapeNew2(ground,
                                              cpBBNew(box.x - box.w / 2, box.y - box.h / 2, box.x + box.w / 2,
                                                      box.y + box.h / 2),
                                              0.0));
    cpSpaceReindexStatic(space);
    // The probe body and its shapes are never added to the space. Each probe still finds the
    // static copy of its own box, so the peer's count is at least one per entity in principle and
    // higher than ours.
    cpBody* probe = cpBodyNewKinematic();
    std::vector<cpShape*> probes;
    for (size_t index : askedIndex) {
        const Box& box = a_boxes[index];
        cpShape* shape = cpBoxShapeNew2(
            probe, cpBBNew(box.x - box.w / 2, box.y - box.h / 2, box.x + box.w / 2, box.y + box.h / 2), 0.0);
        // A shape outside a space is not updated by any step, so its world bounds are set here.
        // The identity transform fits because the corners are already in level coordinates.
        cpShapeUpdate(shape, cpTransformIdentity);
        probes.push_back(shape);
    }
    int oursTouching = 0, peerHits = 0;
    // A first pass outside the timing gives the counts to print and warms both sides. Ours counts
    // an entity once however many others it touches, while the peer counts every overlap, so the
    // two numbers are not expected to agree.
    for (gmTableObject* physics : asked) oursTouching += isEntityColliding(&a_machine, physics) ? 1 : 0;
    for (cpShape* shape : probes) cpSpaceShapeQuery(space, shape, countHit, &peerHits);
    double oursBest = 1e30, peerBest = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        double start = cpuMillis();
        for (gmTableObject* physics : asked) isEntityColliding(&a_machine, physics);
        oursBest = std::min(oursBest, cpuMillis() - start);
        // The callback needs somewhere to count; the totals printed later come from the first
        // pass.
        int hits = 0;
        start = cpuMillis();
        for (cpShape* shape : probes) cpSpaceShapeQuery(space, shape, countHit, &hits);
        peerBest = std::min(peerBest, cpuMillis() - start);
    }
    for (cpShape* shape : probes) cpShapeFree(shape);
    cpBodyFree(probe);
    cpSpaceFree(space);
    // Milliseconds per pass become microseconds per entity: a pass of 2 ms over 1000 entities is 2
    // us each.
    const double oursUs = oursBest * 1e3 / kAsked, peerUs = peerBest * 1e3 / kAsked;
    const double ratio = oursUs / peerUs;
    std::printf("isColliding, %d of %d entities, geometry with grid candidates, best of %d\n", kAsked,
                kEntities, kRuns);
    std::printf("  isColliding         %8.3f us per entity (%d touching)\n", oursUs, oursTouching);
    std::printf("  cpSpaceShapeQuery   %8.3f us per entity (%d overlaps, itself included)\n", peerUs,
                peerHits);
    std::printf("  ratio               %8.2f (target <= 3.0)%s\n", ratio,
                ratio <= 3.0 ? "" : "  ABOVE TARGET");
}

// The same pile built straight in the engine, with no tables, synchronisation or handlers.
// Positions, sizes, inertia, step length, warm-up and iteration counts must follow hostPile, or
// the ratio no longer shows the host's overhead.
double enginePile(const std::vector<PileItem>& a_items, float a_half) {
    b2World world(b2Vec2(0.0f, 0.0f), true);
    for (const auto& wall : kWalls) {
        b2BodyDef def;
        def.position = b2Vec2(wall[0] * a_half, wall[1] * a_half);
        b2Body* body = world.createBody(&def);
        b2PolygonShape box;
        // The engine's box takes half extents, hence the factor 0.5 on the full wall size.
        box.setAsOrientedBox((wall[2] + (wall[2] > 1 ? 2 * a_half : 0)) * 0.5f,
                             (wall[3] + (wall[3] > 1 ? 2 * a_half : 0)) * 0.5f, b2Vec2(0, 0), 0.0f);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.frictionForPlayer = 0.3f;
        body->createFixture(&fixture);
    }
    // Walls are left without mass. The mass data given to each item below is what makes it a
    // moving body.
    for (const PileItem& item : a_items) {
        b2BodyDef def;
        def.position = b2Vec2(item.x, item.y);
        def.allowSleep = false;
        b2Body* body = world.createBody(&def);
        b2PolygonShape box;
        b2CircleShape circle;
        b2FixtureDef fixture;
        fixture.frictionForPlayer = 0.3f;
        if (item.circle) {
            circle.radius = kPileRadius;
            fixture.shape = &circle;
        } else {
            box.setAsOrientedBox(kPileHalf, kPileHalf, b2Vec2(0, 0), 0.0f);
            fixture.shape = &box;
        }
        body->createFixture(&fixture);
        // Set after the fixture, because adding a fixture may work the mass out again from its
        // density. The explicit values then stand.
        b2MassData mass;
        mass.mass = 1.0f;
        mass.I = kPileInertia;
        body->setMassData(&mass);
        body->linearVelocity = b2Vec2(item.vx, item.vy);
    }
    for (int i = 0; i < kPileWarmup; ++i) world.step(kPileStep, 2, 2);
    const double start = cpuMillis();
    for (int i = 0; i < kPileSteps; ++i) world.step(kPileStep, 2, 2);
    return (cpuMillis() - start) / kPileSteps;
}

double chipmunkPile(const std::vector<PileItem>& a_items, float a_half) {
    cpSpace* space = cpSpaceNew();
    // Chipmunk's default is 10 solver iterations; two brings it in line with the two the engine is
    // given per step. Its sleeping is off by default and is left so.
    cpSpaceSetIterations(space, 2);
    cpSpaceSetGravity(space, cpv(0, 0));
    cpBody* ground = cpSpaceGetStaticBody(space);
    for (const auto& wall : kWalls) {
        // Applies the long side rule of kWalls with full sizes, since the box is made from its
        // corners.
        const double w = wall[2] + (wall[2] > 1 ? 2 * a_half : 0),
                     h = wall[3] + (wall[3] > 1 ? 2 * a_half : 0);
        const double x = wall[0] * a_half, y = wall[1] * a_half;
        cpShape* shape = cpSpaceAddShape(
            space, cpBoxShapeNew2(ground, cpBBNew(x - w / 2, y - h / 2, x + w / 2, y + h / 2), 0.0));
        cpShapeSetFriction(shape, 0.2);
    }
    std::vector<cpBody*> bodies;
    for (const PileItem& item : a_items) {
        cpBody* body = cpSpaceAddBody(space, cpBodyNew(1.0, kPileInertia));
        cpBodySetPosition(body, cpv(item.x, item.y));
        cpBodySetVelocity(body, cpv(item.vx, item.vy));
        cpShape* shape = item.circle ? cpCircleShapeNew(body, kPileRadius, cpvzero)
                                     : cpBoxShapeNew(body, 2 * kPileHalf, 2 * kPileHalf, 0.0);
        cpShapeSetFriction(cpSpaceAddShape(space, shape), 0.2);
        bodies.push_back(body);
    }
    // The time step is in milliseconds here too, which is consistent because the velocities are
    // per millisecond.
    for (int i = 0; i < kPileWarmup; ++i) cpSpaceStep(space, kPileStep);
    const double start = cpuMillis();
    for (int i = 0; i < kPileSteps; ++i) cpSpaceStep(space, kPileStep);
    const double ms = (cpuMillis() - start) / kPileSteps;
    cpSpaceFree(space);
    for (cpBody* body : bodies) cpBodyFree(body);
    return ms;
}

// The pile at both sizes; false when a ratio is above its target.
bool pileBench() {
    // Both overhead ratios are kept until the end to see how the host scales with the number of
    // bodies.
    double ratios[2] = {0, 0};
    bool ok = true;
    const int sizes[2] = {1000, 10000};
    for (int k = 0; k < 2; ++k) {
        float half = 0.0f;
        const std::vector<PileItem> items = pileLayout(sizes[k], &half);
        double ours = 1e30, engine = 1e30, peer = 1e30;
        for (int run = 0; run < kFigureRuns; ++run) {
            // Each scene runs in its own child and the three sides follow one another within a
            // run, so a slow moment on the machine is shared between them.
            ours = std::min(ours, isolated([&] { return hostPile(items, half); }));
            engine = std::min(engine, isolated([&] { return enginePile(items, half); }));
            peer = std::min(peer, isolated([&] { return chipmunkPile(items, half); }));
        }
        ratios[k] = ours / engine;
        const double peerRatio = ours / peer;
        std::printf("pile, %d circles and boxes in a walled box, %d steps, best of %d\n", sizes[k], kPileSteps,
                    kFigureRuns);
        std::printf("  stepPhysics     %8.3f ms per step (%.1f%% of a 60 Hz frame)\n", ours,
                    ours / 16.67 * 100.0);
        std::printf("  b2World::step   %8.3f ms   host overhead ratio %.2f (target <= 4.0)%s\n", engine,
                    ratios[k], ratios[k] <= 4.0 ? "" : "  ABOVE TARGET");
        std::printf("  cpSpaceStep     %8.3f ms   ratio %.2f (target <= 4.0)%s\n", peer, peerRatio,
                    peerRatio <= 4.0 ? "" : "  ABOVE TARGET");
        // Each size has to meet both limits, against the bare engine and against Chipmunk.
        ok = ok && ratios[k] <= 4.0 && peerRatio <= 4.0;
    }
    // Shows whether the overhead grows faster than the engine's own work. Ratios of 2.0 at 1000
    // and 2.6 at 10,000 bodies give 1.30, above the 1.25 limit although both pass their own.
    const double growth = ratios[1] / ratios[0];
    std::printf("  10,000 ratio / 1,000 ratio %.2f (target <= 1.25)%s\n", growth,
                growth <= 1.25 ? "" : "  ABOVE TARGET");
    return ok && growth <= 1.25;
}

// Centre and velocity in units per millisecond; all movers are circles of the radius kMoverRadius.
struct LevelMover {
    float x, y, vx, vy;
};

// Joint k uses movers 2k and 2k + 1, so there must be at least twice as many movers as joints.
// Here 10 joints use movers 0 to 19 and the other 30 move freely.
constexpr int kLevelMovers = 50, kLevelJoints = 10, kLevelSteps = 60;
constexpr float kMoverRadius = 0.4f;

// Movers just above the ground, spread along the level; the first 20 in joined pairs.
std::vector<LevelMover> levelMovers() {
    std::vector<LevelMover> movers;
    Lcg random;
    random.state = 99u;
    for (int i = 0; i < kLevelMovers; ++i) {
        // Pairs stand 230 units apart and their two members 1.5: mover 5 is at 60 + 2 * 230 + 1.5
        // = 521.5. The last pair starts at 5580, still inside the level.
        const float x = 60.0f + static_cast<float>(i / 2) * 230.0f + static_cast<float>(i % 2) * 1.5f;
        const float ground = 20.0f + 10.0f * static_cast<float>((static_cast<int>(x) / 400) % 5);
        movers.push_back({x, ground + 3.0f, (random.next() - 0.5f) * 0.02f, (random.next() - 0.5f) * 0.005f});
    }
    return movers;
}

// Ground views as entity outlines give them: the entity's `outline` list of points.
bool levelOutline(gmMachine* a_machine, gmTableObject* a_entity, GroundView& a_view) {
    // The body's own shapes are gathered first and the outline points are added to the same view.
    // An entity without an outline gets just the result for its shapes.
    const bool bodies = gatherBodyShapesView(a_machine, a_entity, a_view);
    gmTableObject* outline = a_entity->getByString(a_machine, "outline").getTableObject();
    if (!outline) return bodies;
    for (int i = 0; i < outline->count(); ++i) {
        gmTableObject* point = outline->get(i).getTableObject();
        a_view.points.push_back({point->getByString(a_machine, "x").getFloat(),
                                 point->getByString(a_machine, "y").getFloat()});
    }
    return true;
}

// The movers' end state, bit for bit, so that two builds can be told to step the same world.
std::uint64_t moverChecksum(gmMachine& a_machine, const std::vector<gmTableObject*>& a_bodies) {
    // Mixes in the bits of each value by exclusive or and then a multiplication, so the sum
    // depends on order as well as on values. Sums can be compared only while the order of bodies
    // and keys stays the same.
    std::uint64_t sum = 1469598103934665603ull;
    for (gmTableObject* body : a_bodies) {
        for (const char* key : {"x", "y", "ang", "vx", "vy", "rotateVel"}) {
            const float value = body->getByString(&a_machine, key).getFloat();
            std::uint32_t bits = 0;
            // Copies the bits and does not convert the number, so the smallest rounding difference
            // changes the sum, and 0.0 and -0.0 count as different.
            std::memcpy(&bits, &value, sizeof bits);
            sum = (sum ^ bits) * 1099511628211ull;
        }
    }
    return sum;
}

// The host's step over the level; `a_alone` gets, for reference, the host's own engine world (only
// the statics within the movers' reach, and the movers) stepped as many times on its own.
double hostLevel(const std::vector<Box>& a_boxes, const std::vector<LevelMover>& a_movers,
                 std::uint64_t* a_checksum, double* a_alone, int* a_bodies) {
    HostContext context(chooseBenchServices);
    gmMachine& machine = context.createMachine();
    PhysicsHost& host = *PhysicsHost::of(&machine);
    // Installed before the first step, so that the ground outlines are seen from the start and not
    // only the box shapes.
    host.world().grounds.gather = levelOutline;
    std::vector<gmTableObject*> bodies;
    {
        gmCollectionGuard hold(&machine);
        gmTableObject* all = machine.allocTableObject();
        machine.getGlobals()->setByString(&machine, "__qb_all", gmVariable(all));
        // Builds the same chain as in the pile, with links back from the body to its physics table
        // and on to the entity besides. The entity is returned too, because the outline is
        // attached to it.
        auto add = [&](float x, float y, float mass) {
            gmTableObject* entity = machine.allocTableObject();
            gmTableObject* physics = machine.allocTableObject();
            gmTableObject* body = newScriptBody(&machine);
            gmTableObject* shapes = machine.allocTableObject();
            gmTableObject* shape = machine.allocTableObject();
            entity->setByString(&machine, "PhysicsData", gmVariable(physics));
            physics->setByString(&machine, "_hostOwner", gmVariable(entity));
            host.physicsDataBodies(&machine, physics)->set(&machine, 0, gmVariable(body));
            body->setByString(&machine, "_hostPhysics", gmVariable(physics));
            body->setByString(&machine, "x", gmVariable::makeFloat(x));
            body->setByString(&machine, "y", gmVariable::makeFloat(y));
            body->setByString(&machine, "mass", gmVariable::makeFloat(mass));
            body->setByString(&machine, "_hostShapes", gmVariable(shapes));
            shapes->set(&machine, 0, gmVariable(shape));
            shape->setByString(&machine, "_hostBody", gmVariable(body));
            all->set(&machine, all->count(), gmVariable(entity));
            return std::tuple(entity, body, shape);
        };
        for (const Box& box : a_boxes) {
            auto [entity, body, shape] = add(box.x, box.y, 0.0f);
            shape->setByString(&machine, "box", gmVariable::makeInt(1));
            shape->setByString(&machine, "w", gmVariable::makeFloat(box.w));
            shape->setByString(&machine, "h", gmVariable::makeFloat(box.h));
            // Picks out the ground pieces by size. The exact comparison works because their 16 and
            // 2 are stored as constants; walls are 2 by 16, platforms 1 high and the rest square,
            // so only the 375 ground pieces pass.
            if (box.h != 2.0f || box.w != 16.0f) continue;
            gmTableObject* outline = machine.allocTableObject();
            // The corners go round the box from the lower left. The first piece, centred at (8,
            // 19), gives (0, 18), (16, 18), (16, 20) and (0, 20).
            for (auto [dx, dy] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}) {
                gmTableObject* point = machine.allocTableObject();
                point->setByString(&machine, "x", gmVariable::makeFloat(box.x + dx * box.w));
                point->setByString(&machine, "y", gmVariable::makeFloat(box.y + dy * box.h));
                outline->set(&machine, outline->count(), gmVariable(point));
            }
            entity->setByString(&machine, "outline", gmVariable(outline));
        }
        for (const LevelMover& mover : a_movers) {
            auto [entity, body, shape] = add(mover.x, mover.y, 1.0f);
            shape->setByString(&machine, "r", gmVariable::makeFloat(kMoverRadius));
            body->setByString(&machine, "vx", gmVariable::makeFloat(mover.vx));
            body->setByString(&machine, "vy", gmVariable::makeFloat(mover.vy));
            body->setByString(&machine, "_hostMassInertia", gmVariable::makeFloat(kPileInertia));
            body->setByString(&machine, "_hostAllowSleeping", gmVariable::makeInt(0));
            // Only movers are collected, in layout order; the joints below and the checksum both
            // rely on that order.
            bodies.push_back(body);
        }
        gmTableObject* joints = machine.allocTableObject();
        machine.getGlobals()->setByString(&machine, "__qb_joints", gmVariable(joints));
        // The anchors lie 0.75 to the right of the first body and 0.75 to the left of the second.
        // Partners start 1.5 apart at the same height, so the anchors meet and no joint starts out
        // stretched. Both directly built levels use the same anchors.
        for (int k = 0; k < kLevelJoints; ++k) {
            gmTableObject* joint = machine.allocTableObject();
            joint->setByString(&machine, "type", gmVariable::makeInt(1));
            joint->setByString(&machine, "_ready", gmVariable::makeInt(1));
            joint->setByString(&machine, "_a", gmVariable(bodies[2 * k]));
            joint->setByString(&machine, "_b", gmVariable(bodies[2 * k + 1]));
            joint->setByString(&machine, "_ax", gmVariable::makeFloat(0.75f));
            joint->setByString(&machine, "_bx", gmVariable::makeFloat(-0.75f));
            joints->set(&machine, k, gmVariable(joint));
        }
    }
    for (int i = 0; i < kPileWarmup; ++i) host.stepPhysics(&machine, kPileStep, false);
    unsigned long long before = 0, fallback = 0;
    // The counters run on from the warm-up, so the steps of the timed part are the difference
    // between two readings.
    host.stepCounters(&before, &fallback);
    const double start = cpuMillis();
    for (int i = 0; i < kLevelSteps; ++i) host.stepPhysics(&machine, kPileStep, false);
    const double ms = (cpuMillis() - start) / kLevelSteps;
    unsigned long long after = 0;
    host.stepCounters(&after, &fallback);
    // The time per step compares with the other engines only if each host step makes exactly one
    // engine step, 60 in all.
    if (after - before != kLevelSteps) std::printf("  the host took %llu engine steps\n", after - before);
    *a_checksum = moverChecksum(machine, bodies);
    *a_alone = 0.0;
    *a_bodies = 0;
    // Runs after the timing and the checksum, so it affects neither. When there is no engine
    // world, the time and body count stay at 0.
    if (Box2DWorldBridge* bridge = host.world().bridge.get()) {
        // Silenced: nothing of the host may run here, and the world is dropped after.
        b2World& world = bridge->world;
        world.setContactListener(nullptr);
        const double aloneStart = cpuMillis();
        for (int i = 0; i < kLevelSteps; ++i) world.step(kPileStep, 2, 2);
        *a_alone = (cpuMillis() - aloneStart) / kLevelSteps;
        *a_bodies = world.bodyCount;
    }
    return ms;
}

// The comparison world holds all 10,050 bodies from the start, with no choice of which statics are
// near a mover. The ground outlines are left out; only the boxes are built.
double engineLevel(const std::vector<Box>& a_boxes, const std::vector<LevelMover>& a_movers) {
    b2World world(b2Vec2(0.0f, 0.0f), true);
    for (const Box& box : a_boxes) {
        b2BodyDef def;
        def.position = b2Vec2(box.x, box.y);
        b2Body* body = world.createBody(&def);
        b2PolygonShape shape;
        shape.setAsOrientedBox(box.w * 0.5f, box.h * 0.5f, b2Vec2(0, 0), 0.0f);
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.frictionForPlayer = 0.3f;
        body->createFixture(&fixture);
    }
    // Kept in layout order, so that the joints connect the same partners as in the host's scene.
    std::vector<b2Body*> bodies;
    for (const LevelMover& mover : a_movers) {
        b2BodyDef def;
        def.position = b2Vec2(mover.x, mover.y);
        def.allowSleep = false;
        b2Body* body = world.createBody(&def);
        b2CircleShape circle;
        circle.radius = kMoverRadius;
        b2FixtureDef fixture;
        fixture.shape = &circle;
        fixture.frictionForPlayer = 0.3f;
        body->createFixture(&fixture);
        b2MassData mass;
        mass.mass = 1.0f;
        mass.I = kPileInertia;
        body->setMassData(&mass);
        body->linearVelocity = b2Vec2(mover.vx, mover.vy);
        bodies.push_back(body);
    }
    for (int k = 0; k < kLevelJoints; ++k) {
        // The anchors are relative to each body and match the _ax and _bx values of the script
        // joints; the y parts are 0 here.
        b2RevoluteJointDef def;
        def.bodyA = bodies[static_cast<size_t>(2 * k)];
        def.bodyB = bodies[static_cast<size_t>(2 * k + 1)];
        def.localAnchorA = b2Vec2(0.75f, 0.0f);
        def.localAnchorB = b2Vec2(-0.75f, 0.0f);
        world.createJoint(&def);
    }
    for (int i = 0; i < kPileWarmup; ++i) world.step(kPileStep, 2, 2);
    const double start = cpuMillis();
    for (int i = 0; i < kLevelSteps; ++i) world.step(kPileStep, 2, 2);
    return (cpuMillis() - start) / kLevelSteps;
}

double chipmunkLevel(const std::vector<Box>& a_boxes, const std::vector<LevelMover>& a_movers) {
    cpSpace* space = cpSpaceNew();
    cpSpaceSetIterations(space, 2);
    cpSpaceSetGravity(space, cpv(0, 0));
    // The space then keeps both its static and its moving shapes in hashes with 8 unit cells. The
    // last argument sizes the table, at 20,000 for the 10,000 boxes.
    cpSpaceUseSpatialHash(space, 8.0, 2 * kEntities);
    cpBody* ground = cpSpaceGetStaticBody(space);
    for (const Box& box : a_boxes) {
        // Widened to double before halving, as Chipmunk's own numbers are doubles.
        const double x = box.x, y = box.y, w = box.w, h = box.h;
        cpShape* shape =
            cpSpaceAddShape(space, cpBoxShapeNew2(ground, cpBBNew(x - w / 2, y - h / 2, x + w / 2, y + h / 2), 0.0));
        cpShapeSetFriction(shape, 0.2);
    }
    std::vector<cpBody*> bodies;
    for (const LevelMover& mover : a_movers) {
        cpBody* body = cpSpaceAddBody(space, cpBodyNew(1.0, kPileInertia));
        cpBodySetPosition(body, cpv(mover.x, mover.y));
        cpBodySetVelocity(body, cpv(mover.vx, mover.vy));
        cpShapeSetFriction(cpSpaceAddShape(space, cpCircleShapeNew(body, kMoverRadius, cpvzero)), 0.2);
        bodies.push_back(body);
    }
    std::vector<cpConstraint*> joints;
    for (int k = 0; k < kLevelJoints; ++k) {
        // This form of the pivot joint takes one anchor per body in local coordinates, so the
        // numbers are those of the other two scenes.
        joints.push_back(cpSpaceAddConstraint(
            space, cpPivotJointNew2(bodies[static_cast<size_t>(2 * k)], bodies[static_cast<size_t>(2 * k + 1)],
                                    cpv(0.75, 0), cpv(-0.75, 0))));
    }
    for (int i = 0; i < kPileWarmup; ++i) cpSpaceStep(space, kPileStep);
    const double start = cpuMillis();
    for (int i = 0; i < kLevelSteps; ++i) cpSpaceStep(space, kPileStep);
    const double ms = (cpuMillis() - start) / kLevelSteps;
    cpSpaceFree(space);
    // The constraints point to the bodies, so they are freed first, and both only after the space
    // that still lists them.
    for (cpConstraint* joint : joints) cpConstraintFree(joint);
    for (cpBody* body : bodies) cpBodyFree(body);
    return ms;
}

// Runs the level in the three engines and compares the best times. The result is true when both
// ratios are within their limits.
bool levelBench(const std::vector<Box>& a_boxes) {
    const std::vector<LevelMover> movers = levelMovers();
    std::uint64_t checksum = 0;
    double ours = 1e30, alone = 1e30, engine = 1e30, peer = 1e30;
    int bodies = 0;
    for (int run = 0; run < kFigureRuns; ++run) {
        struct HostRun {
            double ms, alone;
            std::uint64_t checksum;
            int bodies;
        };
        // hostLevel hands back most of its results through pointers, and writes made in the child
        // never reach the parent. The lambda therefore collects them in one plain struct and
        // returns that.
        const HostRun host = isolated([&] {
            HostRun r{};
            r.ms = hostLevel(a_boxes, movers, &r.checksum, &r.alone, &r.bodies);
            return r;
        });
        ours = std::min(ours, host.ms);
        alone = std::min(alone, host.alone);
        // Checksum and body count are those of the last run, while the times are the best of all.
        // Every run builds the same scene, so the checksum is expected not to vary between runs.
        checksum = host.checksum;
        bodies = host.bodies;
        engine = std::min(engine, isolated([&] { return engineLevel(a_boxes, movers); }));
        peer = std::min(peer, isolated([&] { return chipmunkLevel(a_boxes, movers); }));
    }
    const double ratio = ours / engine, peerRatio = ours / peer;
    std::printf("level, %d static entities, %d movers, %d joints, %d steps, best of %d\n", kEntities, kLevelMovers,
                kLevelJoints, kLevelSteps, kFigureRuns);
    std::printf("  stepPhysics     %8.3f ms per step (%.1f%% of a 60 Hz frame), movers end at %016llx\n", ours,
                ours / 16.67 * 100.0, static_cast<unsigned long long>(checksum));
    std::printf("  b2World::step   %8.3f ms   ratio %.2f (target <= 1.5)%s\n", engine, ratio,
                ratio <= 1.5 ? "" : "  ABOVE TARGET");
    std::printf("  cpSpaceStep     %8.3f ms   ratio %.2f (target <= 2.0)%s\n", peer, peerRatio,
                peerRatio <= 2.0 ? "" : "  ABOVE TARGET");
    std::printf("  the host's engine world alone %8.3f ms (%d bodies; reference only)\n", alone, bodies);
    return ratio <= 1.5 && peerRatio <= 2.0;
}

// The level as entities whose shapes are filed by id, as appended shapes are.
void buildRayLevel(gmMachine& a_machine, PhysicsHost& a_host, const std::vector<Box>& a_boxes) {
    gmCollectionGuard hold(&a_machine);
    gmTableObject* all = a_machine.allocTableObject();
    // A second index beside the entity list: it leads from a shape's id straight to the shape
    // table.
    gmTableObject* byId = a_machine.allocTableObject();
    a_machine.getGlobals()->setByString(&a_machine, "__qb_all", gmVariable(all));
    a_machine.getGlobals()->setByString(&a_machine, "__qb_shapesByID", gmVariable(byId));
    for (size_t i = 0; i < a_boxes.size(); ++i) {
        const Box& box = a_boxes[i];
        gmTableObject* entity = a_machine.allocTableObject();
        gmTableObject* physics = a_machine.allocTableObject();
        gmTableObject* body = newScriptBody(&a_machine);
        gmTableObject* shapes = a_machine.allocTableObject();
        gmTableObject* shape = a_machine.allocTableObject();
        entity->setByString(&a_machine, "PhysicsData", gmVariable(physics));
        physics->setByString(&a_machine, "_hostOwner", gmVariable(entity));
        a_host.physicsDataBodies(&a_machine, physics)->set(&a_machine, 0, gmVariable(body));
        body->setByString(&a_machine, "x", gmVariable::makeFloat(box.x));
        body->setByString(&a_machine, "y", gmVariable::makeFloat(box.y));
        body->setByString(&a_machine, "_hostShapes", gmVariable(shapes));
        shapes->set(&a_machine, 0, gmVariable(shape));
        shape->setByString(&a_machine, "box", gmVariable::makeInt(1));
        shape->setByString(&a_machine, "w", gmVariable::makeFloat(box.w));
        shape->setByString(&a_machine, "h", gmVariable::makeFloat(box.h));
        shape->setByString(&a_machine, "_hostBody", gmVariable(body));
        // The id is the position in a_boxes and must equal the key in the id table below, or a
        // lookup by id would give another entity's shape. No mass or velocity is set, since this
        // level is only queried and never stepped.
        shape->setByString(&a_machine, "_hostShapeID", gmVariable::makeInt(static_cast<int>(i)));
        byId->set(&a_machine, static_cast<int>(i), gmVariable(shape));
        all->set(&a_machine, all->count(), gmVariable(entity));
    }
}

// The script loops in raysBench spell out 1000, so they have to change together with this number.
constexpr int kRays = 1000;
// Applies to each of the two ray calls against Chipmunk. The shape query getShapesWithin has no
// limit.
constexpr double kRayTarget = 3.0;

// Rays falling onto the level from above the ground, a few units across.
std::vector<CacheRect> rayLayout() {
    // CacheRect serves here as a pair of points: the min fields are the start and the max fields
    // the end. The end is lower than the start and may lie to its left, so these must not be
    // passed on as rectangles.
    std::vector<CacheRect> rays;
    Lcg random;
    random.state = 991u;
    for (int i = 0; i < kRays; ++i) {
        const float x = random.next() * 5980.0f;
        const float ground = 20.0f + 10.0f * static_cast<float>((static_cast<int>(x) / 400) % 5);
        // Starts 12 to 22 units above the surface and ends 4 below it, which is 2 units under the
        // ground piece. The end is shifted sideways by at most 3 units.
        rays.push_back({x, ground + 12.0f + random.next() * 10.0f, x + random.next() * 6.0f - 3.0f, ground - 4.0f});
    }
    return rays;
}

// Both ray kinds and the rectangle query; false when a ratio is above its target.
bool raysBench() {
    HostContext context(chooseBenchServices);
    gmMachine& machine = context.createMachine();
    // Provides the Physics calls the script below uses; the other benches call the host from C++
    // and do without it.
    registerHostApi(context, "");
    PhysicsHost& host = *PhysicsHost::of(&machine);
    const std::vector<Box> boxes = levelLayout();
    buildRayLevel(machine, host, boxes);
    std::vector<std::int32_t> hits;
    // A query whose answer is not used, made so that the cache has built its records before any
    // ray is timed.
    host.cache().queryRect(&machine, {0, 0, 1, 1}, hits);
    const std::vector<CacheRect> rays = rayLayout();
    {
        gmCollectionGuard hold(&machine);
        // The script reads its rays from tables of the form rays[i].a.x. They are built once
        // beforehand, so the timed loops only look them up.
        gmTableObject* list = machine.allocTableObject();
        for (const CacheRect& ray : rays) {
            gmTableObject* row = machine.allocTableObject();
            for (const char* key : {"a", "b"}) {
                gmTableObject* point = machine.allocTableObject();
                const bool start = key[0] == 'a';
                point->setByString(&machine, "x", gmVariable::makeFloat(start ? ray.minX : ray.maxX));
                point->setByString(&machine, "y", gmVariable::makeFloat(start ? ray.minY : ray.maxY));
                row->setByString(&machine, key, gmVariable(point));
            }
            list->set(&machine, list->count(), gmVariable(row));
        }
        machine.getGlobals()->setByString(&machine, "rays", gmVariable(list));
    }
    // castOne adds up the results as a hit count and castSimple adds up fractions along the rays.
    // The function within asks for 100 windows at x = 0, 59, 118 up to 5841 and walks each
    // iterator to its end, so the cost of reading the answer is part of the time.
    const char* script =
        "global castOne = function() { local n = 0; for (i = 0; i < 1000; i += 1) {"
        "  n += Physics.raycastOne(rays[i].a, rays[i].b); } return n; };"
        "global castSimple = function() { local s = 0.0; for (i = 0; i < 1000; i += 1) {"
        "  s += Physics.raycastSimple(rays[i].a, rays[i].b); } return s; };"
        "global within = function() { local n = 0; for (i = 0; i < 100; i += 1) {"
        "  local it = Physics.getShapesWithin(i * 59.0, 30.0, 10.0, 10.0);"
        "  while (it.isValid()) { n += 1; it.goToNext(); } } return n; };";
    if (machine.executeString(script, nullptr, true, "rays.gm") != 0) {
        std::printf("rays: the script does not compile\n");
        return false;
    }
    // Compiles and runs one short line that stores the function's result in a global. This small
    // fixed cost and the script loop itself are in the measured time, spread over 1000 rays.
    auto call = [&](const char* name) {
        machine.executeString((std::string("global result = ") + name + "();").c_str(), nullptr, true, "call.gm");
        return machine.getGlobals()->getByString(&machine, "result");
    };

    cpSpace* space = cpSpaceNew();
    cpBody* ground = cpSpaceGetStaticBody(space);
    for (const Box& box : boxes) {
        cpShape* shape = cpBoxShapeNew2(
            ground, cpBBNew(box.x - box.w * 0.5, box.y - box.h * 0.5, box.x + box.w * 0.5, box.y + box.h * 0.5), 0.0);
        cpSpaceAddShape(space, shape);
    }
    int peerHits = 0;
    double peerLambda = 0.0;
    // Resets its totals on every call, so the printed values describe one pass and not the sum
    // over all runs.
    auto peerCast = [&] {
        peerHits = 0;
        peerLambda = 0.0;
        for (const CacheRect& ray : rays) {
            cpSegmentQueryInfo info;
            const bool hit = cpSpaceSegmentQueryFirst(space, cpv(ray.minX, ray.minY), cpv(ray.maxX, ray.maxY), 0.0,
                                                      CP_SHAPE_FILTER_ALL, &info) != nullptr;
            peerHits += hit ? 1 : 0;
            // A miss counts as the full length 1.0, so that the sum can be held against the one
            // from raycastSimple.
            peerLambda += hit ? info.alpha : 1.0;
        }
    };
    // Untimed first passes supply the printed results and warm both sides before the runs.
    const int oursHits = call("castOne").getInt();
    const float oursLambda = call("castSimple").getFloat();
    peerCast();
    double oneBest = 1e30, simpleBest = 1e30, peerBest = 1e30, withinBest = 1e30;
    int withinCount = 0;
    for (int run = 0; run < kRuns; ++run) {
        double start = cpuMillis();
        call("castOne");
        oneBest = std::min(oneBest, cpuMillis() - start);
        start = cpuMillis();
        call("castSimple");
        simpleBest = std::min(simpleBest, cpuMillis() - start);
        start = cpuMillis();
        peerCast();
        peerBest = std::min(peerBest, cpuMillis() - start);
        start = cpuMillis();
        withinCount = call("within").getInt();
        withinBest = std::min(withinBest, cpuMillis() - start);
    }
    std::vector<cpShape*> peerShapes;
    // Freeing the space does not free its shapes, and afterwards they could no longer be listed.
    // They are collected first and freed once the space is gone; removing them inside the callback
    // would disturb the walk.
    cpSpaceEachShape(
        space, [](cpShape* shape, void* data) { static_cast<std::vector<cpShape*>*>(data)->push_back(shape); },
        &peerShapes);
    cpSpaceFree(space);
    for (cpShape* shape : peerShapes) cpShapeFree(shape);

    const double oneUs = oneBest * 1e3 / kRays, simpleUs = simpleBest * 1e3 / kRays, peerUs = peerBest * 1e3 / kRays;
    const double oneRatio = oneUs / peerUs, simpleRatio = simpleUs / peerUs;
    std::printf("rays, %d entities, %d rays each kind, best of %d\n", kEntities, kRays, kRuns);
    std::printf("  raycastOne     %8.3f us per ray (%d hits)   ratio %.2f (target <= %.1f)%s\n", oneUs, oursHits,
                oneRatio, kRayTarget, oneRatio <= kRayTarget ? "" : "  ABOVE TARGET");
    std::printf("  raycastSimple  %8.3f us per ray (sum %.3f)  ratio %.2f (target <= %.1f)%s\n", simpleUs,
                oursLambda, simpleRatio, kRayTarget, simpleRatio <= kRayTarget ? "" : "  ABOVE TARGET");
    std::printf("  chipmunk       %8.3f us per ray (%d hits, sum %.3f)\n", peerUs, peerHits, peerLambda);
    // One timed pass makes 100 calls, so the time is divided by 100 to give the cost of one.
    std::printf("  getShapesWithin over %d shapes  %8.3f ms per call (%d ids in 100 calls)\n", kEntities,
                withinBest / 100.0, withinCount);
    return oneRatio <= kRayTarget && simpleRatio <= kRayTarget;
}

// With case names as arguments ("rays", "pile", "handlers", "level", "queries"), only those run;
// "pile N [steps]" runs only the host's step over N bodies, for profiling, and "pile N engine" only
// the engine's.
int main(int argc, char** argv) {
    platform::reserveHugePageHeap();  // as gamehost does
    // A positive number after "pile" selects the profiling form, which runs one scene in this
    // process without a child. Any other word there, as in "pile level", reads as 0 and falls
    // through to the named cases.
    if (argc > 2 && std::string(argv[1]) == "pile" && std::atoi(argv[2]) > 0) {
        float half = 0.0f;
        const int count = std::atoi(argv[2]);
        const std::vector<PileItem> items = pileLayout(count, &half);
        if (argc > 3 && std::string(argv[3]) == "engine") {
            std::printf("engine pile of %d: %.3f ms per step\n", count, enginePile(items, half));
            return 0;
        }
        // A third argument that is not a positive number leaves the step count at kPileSteps.
        const int steps = argc > 3 && std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : kPileSteps;
        double alone = 0.0;
        const double ms = hostPile(items, half, false, nullptr, steps, &alone);
        std::printf("host pile of %d: %.3f ms per step; its engine world alone %.3f ms\n", count, ms, alone);
        return 0;
    }
    // With no arguments every case runs; otherwise a case runs when its name appears anywhere
    // among them.
    auto wanted = [&](const char* name) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == name) return true;
        }
        return false;
    };
    // The results of these benches are not used here: a ratio above its target shows in the
    // printed text and does not change the exit code.
    if (wanted("rays")) raysBench();
    if (wanted("pile")) pileBench();
    if (wanted("handlers")) handlerPileBench();
    // Built once for the level and the query cases. raysBench makes its own copy, which is the
    // same because the sequence starts from a fixed seed.
    const std::vector<Box> boxes = levelLayout();
    if (wanted("level")) levelBench(boxes);
    if (!wanted("queries")) return 0;
    HostContext context(chooseBenchServices);
    gmMachine& machine = context.createMachine();
    PhysicsHost& host = *PhysicsHost::of(&machine);
    {
        gmCollectionGuard hold(&machine);
        gmTableObject* all = machine.allocTableObject();
        machine.getGlobals()->setByString(&machine, "__qb_all", gmVariable(all));
        // Entities are appended in the order of the boxes, and both the peer's setup and
        // collidingQueryBench find them again by that index. Bodies get no mass, as nothing is
        // stepped here.
        for (const Box& box : boxes) {
            gmTableObject* entity = machine.allocTableObject();
            gmTableObject* physics = machine.allocTableObject();
            gmTableObject* body = newScriptBody(&machine);
            gmTableObject* shapes = machine.allocTableObject();
            gmTableObject* shape = machine.allocTableObject();
            entity->setByString(&machine, "PhysicsData", gmVariable(physics));
            host.physicsDataBodies(&machine, physics)->set(&machine, 0, gmVariable(body));
            body->setByString(&machine, "x", gmVariable::makeFloat(box.x));
            body->setByString(&machine, "y", gmVariable::makeFloat(box.y));
            body->setByString(&machine, "_hostShapes", gmVariable(shapes));
            shapes->set(&machine, 0, gmVariable(shape));
            shape->setByString(&machine, "box", gmVariable::makeInt(1));
            shape->setByString(&machine, "w", gmVariable::makeFloat(box.w));
            shape->setByString(&machine, "h", gmVariable::makeFloat(box.h));
            all->set(&machine, all->count(), gmVariable(entity));
        }
    }
    PhysicsEntityCache& cache = host.cache();
    std::vector<std::int32_t> hits;
    cache.queryRect(&machine, {0, 0, 1, 1}, hits);  // builds every record

    // The peer holds the very bounds the cache filed, widened by the cache's overlap margin.
    std::vector<PeerBox> peerBoxes(boxes.size());
    // The hash asks peerBounds for the bounds of each object, and the last argument means that it
    // has no separate static index.
    cpSpatialIndex* hash = cpSpaceHashNew(8.0, 2 * kEntities, peerBounds, nullptr);
    gmTableObject* all = machine.getGlobals()->getByString(&machine, "__qb_all").getTableObject();
    for (size_t i = 0; i < boxes.size(); ++i) {
        // The record is used without a test for null, so the query above must have run first and
        // covered every entity in the list.
        const EntityCacheRecord* record = cache.recordOf(all->get(static_cast<int>(i)).getTableObject());
        // The 0.02 must equal the margin the cache applies when it tests a rectangle. With another
        // value, boxes just outside an edge would count on one side only and the totals would
        // part.
        peerBoxes[i].bb =
            cpBBNew(record->minX - 0.02, record->minY - 0.02, record->maxX + 0.02, record->maxY + 0.02);
        // The vector was created at its full size, so the addresses given to the hash stay valid.
        // The index serves as a distinct hash value for each box.
        cpSpatialIndexInsert(hash, &peerBoxes[i], static_cast<cpHashValue>(i));
    }

    const std::vector<CacheRect> rects = queryRects();
    PeerQuery peer;
    long long oursTotal = 0, peerTotal = 0;
    // An untimed pass over all rectangles adds up the hits of both sides for the agreement test at
    // the end, and lets the result vectors grow to the size they need.
    for (const CacheRect& rect : rects) {
        cache.queryRect(&machine, rect, hits);
        oursTotal += static_cast<long long>(hits.size());
        peerQuery(hash, rect, peer);
        peerTotal += static_cast<long long>(peer.hits.size());
    }
    double oursBest = 1e30, peerBest = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        double start = cpuMillis();
        // The result vector is reused from query to query, as the peer's is, so neither side pays
        // for a new one each time.
        for (const CacheRect& rect : rects) cache.queryRect(&machine, rect, hits);
        oursBest = std::min(oursBest, cpuMillis() - start);
        start = cpuMillis();
        for (const CacheRect& rect : rects) peerQuery(hash, rect, peer);
        peerBest = std::min(peerBest, cpuMillis() - start);
    }
    cpSpatialIndexFree(hash);
    collidingQueryBench(machine, boxes);

    const double oursUs = oursBest * 1e3 / kQueries, peerUs = peerBest * 1e3 / kQueries;
    const double ratio = oursUs / peerUs;
    std::printf("queryRect, %d entities, %d rectangles of %.0f x %.0f, best of %d\n", kEntities, kQueries,
                kQuerySize, kQuerySize, kRuns);
    std::printf("  ours      %8.3f us per query (%lld hits)\n", oursUs, oursTotal);
    std::printf("  chipmunk  %8.3f us per query (%lld hits)\n", peerUs, peerTotal);
    std::printf("  ratio     %8.2f (target <= %.1f)%s\n", ratio, kTarget,
                ratio <= kTarget ? "" : "  ABOVE TARGET");
    // Timings of two indexes that give different answers cannot be compared, so this ends the
    // program with an error code, unlike a missed target.
    if (oursTotal != peerTotal) {
        std::printf("  the two indexes disagree\n");
        return 1;
    }
    return 0;
}
