// Small worlds of boxes and circles stepped the way the host steps them: 16.666666 ms
// per step, gravity per millisecond squared, and a checksum of every body's placement.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/engine/body.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/world.h"

namespace scene {

inline constexpr float kDt = 16.666666f;
// 10 units per second squared, in units per millisecond squared.
inline constexpr float kGravity = -1.0e-5f;

struct Material {
    float density = 1.0f;
    float friction = 0.6f;
    float restitution = 0.0f;
};

struct Scene {
    std::unique_ptr<b2World> world;

    explicit Scene(b2Vec2 gravity = b2Vec2(0.0f, kGravity), bool allowSleep = true)
        : world(std::make_unique<b2World>(gravity, allowSleep)) {}

    b2Body* body(b2Vec2 position, float angle = 0.0f, bool bullet = false) {
        b2BodyDef def;
        def.position = position;
        def.angle = angle;
        def.isBullet = bullet;
        return world->createBody(&def);
    }

    b2Fixture* box(b2Body* b, float hx, float hy, Material m = {}, b2Vec2 centre = b2Vec2(),
                   float angle = 0.0f) {
        b2PolygonShape shape;
        shape.setAsOrientedBox(hx, hy, centre, angle);
        return attach(b, shape, m);
    }

    b2Fixture* circle(b2Body* b, float radius, Material m = {}, b2Vec2 centre = b2Vec2()) {
        b2CircleShape shape;
        shape.radius = radius;
        shape.p = centre;
        return attach(b, shape, m);
    }

    b2Fixture* attach(b2Body* b, const b2Shape& shape, Material m) {
        b2FixtureDef def;
        def.shape = &shape;
        def.density = m.density;
        def.friction = m.friction;
        def.frictionForPlayer = m.friction;
        def.restitution = m.restitution;
        return b->createFixture(&def);
    }

    b2Body* staticBox(b2Vec2 position, float hx, float hy, float angle = 0.0f) {
        b2Body* b = body(position, angle);
        box(b, hx, hy, Material{0.0f, 0.6f, 0.0f});
        return b;
    }

    b2Body* dynamicBox(b2Vec2 position, float hx, float hy, float angle = 0.0f) {
        b2Body* b = body(position, angle);
        box(b, hx, hy);
        return b;
    }

    b2Body* dynamicCircle(b2Vec2 position, float radius, bool bullet = false) {
        b2Body* b = body(position, 0.0f, bullet);
        circle(b, radius);
        return b;
    }

    void step(int count = 1, int32 velocityIterations = 8, int32 positionIterations = 3) {
        for (int i = 0; i < count; ++i) world->step(kDt, velocityIterations, positionIterations);
    }

    // FNV-1a over the bits of every body's centre and angle, in list order.
    uint64_t checksum() const {
        uint64_t h = 14695981039346656037ull;
        for (const b2Body* b = world->bodyList; b != nullptr; b = b->next) {
            for (float f : {b->sweep.c.x, b->sweep.c.y, b->sweep.a}) {
                uint32_t bits = std::bit_cast<uint32_t>(f);
                for (int i = 0; i < 4; ++i) {
                    h ^= (bits >> (8 * i)) & 0xFFu;
                    h *= 1099511628211ull;
                }
            }
        }
        return h;
    }
};

// Rows of unit boxes stacked on a static ground, the base row widest; each box starts
// at its resting height with a small gap to its neighbours.
inline std::vector<b2Body*> buildPyramid(Scene& s, int rows) {
    s.staticBox(b2Vec2(0.0f, -1.0f), 40.0f, 1.0f);
    std::vector<b2Body*> boxes;
    const float h = 0.5f;
    const float rise = 2.0f * h + 0.015f;
    const float spacing = 2.0f * h + 0.05f;
    for (int row = 0; row < rows; ++row) {
        const int count = rows - row;
        const float y = h + 0.015f + row * rise;
        const float x0 = -(count - 1) * 0.5f * spacing;
        for (int i = 0; i < count; ++i) boxes.push_back(s.dynamicBox(b2Vec2(x0 + i * spacing, y), h, h));
    }
    return boxes;
}

// A tall heap of boxes and circles in a walled bin.
inline void buildPile(Scene& s, int count) {
    s.staticBox(b2Vec2(0.0f, -1.0f), 30.0f, 1.0f);
    s.staticBox(b2Vec2(-31.0f, 40.0f), 1.0f, 41.0f);
    s.staticBox(b2Vec2(31.0f, 40.0f), 1.0f, 41.0f);
    const int perRow = 25;
    for (int i = 0; i < count; ++i) {
        const int row = i / perRow;
        const int col = i % perRow;
        const float x = -24.0f + col * 2.0f + ((row & 1) ? 0.5f : 0.0f);
        const float y = 1.0f + row * 1.5f;
        if (i % 2 == 0) {
            s.dynamicBox(b2Vec2(x, y), 0.5f, 0.5f);
        } else {
            s.dynamicCircle(b2Vec2(x, y), 0.5f);
        }
    }
}

}  // namespace scene
