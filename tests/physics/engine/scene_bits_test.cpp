// Scenes whose every placement bit is pinned: the optimised and the unoptimised build
// must both reproduce these checksums exactly.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "scene_rig.h"

namespace {

using scene::Scene;

struct BitsCase {
    const char* name;
    void (*build)(Scene&);
    int steps;
    uint64_t checksum;
};

void mixedPile(Scene& s) {
    scene::buildPile(s, 120);
}

void pyramid(Scene& s) {
    scene::buildPyramid(s, 12);
}

// Bullets and fast circles against thin walls, so the continuous pass does the work.
void bullets(Scene& s) {
    s.staticBox(b2Vec2(0.0f, 0.0f), 10.0f, 0.05f);
    s.staticBox(b2Vec2(12.0f, 5.0f), 0.05f, 6.0f, 0.3f);
    for (int i = 0; i < 6; ++i) {
        b2Body* ball = s.dynamicCircle(b2Vec2(-6.0f + 2.0f * i, 4.0f + i), 0.1f, i % 2 == 0);
        ball->linearVelocity.set(0.05f * i, -0.6f - 0.05f * i);
        b2Body* chip = s.dynamicBox(b2Vec2(-5.0f + 2.0f * i, 8.0f), 0.1f, 0.2f, 0.3f * i);
        chip->linearVelocity.set(0.4f, -0.5f);
        chip->angularVelocity = 0.01f * i;
    }
}

const BitsCase kCases[] = {
    {"mixed_pile", mixedPile, 300, 0x030b3e72c4af80b0ull},
    {"pyramid", pyramid, 200, 0xaf10d3c17d0490a5ull},
    {"bullets", bullets, 120, 0x5a54d06c7ff95a08ull},
};

TEST(SceneBits, ChecksumsArePinned) {
    for (const BitsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.build(s);
        s.step(c.steps);
        const uint64_t sum = s.checksum();
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%016" PRIx64, sum);
        EXPECT_EQ(sum, c.checksum) << c.name << " gives " << hex;
    }
}

}  // namespace
