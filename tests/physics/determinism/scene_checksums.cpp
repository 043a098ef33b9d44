// Prints one checksum per scene over the bits of every body's placement and velocities after
// each of 2,000 steps at the host's fixed step. Builds by different compilers and at
// different optimisation levels must print the same lines.
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "physics/engine/scene_rig.h"

// The joint scenes are the engine tests' own, so the comparison grows with them; their
// property checks stay on and a broken one fails the run.
#include "physics/engine/joint_scene_test.cpp"

namespace {

constexpr int kSceneSteps = 2000;
// The step the physics host takes: two velocity and two position iterations.
constexpr int32 kVelocityIterations = 2;
constexpr int32 kPositionIterations = 2;

struct TrajectoryHash {
    uint64_t value = 14695981039346656037ull;

    void mix(float f) {
        const uint32_t bits = std::bit_cast<uint32_t>(f);
        for (int i = 0; i < 4; ++i) {
            value ^= (bits >> (8 * i)) & 0xFFu;
            value *= 1099511628211ull;
        }
    }
    void mixWorld(const b2World& world) {
        for (const b2Body* b = world.bodyList; b != nullptr; b = b->next) {
            // The transform too: it is where the engine's own sine and cosine land.
            for (float f :
                 {b->sweep.c.x, b->sweep.c.y, b->sweep.a, b->xf.position.x, b->xf.position.y, b->xf.R.col1.x,
                  b->xf.R.col1.y, b->linearVelocity.x, b->linearVelocity.y, b->angularVelocity}) {
                mix(f);
            }
        }
    }
};

void pyramid(scene::Scene& s) {
    scene::buildPyramid(s, 20);
}

void mixedPile(scene::Scene& s) {
    scene::buildPile(s, 150);
}

// Bullets and fast spinning chips against thin walls, so continuous collision is at work
// for much of the run.
void bullets(scene::Scene& s) {
    s.staticBox(b2Vec2(0.0f, -0.05f), 15.0f, 0.05f);
    s.staticBox(b2Vec2(0.0f, 20.05f), 15.0f, 0.05f);
    s.staticBox(b2Vec2(-15.05f, 10.0f), 0.05f, 10.0f);
    s.staticBox(b2Vec2(15.05f, 10.0f), 0.05f, 10.0f);
    s.staticBox(b2Vec2(4.0f, 8.0f), 0.05f, 5.0f, 0.3f);
    const scene::Material bouncy{1.0f, 0.2f, 0.9f};
    for (int i = 0; i < 8; ++i) {
        const float fi = static_cast<float>(i);
        b2Body* ball = s.body(b2Vec2(-12.0f + 2.5f * fi, 3.0f + fi), 0.0f, i % 2 == 0);
        s.circle(ball, 0.1f, bouncy);
        ball->linearVelocity.set(0.3f + 0.05f * fi, -0.5f - 0.04f * fi);
        b2Body* chip = s.body(b2Vec2(-11.0f + 2.5f * fi, 15.0f), 0.3f * fi, true);
        s.box(chip, 0.1f, 0.25f, bouncy);
        chip->linearVelocity.set(0.45f, -0.35f);
        chip->angularVelocity = 0.001f * fi;
    }
}

struct ContactScene {
    const char* name;
    void (*build)(scene::Scene&);
};

constexpr ContactScene kContactScenes[] = {
    {"pyramid_20", pyramid},
    {"mixed_pile", mixedPile},
    {"bullets", bullets},
};

uint64_t runContactScene(const ContactScene& c) {
    scene::Scene s;
    c.build(s);
    TrajectoryHash hash;
    for (int step = 0; step < kSceneSteps; ++step) {
        s.world->step(scene::kDt, kVelocityIterations, kPositionIterations);
        hash.mixWorld(*s.world);
    }
    return hash.value;
}

// The engine's own sine, cosine (alone and as a rotation) and inverse square root over a
// spread of float bit patterns, both signs and every exponent, so a difference shows even
// where no scene goes. The inverse square root takes only the positive finite floats, the
// ones its callers pass: elsewhere it gives a NaN, whose sign is the compiler's to choose.
uint64_t runArithmetic() {
    TrajectoryHash hash;
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4093) {
        const float x = std::bit_cast<float>(static_cast<uint32_t>(bits));
        hash.mix(b2SinCos(x, 0));
        hash.mix(b2SinCos(x, 1));
        const b2Mat22 rotation(x);
        hash.mix(rotation.col1.x);
        hash.mix(rotation.col1.y);
        if (x > 0.0f && std::isfinite(x)) hash.mix(b2InvSqrt(x));
    }
    return hash.value;
}

void print(const char* name, uint64_t sum) {
    std::printf("%s %016" PRIx64 "\n", name, sum);
}

}  // namespace

int main() {
    print("arithmetic", runArithmetic());
    for (const ContactScene& c : kContactScenes) print(c.name, runContactScene(c));
    for (const SceneCase& c : kScenes) print(c.name, runScene(c));
    // A joint scene whose property check failed has already said why.
    return ::testing::Test::HasFailure() ? 1 : 0;
}
