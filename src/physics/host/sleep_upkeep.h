// Waking bodies that sat out the last engine step when something disturbs them, and the host's
// own shape-against-shape tests that the wake pass and the contact queries share. The tests take
// a separation down to -0.02 as touching; their normals point from the other shape to the first.
// Non-finite coordinates never touch.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "physics/host/flat_map.h"
#include "physics/host/shape_geometry.h"

class gmMachine;
class gmTableObject;
class MemberReader;
struct StepHost;

struct ShapeContact {
    std::uint8_t touching = 0;
    float depth = 0.0f;
    float normalX = 0.0f, normalY = 1.0f;
    float pointX = 0.0f, pointY = 0.0f;
    float extent = 0.0f;
    gmTableObject* ownShape = nullptr;
    gmTableObject* otherShape = nullptr;
    gmTableObject* otherBody = nullptr;
};

struct ShapeBounds {
    float minX, minY, maxX, maxY;
};

// One body the wake pass collected, with its shapes and bounds once a candidate pair needs them.
struct WakeRecord {
    gmTableObject* body = nullptr;
    gmTableObject* entity = nullptr;
    bool hasMass = false;
    bool built = false;
    std::vector<ShapeRecord> shapes;
    ShapeBounds bounds{};
};

// The wake pass's working lists, kept between steps so that their storage is reused.
struct WakePassStore {
    std::vector<WakeRecord> records;
    FlatMap<gmTableObject*, std::uint32_t> byBody;
    // Each collected entity's records: the first index and the count.
    FlatMap<gmTableObject*, std::pair<std::uint32_t, std::uint32_t>> byEntity;
    std::vector<size_t> parent;
    // A bit per index of the entities at rest, collected once a moving body reaches them.
    std::vector<std::uint64_t> deferred;
    std::vector<std::pair<size_t, size_t>> pairs;
    std::vector<std::int32_t> hits;
    std::vector<size_t> candidates;
    std::vector<std::pair<size_t, size_t>> members;  // (group root, record)
    std::vector<size_t> firstSeen;
    // A bit per index of the entities the pass found nothing in: every body retired, or stepped by
    // the engine with no thrust or turn pending, and every table read for that watched by the
    // entity's record. They are passed over while the cache's layout, the stepped set's stamp and
    // the mirror stay as noted here: no write to those tables has been reported since.
    std::vector<std::uint64_t> passed;
    struct PassedAt {
        std::uint64_t layout = 0;
        std::uint64_t stepped = 0;
        std::int32_t generation = 0;
        gmTableObject* list = nullptr;
        bool operator==(const PassedAt&) const = default;
    };
    PassedAt passedAt;
    // For tests: off, every entity is looked at each pass.
    bool passOverSteppedEntities = true;

    void clear() {
        records.clear();
        byBody.clear();
        byEntity.clear();
        parent.clear();
        pairs.clear();
        members.clear();
    }
};

// The wake pass over the entity list (__qb_all); it never puts a body to sleep.
void updateJointsAndSleeping(StepHost& host, gmMachine* machine, gmTableObject* list);
void wakeScriptBody(gmMachine* machine, gmTableObject* body);
void wakeScriptBody(MemberReader& body);
bool isBodyMoving(gmMachine* machine, gmTableObject* body);
bool isBodyMoving(MemberReader& body);
ShapeBounds boundsOfShapes(const std::vector<ShapePoint>& points, const std::vector<ShapeRecord>& records);
ShapeContact circlePolygonContact(float centreX, float centreY, float radius,
                                  const std::vector<ShapePoint>& points);
ShapeContact polygonPolygonContact(const std::vector<ShapePoint>& a, const std::vector<ShapePoint>& b);
ShapeContact deepestBodyContact(gmMachine* machine, gmTableObject* excluded,
                                const std::vector<ShapeRecord>& own, const std::vector<ShapeRecord>& other);
