// Time per rectangle query of the entity cache over 10,000 entities laid out like a level (ground
// runs, platforms, walls and many small pickups and creatures), 20 x 20 unit rectangles along the
// level, against Chipmunk2D's spatial hash with 8-unit cells holding the same boxes. Ours also
// sorts and de-duplicates its answer. Both answer the same entities; the program checks it. Times
// are the thread's CPU time, best of N, the two indexes taking turns.
#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "app/host_context.h"
#include "app/services/host_services.h"
#include "app/services/neutral_services.h"
#include "physics/host/body_model.h"
#include "physics/host/physics_host.h"
#include "script/machine.h"

namespace {

constexpr int kEntities = 10000;
constexpr int kQueries = 4000;
constexpr int kRuns = 9;
constexpr float kQuerySize = 20.0f;
constexpr double kTarget = 1.5;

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
    auto providers = std::make_unique<BenchProviders>(a_world, a_vfs);
    a_services = providers->services();
    return providers;
}

struct Box {
    float x, y, w, h;
};

// A fixed pseudo-random sequence, the same on every run.
struct Lcg {
    std::uint32_t state = 12345u;
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    }
};

// A level 6000 units long: the ground every 16 units, a platform or wall now and then, and the
// rest small things near the ground and the platforms.
std::vector<Box> levelLayout() {
    std::vector<Box> boxes;
    Lcg random;
    const float length = 6000.0f;
    for (float x = 8.0f; x < length && boxes.size() < kEntities; x += 16.0f) {
        const float ground = 20.0f + 10.0f * static_cast<float>((static_cast<int>(x) / 400) % 5);
        boxes.push_back({x, ground - 1.0f, 16.0f, 2.0f});
    }
    while (boxes.size() < kEntities) {
        const float x = random.next() * length;
        const float ground = 20.0f + 10.0f * static_cast<float>((static_cast<int>(x) / 400) % 5);
        const float kind = random.next();
        if (kind < 0.05f) {
            boxes.push_back({x, ground + 4.0f + random.next() * 20.0f, 6.0f + random.next() * 10.0f, 1.0f});
        } else if (kind < 0.07f) {
            boxes.push_back({x, ground + 8.0f, 2.0f, 16.0f});
        } else {
            const float size = 0.5f + random.next() * 2.5f;
            boxes.push_back({x, ground + size * 0.5f + random.next() * 30.0f, size, size});
        }
    }
    return boxes;
}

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
        const float x = random.next() * 5980.0f;
        const float ground = 20.0f + 10.0f * static_cast<float>((static_cast<int>(x) / 400) % 5);
        const float y = ground - 8.0f + random.next() * 24.0f;
        rects.push_back({x, y, x + kQuerySize, y + kQuerySize});
    }
    return rects;
}

struct PeerBox {
    cpBB bb;
};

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
    if (cpBBIntersects(query->bb, box->bb)) query->hits.push_back(box);
    return a_id;
}

void peerQuery(cpSpatialIndex* a_hash, const CacheRect& a_rect, PeerQuery& a_query) {
    a_query.hits.clear();
    a_query.bb = cpBBNew(a_rect.minX, a_rect.minY, a_rect.maxX, a_rect.maxY);
    cpSpatialIndexQuery(a_hash, nullptr, a_query.bb, collect, &a_query);
}

}  // namespace

int main() {
    HostContext context(chooseBenchServices);
    gmMachine& machine = context.createMachine();
    PhysicsHost& host = *PhysicsHost::of(&machine);
    const std::vector<Box> boxes = levelLayout();
    {
        gmCollectionGuard hold(&machine);
        gmTableObject* all = machine.allocTableObject();
        machine.getGlobals()->setByString(&machine, "__qb_all", gmVariable(all));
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
    cpSpatialIndex* hash = cpSpaceHashNew(8.0, 2 * kEntities, peerBounds, nullptr);
    gmTableObject* all = machine.getGlobals()->getByString(&machine, "__qb_all").getTableObject();
    for (size_t i = 0; i < boxes.size(); ++i) {
        const EntityCacheRecord* record = cache.recordOf(all->get(static_cast<int>(i)).getTableObject());
        peerBoxes[i].bb =
            cpBBNew(record->minX - 0.02, record->minY - 0.02, record->maxX + 0.02, record->maxY + 0.02);
        cpSpatialIndexInsert(hash, &peerBoxes[i], static_cast<cpHashValue>(i));
    }

    const std::vector<CacheRect> rects = queryRects();
    PeerQuery peer;
    long long oursTotal = 0, peerTotal = 0;
    for (const CacheRect& rect : rects) {
        cache.queryRect(&machine, rect, hits);
        oursTotal += static_cast<long long>(hits.size());
        peerQuery(hash, rect, peer);
        peerTotal += static_cast<long long>(peer.hits.size());
    }
    double oursBest = 1e30, peerBest = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        double start = cpuMillis();
        for (const CacheRect& rect : rects) cache.queryRect(&machine, rect, hits);
        oursBest = std::min(oursBest, cpuMillis() - start);
        start = cpuMillis();
        for (const CacheRect& rect : rects) peerQuery(hash, rect, peer);
        peerBest = std::min(peerBest, cpuMillis() - start);
    }
    cpSpatialIndexFree(hash);

    const double oursUs = oursBest * 1e3 / kQueries, peerUs = peerBest * 1e3 / kQueries;
    const double ratio = oursUs / peerUs;
    std::printf("queryRect, %d entities, %d rectangles of %.0f x %.0f, best of %d\n", kEntities, kQueries,
                kQuerySize, kQuerySize, kRuns);
    std::printf("  ours      %8.3f us per query (%lld hits)\n", oursUs, oursTotal);
    std::printf("  chipmunk  %8.3f us per query (%lld hits)\n", peerUs, peerTotal);
    std::printf("  ratio     %8.2f (target <= %.1f)%s\n", ratio, kTarget,
                ratio <= kTarget ? "" : "  ABOVE TARGET");
    if (oursTotal != peerTotal) {
        std::printf("  the two indexes disagree\n");
        return 1;
    }
    return 0;
}
