// Time per step of a 20-row box pyramid and of a pile of 1000 mixed boxes and circles,
// ours against Chipmunk2D on the same scenes: same sizes, densities, friction, gravity and
// iteration counts, sleeping off in both so every step does the full work. Prints the
// best-of-N milliseconds per step and the ratio. Times are the thread's CPU time, and the
// two engines take turns, so a busy machine skews both alike.
#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "physics/engine/body.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/world.h"

namespace {

constexpr int kWarmUpSteps = 60;
constexpr int kTimedSteps = 240;
constexpr int kRuns = 9;
constexpr double kTarget = 1.0;
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;
constexpr float kFriction = 0.6f;
const double kPeerFriction = std::sqrt(static_cast<double>(kFriction));

// One scene as plain rows, built the same way in both engines.
struct BoxRow {
    float x, y, hx, hy;
    bool isStatic;
};
struct CircleRow {
    float x, y, r;
};
struct Layout {
    std::vector<BoxRow> boxes;
    std::vector<CircleRow> circles;
};

Layout pyramid(int rows) {
    Layout l;
    l.boxes.push_back({0.0f, -1.0f, 40.0f, 1.0f, true});
    const float spacing = 1.05f;
    for (int row = 0; row < rows; ++row) {
        const int count = rows - row;
        const float y = 0.515f + row * 1.015f;
        const float x0 = -(count - 1) * 0.5f * spacing;
        for (int i = 0; i < count; ++i) l.boxes.push_back({x0 + i * spacing, y, 0.5f, 0.5f, false});
    }
    return l;
}

Layout pile(int count) {
    Layout l;
    l.boxes.push_back({0.0f, -1.0f, 30.0f, 1.0f, true});
    l.boxes.push_back({-31.0f, 40.0f, 1.0f, 41.0f, true});
    l.boxes.push_back({31.0f, 40.0f, 1.0f, 41.0f, true});
    const int perRow = 25;
    for (int i = 0; i < count; ++i) {
        const int row = i / perRow;
        const int col = i % perRow;
        const float x = -24.0f + col * 2.0f + ((row & 1) ? 0.5f : 0.0f);
        const float y = 1.0f + row * 1.5f;
        if (i % 2 == 0) {
            l.boxes.push_back({x, y, 0.5f, 0.5f, false});
        } else {
            l.circles.push_back({x, y, 0.5f});
        }
    }
    return l;
}

// Ours: the host's units, milliseconds and gravity per millisecond squared.
struct OurScene {
    std::unique_ptr<b2World> world;

    explicit OurScene(const Layout& l) : world(std::make_unique<b2World>(b2Vec2(0.0f, -1.0e-5f), false)) {
        for (const BoxRow& r : l.boxes) {
            b2BodyDef def;
            def.position.set(r.x, r.y);
            b2Body* b = world->createBody(&def);
            b2PolygonShape shape;
            shape.setAsOrientedBox(r.hx, r.hy, b2Vec2(), 0.0f);
            b2FixtureDef fd;
            fd.shape = &shape;
            fd.density = r.isStatic ? 0.0f : 1.0f;
            fd.friction = kFriction;
            b->createFixture(&fd);
        }
        for (const CircleRow& r : l.circles) {
            b2BodyDef def;
            def.position.set(r.x, r.y);
            b2Body* b = world->createBody(&def);
            b2CircleShape shape;
            shape.radius = r.r;
            b2FixtureDef fd;
            fd.shape = &shape;
            fd.density = 1.0f;
            fd.friction = kFriction;
            b->createFixture(&fd);
        }
    }

    void step() { world->step(16.666666f, kVelocityIterations, kPositionIterations); }
};

// Chipmunk: seconds and gravity per second squared, the same scene at the same rate.
// Chipmunk multiplies the two shapes' frictions where ours takes the square root of the
// product, so each shape gets sqrt(0.6) to give every pair the same 0.6.
struct PeerScene {
    cpSpace* space;
    std::vector<cpShape*> shapes;
    std::vector<cpBody*> bodies;

    explicit PeerScene(const Layout& l) : space(cpSpaceNew()) {
        cpSpaceSetGravity(space, cpv(0.0, -10.0));
        cpSpaceSetIterations(space, kVelocityIterations);
        cpSpaceSetCollisionSlop(space, 0.005);
        cpBody* ground = cpSpaceGetStaticBody(space);
        for (const BoxRow& r : l.boxes) {
            cpShape* shape;
            if (r.isStatic) {
                shape = cpBoxShapeNew2(ground, cpBBNew(r.x - r.hx, r.y - r.hy, r.x + r.hx, r.y + r.hy), 0.0);
            } else {
                const cpFloat mass = 4.0 * r.hx * r.hy;
                cpBody* body =
                    cpSpaceAddBody(space, cpBodyNew(mass, cpMomentForBox(mass, 2.0 * r.hx, 2.0 * r.hy)));
                cpBodySetPosition(body, cpv(r.x, r.y));
                bodies.push_back(body);
                shape = cpBoxShapeNew(body, 2.0 * r.hx, 2.0 * r.hy, 0.0);
            }
            cpShapeSetFriction(shape, kPeerFriction);
            shapes.push_back(cpSpaceAddShape(space, shape));
        }
        for (const CircleRow& r : l.circles) {
            const cpFloat mass = 3.1415927 * r.r * r.r;
            cpBody* body = cpSpaceAddBody(space, cpBodyNew(mass, cpMomentForCircle(mass, 0.0, r.r, cpvzero)));
            cpBodySetPosition(body, cpv(r.x, r.y));
            bodies.push_back(body);
            cpShape* shape = cpCircleShapeNew(body, r.r, cpvzero);
            cpShapeSetFriction(shape, kPeerFriction);
            shapes.push_back(cpSpaceAddShape(space, shape));
        }
    }

    ~PeerScene() {
        for (cpShape* s : shapes) {
            cpSpaceRemoveShape(space, s);
            cpShapeFree(s);
        }
        for (cpBody* b : bodies) {
            cpSpaceRemoveBody(space, b);
            cpBodyFree(b);
        }
        cpSpaceFree(space);
    }
    PeerScene(const PeerScene&) = delete;
    PeerScene& operator=(const PeerScene&) = delete;

    void step() { cpSpaceStep(space, 1.0 / 60.0); }
};

double cpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// One fresh scene: milliseconds per step over the timed window.
template <typename Scene>
double msPerStep(const Layout& layout) {
    Scene scene(layout);
    for (int i = 0; i < kWarmUpSteps; ++i) scene.step();
    const double start = cpuMs();
    for (int i = 0; i < kTimedSteps; ++i) scene.step();
    return (cpuMs() - start) / kTimedSteps;
}

bool report(const char* what, const Layout& layout) {
    double ours = 1e30;
    double peer = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        ours = std::min(ours, msPerStep<OurScene>(layout));
        peer = std::min(peer, msPerStep<PeerScene>(layout));
    }
    const double ratio = ours / peer;
    std::printf("%-28s ours %8.4f ms/step   Chipmunk2D %8.4f ms/step   ratio %.2f %s\n", what, ours, peer,
                ratio, ratio <= kTarget ? "(within 1.0)" : "(ABOVE 1.0)");
    return ratio <= kTarget;
}

}  // namespace

int main() {
    std::printf("%d warm-up and %d timed steps, best of %d; %d velocity / %d position iterations\n",
                kWarmUpSteps, kTimedSteps, kRuns, kVelocityIterations, kPositionIterations);
    report("pyramid, 20 rows (210 boxes)", pyramid(20));
    report("pile, 1000 boxes and circles", pile(1000));
    return 0;
}
