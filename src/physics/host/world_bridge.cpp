#include "physics/host/world_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "physics/engine/circle_shape.h"
#include "physics/engine/joint.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"
#include "physics/host/contact_listener.h"
#include "physics/host/prefetch.h"

namespace {

// Finite means the exponent bits are not all ones.
bool finite(float a_value) {
    return std::isfinite(a_value);
}

// Clears the bridge's busy flag on every exit of a build or a removal.
class ClearFlagOnExit {
public:
    explicit ClearFlagOnExit(std::uint8_t& flag) : m_flag(flag) { m_flag = 1; }
    ~ClearFlagOnExit() { m_flag = 0; }
    ClearFlagOnExit(const ClearFlagOnExit&) = delete;
    ClearFlagOnExit& operator=(const ClearFlagOnExit&) = delete;

private:
    std::uint8_t& m_flag;
};

bool validBody(const BodyDescription& a_body) {
    if (a_body.identity == 0) return false;
    for (float value : {a_body.x, a_body.y, a_body.angle, a_body.vx, a_body.vy, a_body.angularVelocity,
                        a_body.mass, a_body.centreX, a_body.centreY, a_body.inertia}) {
        if (!finite(value)) return false;
    }
    if (a_body.mass < 0.0f || a_body.inertia < 0.0f) return false;
    if (a_body.inertia > 0.0f) {
        const float parallel = (a_body.centreX * a_body.centreX + a_body.centreY * a_body.centreY) * a_body.mass;
        if (!(a_body.inertia > parallel)) return false;
    }
    return true;
}

bool sameGeometry(const FixtureDescription& a_left, const FixtureDescription& a_right) {
    return a_left.kind == a_right.kind && a_left.vertices == a_right.vertices &&
           a_left.centreX == a_right.centreX && a_left.centreY == a_right.centreY &&
           a_left.radius == a_right.radius && a_left.halfWidth == a_right.halfWidth &&
           a_left.halfHeight == a_right.halfHeight && a_left.boxAngle == a_right.boxAngle;
}

void destroyFixtureRecord(Box2DWorldBridge& a_bridge, BodyRecord& a_record, FixtureRecord& a_fixture) {
    const std::uint32_t slot = a_fixture.fixture->hostSlot;
    a_record.body->destroyFixture(a_fixture.fixture);
    a_bridge.fixtureOwners.remove(slot);
}

void destroyBodyRecord(Box2DWorldBridge& a_bridge, BodyRecord& a_record) {
    for (auto& [id, fixture] : a_record.fixtures) {
        a_bridge.fixtureOwners.remove(fixture.fixture->hostSlot);
        fixture.fixture->hostSlot = 0;
    }
    std::replace(a_bridge.hostDataBodies.begin(), a_bridge.hostDataBodies.end(), a_record.body,
                 static_cast<b2Body*>(nullptr));
    a_bridge.world.destroyBody(a_record.body);
}

void addFixture(Box2DWorldBridge& a_bridge, BodyRecord& a_record, std::uint64_t a_bodyIdentity,
                const FixtureDescription& a_description) {
    b2Fixture* fixture = makeFixtureDef(a_record.body, a_description);
    fixture->hostSlot = a_bridge.fixtureOwners.add({a_bodyIdentity, a_description.fixtureId, a_record.ownerIdentity});
    a_record.fixtures[a_description.fixtureId] = {fixture, a_description.fixtureId, a_description};
}

// A body brought up to a kept description before, untouched since by the host, was moved by the
// engine alone: the write-back took its pose, velocities and sleep into the description, and the
// rest of it is as the build left it. What the engine may have changed on its own is looked at:
// its flags, a one-shot no-bounce flag, the spin of a body that must not turn.
bool followsEngine(const BodyDescription& a_body, const ListedRecord& a_record, std::uint64_t a_touches) {
    if (a_body.follows == 0 || a_record.follows != a_body.follows || a_record.touches != a_touches ||
        a_body.fixedRotation != 0)
        return false;
    const b2Body* body = a_record.body;
    if ((a_body.bullet != 0) != ((body->flags & b2Body::e_bulletFlag) != 0) ||
        (a_body.allowSleep != 0) != ((body->flags & b2Body::e_allowSleepFlag) != 0) ||
        (a_body.sleeping != 0) != body->isSleeping())
        return false;
    for (const FixtureDescription& fixture : a_body.fixtures) {
        if (fixture.disableRestitution != 0) return false;
    }
    return true;
}

ListedRecord copyOf(const BodyRecord& a_record) {
    ListedRecord copy{a_record.body, a_record.revision, a_record.touches, a_record.follows, a_record.flags};
    if (!a_record.fixtures.empty()) {
        copy.firstFixture = a_record.fixtures.begin()->second.fixture;
        copy.firstFixtureId = a_record.fixtures.begin()->first;
    }
    return copy;
}

// `known` is the body's record when the build has found it already; it is the record found or
// made here otherwise.
void updateBody(Box2DWorldBridge& a_bridge, const BodyDescription& a_body, BodyRecord*& a_known) {
    auto found = a_bridge.bodies.end();
    if (!a_known) found = a_bridge.bodies.find(a_body.identity);
    if (!a_known && found == a_bridge.bodies.end()) {
        b2BodyDef def;
        def.position = b2Vec2(a_body.x, a_body.y);
        def.angle = a_body.angle;
        def.allowSleep = a_body.allowSleep != 0;
        def.isSleeping = false;
        def.fixedRotation = a_body.fixedRotation != 0;
        def.isBullet = a_body.bullet != 0;
        BodyRecord record;
        record.body = a_bridge.world.createBody(&def);
        record.ownerIdentity = a_body.ownerIdentity;
        record.fixedRotation = a_body.fixedRotation;
        found = a_bridge.bodies.emplace(a_body.identity, std::move(record)).first;
    }
    if (!a_known) a_known = &found->second;
    BodyRecord& record = *a_known;
    b2Body* body = record.body;

    const bool bullet = (body->flags & b2Body::e_bulletFlag) != 0;
    if ((a_body.bullet != 0) != bullet) body->flags ^= b2Body::e_bulletFlag;

    if (a_body.x != body->getPosition().x || a_body.y != body->getPosition().y || a_body.angle != body->getAngle())
        body->setTransform(b2Vec2(a_body.x, a_body.y), a_body.angle);

    bool sensorChanged = false;
    for (auto it = record.fixtures.begin(); it != record.fixtures.end();) {
        bool wanted = false;
        for (const FixtureDescription& fixture : a_body.fixtures) {
            if (fixture.fixtureId == it->first) {
                wanted = true;
                break;
            }
        }
        if (wanted) {
            ++it;
            continue;
        }
        destroyFixtureRecord(a_bridge, record, it->second);
        it = record.fixtures.erase(it);
    }
    for (const FixtureDescription& description : a_body.fixtures) {
        // Most bodies have one fixture: its record is the first, found without hashing.
        auto existing = record.fixtures.begin();
        if (existing == record.fixtures.end() || existing->first != description.fixtureId)
            existing = record.fixtures.find(description.fixtureId);
        if (existing != record.fixtures.end() && sameGeometry(existing->second.description, description)) {
            b2Fixture* fixture = existing->second.fixture;
            if ((description.sensor != 0) != fixture->isSensor) {
                fixture->setSensor(description.sensor != 0);
                sensorChanged = true;
            }
            if (description.category != fixture->filter.categoryBits ||
                description.collideWith != fixture->filter.maskBits ||
                description.collisionGroup != fixture->filter.groupIndex) {
                b2FilterData filter;
                filter.categoryBits = description.category;
                filter.maskBits = description.collideWith;
                filter.groupIndex = description.collisionGroup;
                fixture->setFilterData(filter);
            }
            fixture->friction = description.friction;
            fixture->frictionForPlayer = description.frictionForPlayer;
            fixture->isPlayer = description.playerFlag != 0;
            fixture->restitutionDisabled = description.disableRestitution != 0;
            fixture->restitution = description.restitution;
            // The record's description is read for its geometry alone, which compares equal: it is
            // left as it was rather than copied over, vertices and all, every step.
            continue;
        }
        if (existing != record.fixtures.end()) {
            destroyFixtureRecord(a_bridge, record, existing->second);
            record.fixtures.erase(existing);
        }
        addFixture(a_bridge, record, a_body.identity, description);
    }

    if (!record.massApplied || a_body.mass != record.mass || a_body.centreX != record.centreX ||
        a_body.centreY != record.centreY || a_body.inertia != record.inertia) {
        b2MassData mass;
        mass.mass = a_body.mass;
        mass.center = b2Vec2(a_body.centreX, a_body.centreY);
        mass.I = a_body.inertia;
        body->setMassData(&mass);
        record.massApplied = true;
        record.mass = a_body.mass;
        record.centreX = a_body.centreX;
        record.centreY = a_body.centreY;
        record.inertia = a_body.inertia;
    }

    const bool allowSleep = (body->flags & b2Body::e_allowSleepFlag) != 0;
    if ((a_body.allowSleep != 0) != allowSleep) {
        if (a_body.allowSleep) {
            body->flags |= b2Body::e_allowSleepFlag;
        } else {
            body->flags &= static_cast<uint16>(~(b2Body::e_allowSleepFlag | b2Body::e_sleepFlag));
            body->sleepTime = 0.0f;
        }
    }

    if (!sensorChanged && (a_body.sleeping != 0) != body->isSleeping()) {
        body->sleepTime = 0.0f;
        if (a_body.sleeping) {
            body->flags |= b2Body::e_sleepFlag;
            body->linearVelocity.setZero();
            body->angularVelocity = 0.0f;
            body->force.setZero();
            body->torque = 0.0f;
        } else {
            body->flags &= static_cast<uint16>(~b2Body::e_sleepFlag);
        }
    }

    if (a_body.vx != body->linearVelocity.x || a_body.vy != body->linearVelocity.y)
        body->linearVelocity = b2Vec2(a_body.vx, a_body.vy);
    if (a_body.angularVelocity != body->angularVelocity) body->angularVelocity = a_body.angularVelocity;
}

}  // namespace

void Box2DWorldBridge::ContactListener::BeginContact(b2Contact* a_contact) {
    noteBridgeContactBegin(*bridge, a_contact);
    if (inner) inner->BeginContact(a_contact);
}
void Box2DWorldBridge::ContactListener::EndContact(b2Contact* a_contact) {
    endBridgeContact(*bridge, a_contact, inner);
}
void Box2DWorldBridge::ContactListener::PreSolve(b2Contact* a_contact, const b2Manifold* a_oldManifold) {
    if (inner) inner->PreSolve(a_contact, a_oldManifold);
}
void Box2DWorldBridge::ContactListener::PostSolve(b2Contact* a_contact, const b2ContactImpulse* a_impulse) {
    if (inner) inner->PostSolve(a_contact, a_impulse);
}

Box2DWorldBridge::Box2DWorldBridge(std::int32_t a_worldIdentity)
    : worldIdentity(a_worldIdentity), world(b2Vec2(0.0f, 0.0f), true) {
    bodies.max_load_factor(1.0f);
    bodies.rehash(8);
    contactListener.bridge = this;
    world.setContactListener(&contactListener);
}

Box2DWorldBridge::~Box2DWorldBridge() {
    // The world goes with its bodies; nobody may hear of the contacts that ends.
    contactListener.inner = nullptr;
}

void Box2DWorldBridge::detachHostData() {
    contactListener.inner = nullptr;
    for (auto& [identity, record] : bodies) {
        record.body->userData = nullptr;
        for (auto& [id, fixture] : record.fixtures) fixture.fixture->userData = nullptr;
    }
    for (auto& [identity, record] : joints) record.joint->userData = nullptr;
    hostDataBodies.clear();
}

void Box2DWorldBridge::detachStepHostData() {
    contactListener.inner = nullptr;
    for (size_t i = 0; i < hostDataBodies.size(); ++i) {
        if (i + 8 < hostDataBodies.size()) {
            if (const b2Body* ahead = hostDataBodies[i + 8]) {
                prefetchObject(&ahead->fixtureList);
                prefetchObject(&ahead->userData);
            }
        }
        if (i + 4 < hostDataBodies.size()) {
            if (const b2Body* ahead = hostDataBodies[i + 4]; ahead && ahead->fixtureList)
                prefetchObject(&ahead->fixtureList->userData);
        }
        b2Body* body = hostDataBodies[i];
        if (!body) continue;
        body->userData = nullptr;
        for (b2Fixture* fixture = body->fixtureList; fixture; fixture = fixture->next)
            fixture->userData = nullptr;
    }
    hostDataBodies.clear();
    for (auto& [identity, record] : joints) record.joint->userData = nullptr;
}

std::size_t TouchPairs::homeOf(const Key& a_key) {
    const std::uint64_t bits = a_key.first * 0x9E3779B97F4A7C15ull ^ a_key.second;
    return static_cast<std::size_t>((bits ^ (bits >> 29)) * 0xBF58476D1CE4E5B9ull >> 32);
}

const TouchPairs::IndexSlot* TouchPairs::findSlot(const Key& a_key) const {
    if (m_indexed == 0) return nullptr;
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t i = homeOf(a_key) & mask; m_index[i].at != 0; i = (i + 1) & mask) {
        if (m_index[i].key == a_key) return &m_index[i];
    }
    return nullptr;
}

void TouchPairs::addToIndex(const Key& a_key, std::uint32_t a_position) {
    if ((m_indexed + 1) * 2 > m_index.size()) {
        std::vector<IndexSlot> old(std::max<std::size_t>(64, m_index.size() * 2));
        old.swap(m_index);
        m_indexed = 0;
        for (const IndexSlot& slot : old) {
            if (slot.at != 0) addToIndex(slot.key, slot.at - 1);
        }
    }
    const std::size_t mask = m_index.size() - 1;
    std::size_t i = homeOf(a_key) & mask;
    while (m_index[i].at != 0) i = (i + 1) & mask;
    m_index[i] = {a_key, a_position + 1};
    ++m_indexed;
}

void TouchPairs::removeFromIndex(const Key& a_key) {
    IndexSlot* found = findSlot(a_key);
    if (!found) return;
    // The run after the gap moves back over it, so no probe stops short of a key.
    const std::size_t mask = m_index.size() - 1;
    std::size_t gap = static_cast<std::size_t>(found - m_index.data());
    for (std::size_t next = (gap + 1) & mask; m_index[next].at != 0; next = (next + 1) & mask) {
        const std::size_t home = homeOf(m_index[next].key) & mask;
        const bool reachable = gap <= next ? (gap < home && home <= next) : (gap < home || home <= next);
        if (reachable) continue;
        m_index[gap] = m_index[next];
        gap = next;
    }
    m_index[gap] = IndexSlot();
    --m_indexed;
}

std::pair<TouchPairs::Entry*, bool> TouchPairs::try_emplace(const Key& a_key) {
    if (Entry* found = find(a_key)) return {found, false};
    if (m_walks == 0 && m_entries.size() >= 64 && m_entries.size() > 2 * m_indexed) closeGaps();
    addToIndex(a_key, static_cast<std::uint32_t>(m_entries.size()));
    m_entries.push_back({a_key, TouchPair(), true});
    return {&m_entries.back(), true};
}

TouchPairs::Entry* TouchPairs::find(const Key& a_key) {
    const IndexSlot* found = findSlot(a_key);
    return found ? &m_entries[found->at - 1] : nullptr;
}

void TouchPairs::erase(Entry* a_entry) {
    removeFromIndex(a_entry->first);
    a_entry->live = false;
    a_entry->endedAt = ++m_ends;
}

const TouchPairs::Entry* TouchPairs::oldest() const {
    for (const Entry& entry : m_entries) {
        if (entry.live) return &entry;
    }
    return nullptr;
}

void TouchPairs::closeGaps() {
    size_t kept = 0;
    for (Entry& entry : m_entries) {
        if (!entry.live) continue;
        findSlot(entry.first)->at = static_cast<std::uint32_t>(kept + 1);
        m_entries[kept++] = entry;
    }
    m_entries.resize(kept);
}

b2Body* Box2DWorldBridge::engineBody(std::uint64_t a_identity) const {
    auto found = bodies.find(a_identity);
    return found == bodies.end() ? nullptr : found->second.body;
}

// Vertices whose edges, squared lengths, cross products or area overflow would reach the engine's
// normals, centroid and contacts as infinities and come back as NaN.
bool boundedPolygon(const std::vector<FixtureVertex>& a_vertices) {
    const size_t n = a_vertices.size();
    float area = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const FixtureVertex& a = a_vertices[i];
        const FixtureVertex& b = a_vertices[(i + 1) % n];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float cross = a.x * b.y - b.x * a.y;
        area = area + cross;
        if (!finite(ex * ex + ey * ey) || !finite(a.x * a.x + a.y * a.y) || !finite(cross)) return false;
    }
    return finite(area);
}

bool isValidFixtureShape(const FixtureDescription& a_fixture) {
    for (float value : {a_fixture.friction, a_fixture.frictionForPlayer, a_fixture.restitution}) {
        if (!finite(value) || value < 0.0f) return false;
    }
    if (a_fixture.kind == FIXTURE_BOX) {
        return finite(a_fixture.halfWidth) && finite(a_fixture.halfHeight) && finite(a_fixture.boxAngle) &&
               finite(a_fixture.centreX) && finite(a_fixture.centreY);
    }
    const std::vector<FixtureVertex>& v = a_fixture.vertices;
    if (v.empty()) {
        return finite(a_fixture.radius) && a_fixture.radius > 0.0f && finite(a_fixture.centreX) &&
               finite(a_fixture.centreY);
    }
    if (a_fixture.kind == FIXTURE_EDGE) {
        return v.size() == 2 && finite(v[0].x) && finite(v[0].y) && finite(v[1].x) && finite(v[1].y) &&
               boundedPolygon(v);
    }
    if (a_fixture.kind == FIXTURE_POLYGON) {
        for (const FixtureVertex& p : v) {
            if (!finite(p.x) || !finite(p.y)) return false;
        }
        return boundedPolygon(v);
    }
    const size_t n = v.size();
    if (n < 2) return false;
    float reference = 0.0f;
    bool haveReference = false;
    for (size_t i = 0; i < n; ++i) {
        const FixtureVertex& a = v[i];
        const FixtureVertex& b = v[(i + 1) % n];
        if (!finite(a.x) || !finite(a.y)) return false;
        const float ex = b.x - a.x, ey = b.y - a.y;
        if (!(std::hypotf(ex, ey) > 1.1920929e-7f)) return false;
        if (n == 2) continue;
        const FixtureVertex& c = v[(i + 2) % n];
        const float cross = (c.y - b.y) * ex - (c.x - b.x) * ey;
        if (std::fabs(cross) < 1e-6f) continue;
        if (!haveReference) {
            reference = cross;
            haveReference = true;
        } else if (cross * reference < 0.0f) {
            return false;
        }
    }
    return (n == 2 || reference > 0.0f) && boundedPolygon(v);
}

b2Fixture* makeFixtureDef(b2Body* a_body, const FixtureDescription& a_fixture) {
    b2FixtureDef def;
    def.friction = a_fixture.friction;
    def.frictionForPlayer = a_fixture.frictionForPlayer;
    def.restitution = a_fixture.restitution;
    def.density = 0.0f;
    def.isSensor = a_fixture.sensor != 0;
    def.isPlayer = a_fixture.playerFlag != 0;
    def.filter.categoryBits = a_fixture.category;
    def.filter.maskBits = a_fixture.collideWith;
    def.filter.groupIndex = a_fixture.collisionGroup;
    b2PolygonShape polygon;
    b2CircleShape circle;
    const std::vector<FixtureVertex>& v = a_fixture.vertices;
    if (a_fixture.kind == FIXTURE_BOX) {
        // A box is its extents whatever their sign; a negative one would turn the box inside out.
        polygon.setAsOrientedBox(std::fabs(a_fixture.halfWidth), std::fabs(a_fixture.halfHeight),
                                 b2Vec2(a_fixture.centreX, a_fixture.centreY), a_fixture.boxAngle);
        def.shape = &polygon;
    } else if (v.empty()) {
        circle.p = b2Vec2(a_fixture.centreX, a_fixture.centreY);
        circle.radius = a_fixture.radius;
        def.shape = &circle;
    } else if (a_fixture.kind == FIXTURE_EDGE || (a_fixture.kind == FIXTURE_OUTLINE && v.size() == 2)) {
        polygon.setAsEdge(b2Vec2(v[0].x, v[0].y), b2Vec2(v[1].x, v[1].y));
        def.shape = &polygon;
    } else {
        std::vector<b2Vec2> points;
        points.reserve(v.size());
        for (const FixtureVertex& p : v) points.emplace_back(p.x, p.y);
        polygon.set(points.data(), static_cast<int32>(points.size()));
        def.shape = &polygon;
    }
    b2Fixture* fixture = a_body->createFixture(&def);
    fixture->restitutionDisabled = a_fixture.disableRestitution != 0;
    return fixture;
}

bool buildBox2DWorld(Box2DWorldBridge& a_bridge, const std::vector<BodyDescription>& a_bodies,
                     const std::vector<JointDescription>& a_joints, ListedBodyVisitor* a_visitor) {
    if (a_bridge.busy) return false;
    a_bridge.lastError.clear();
    ClearFlagOnExit busy(a_bridge.busy);

    // One index serves the duplicate test and the joints' body test.
    IdentityIndex& byIdentity = a_bridge.listIndex;
    byIdentity.reset(a_bodies.size());
    std::unordered_set<std::uint64_t> ids;
    // The walks below wait on scattered memory (fixture lists, records, engine bodies): each asks
    // for what it reads a few bodies ahead, so the waits overlap.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < a_bodies.size(); ++i) {
        if (i + kAhead < a_bodies.size()) prefetchObject(a_bodies[i + kAhead].fixtures.data());
        const BodyDescription& body = a_bodies[i];
        if (!validBody(body) || !byIdentity.insert(body.identity, static_cast<std::int32_t>(i))) {
            a_bridge.lastError = "body " + std::to_string(body.identity) + " has invalid mass/state or a duplicate id";
            return false;
        }
        ids.clear();
        for (size_t k = 0; k < body.fixtures.size(); ++k) {
            const FixtureDescription& fixture = body.fixtures[k];
            // Few fixtures are compared pairwise; many go through the set.
            bool repeated = false;
            if (body.fixtures.size() <= 8) {
                for (size_t j = 0; j < k && !repeated; ++j) repeated = body.fixtures[j].fixtureId == fixture.fixtureId;
            } else {
                repeated = !ids.insert(fixture.fixtureId).second;
            }
            if (fixture.fixtureId == 0 || repeated || !isValidFixtureShape(fixture)) {
                char radius[64];
                std::snprintf(radius, sizeof radius, "%f", static_cast<double>(fixture.radius));
                a_bridge.lastError = "body " + std::to_string(body.identity) + " fixture " +
                                     std::to_string(fixture.fixtureId) + " is invalid (" +
                                     std::to_string(fixture.vertices.size()) + " vertices, radius " + radius + ")";
                return false;
            }
        }
    }

    if (!validateJointDescriptions(a_joints, byIdentity, &a_bridge.lastError)) return false;

    // Each listed body's record, found once. When every record is listed with the owner and rotation
    // it was made with, nothing is stale and the records need not be walked.
    std::vector<BodyRecord*>& records = a_bridge.listRecords;
    // A steady world lists its bodies in the order of the last build: the records it found then
    // are likely the ones looked up next (a record since destroyed is only a wasted hint). While
    // none was erased since, a body listed at the same place as then has the record found then,
    // made with what it was listed with: neither the look-up nor the record need be read.
    std::vector<BodyRecord*>& previous = a_bridge.previousListRecords;
    previous.swap(records);
    records.assign(a_bodies.size(), nullptr);
    std::vector<Box2DWorldBridge::ListedBody>& previousListed = a_bridge.previousListBodies;
    previousListed.swap(a_bridge.listBodies);
    const size_t standing = a_bridge.listErasures == a_bridge.recordErasures
                                ? std::min(previous.size(), previousListed.size())
                                : 0;
    a_bridge.listBodies.resize(a_bodies.size());
    size_t kept = 0;
    for (size_t i = 0; i < a_bodies.size(); ++i) {
        const BodyDescription& body = a_bodies[i];
        a_bridge.listBodies[i] = {body.identity, body.ownerIdentity, body.fixedRotation};
        if (i < standing && previousListed[i].identity == body.identity) {
            records[i] = previous[i];
            if (previousListed[i].ownerIdentity == body.ownerIdentity &&
                previousListed[i].fixedRotation == body.fixedRotation)
                ++kept;
            continue;
        }
        if (i + kAhead < previous.size()) prefetchObject(previous[i + kAhead]);
        auto found = a_bridge.bodies.find(body.identity);
        if (found == a_bridge.bodies.end()) continue;
        records[i] = &found->second;
        if (found->second.ownerIdentity == body.ownerIdentity &&
            found->second.fixedRotation == body.fixedRotation)
            ++kept;
    }
    std::unordered_set<std::uint64_t> staleBodies;
    if (kept != a_bridge.bodies.size()) {
        for (const auto& [identity, record] : a_bridge.bodies) {
            const std::int32_t wanted = byIdentity.find(identity);
            if (wanted < 0 || a_bodies[static_cast<size_t>(wanted)].ownerIdentity != record.ownerIdentity ||
                a_bodies[static_cast<size_t>(wanted)].fixedRotation != record.fixedRotation)
                staleBodies.insert(identity);
        }
    }
    removeStaleJoints(a_bridge, a_joints, staleBodies);
    for (auto it = a_bridge.bodies.begin(); !staleBodies.empty() && it != a_bridge.bodies.end();) {
        if (!staleBodies.count(it->first)) {
            ++it;
            continue;
        }
        const std::int32_t wanted = byIdentity.find(it->first);
        if (wanted >= 0) records[static_cast<size_t>(wanted)] = nullptr;
        destroyBodyRecord(a_bridge, it->second);
        it = a_bridge.bodies.erase(it);
        ++a_bridge.recordErasures;
    }

    // A body brought up to the same revision before, untouched since by the host and with the flags
    // it was left with, is as described: the engine moves no static body and changes no fixture
    // setting but a one-shot no-bounce flag, which no revision carries.
    const std::uint64_t touches = a_bridge.engineHandouts + a_bridge.fixtureLookups;
    // Only the build writes what a record holds of it, and the fixtures' map: a body listed at the
    // same place as then, for the record found then, is as its copy from then says.
    std::vector<ListedRecord>& copies = a_bridge.listedRecords;
    std::vector<ListedRecord>& previousCopies = a_bridge.previousListedRecords;
    previousCopies.swap(copies);
    copies.resize(a_bodies.size());
    const size_t copied = a_bridge.useListedRecords ? std::min(standing, previousCopies.size()) : 0;
    auto fromCopy = [&](size_t i) {
        return i < copied && records[i] && previousListed[i].identity == a_bodies[i].identity;
    };
    size_t fromCopies = 0;
    for (size_t i = 0; i < a_bodies.size(); ++i) {
        // A copy names the engine body and fixture outright; a record is read first, and its body
        // and fixture list the stage after.
        if (i + 2 * kAhead < a_bodies.size()) {
            if (fromCopy(i + 2 * kAhead)) {
                const ListedRecord& ahead = previousCopies[i + 2 * kAhead];
                prefetchObject(ahead.body);
                if (a_visitor) {
                    prefetchObject(&ahead.body->userData);
                    if (ahead.firstFixture) prefetchObject(&ahead.firstFixture->userData);
                }
            } else {
                prefetchRecord(records[i + 2 * kAhead]);
            }
        }
        if (i + kAhead < a_bodies.size()) {
            // What a body left alone is checked and visited by, beside its record or copy.
            prefetchObject(a_bodies[i + kAhead].fixtures.data());
            if (a_visitor) a_visitor->ahead(i + kAhead);
        }
        if (i + kAhead < a_bodies.size() && !fromCopy(i + kAhead)) {
            if (const BodyRecord* ahead = records[i + kAhead]) {
                prefetchObject(ahead->body);
                if (a_visitor) prefetchObject(&ahead->body->userData);
                if (!ahead->fixtures.empty()) prefetchObject(&*ahead->fixtures.begin());
            }
        }
        if (i + kAhead / 2 < a_bodies.size() && !fromCopy(i + kAhead / 2)) {
            const BodyRecord* ahead = records[i + kAhead / 2];
            if (ahead && !ahead->fixtures.empty()) {
                const b2Fixture* fixture = ahead->fixtures.begin()->second.fixture;
                prefetchObject(fixture);
                if (a_visitor) prefetchObject(&fixture->userData);
            }
        }
        const BodyDescription& body = a_bodies[i];
        BodyRecord* known = records[i];
        ListedRecord& copy = copies[i];
        if (known) {
            if (fromCopy(i)) {
                copy = previousCopies[i];
                ++fromCopies;
            } else {
                copy = copyOf(*known);
            }
        }
        if (known && ((body.revision != 0 && copy.revision == body.revision && copy.touches == touches &&
                       copy.flags == copy.body->flags) ||
                      followsEngine(body, copy, touches))) {
            if (a_visitor) a_visitor->listed(i, *known, copy);
            continue;
        }
        updateBody(a_bridge, body, records[i]);
        // A body left asleep against its description (a sensor change defers that) is not as
        // described: the next build must look at it again.
        BodyRecord& record = *records[i];
        const bool asDescribed = (body.sleeping != 0) == record.body->isSleeping();
        record.revision = asDescribed ? body.revision : 0;
        record.follows = asDescribed ? body.follows : 0;
        record.touches = touches;
        record.flags = record.body->flags;
        copy = copyOf(record);
        if (a_visitor) a_visitor->listed(i, record, copy);
    }
    a_bridge.listedFromCopies = fromCopies;
    // Every listed body has its record now, and the records erased so far are none of them.
    a_bridge.listErasures = a_bridge.recordErasures;
    updateWorldJoints(a_bridge, a_joints);
    return true;
}

bool destroyBox2DBodyByIdentity(Box2DWorldBridge& a_bridge, std::uint64_t a_identity) {
    auto found = a_bridge.bodies.find(a_identity);
    if (found == a_bridge.bodies.end() || a_bridge.busy || a_bridge.world.isLocked()) return false;
    ClearFlagOnExit busy(a_bridge.busy);
    destroyJointsOfBody(a_bridge, a_identity);
    destroyBodyRecord(a_bridge, found->second);
    a_bridge.bodies.erase(found);
    ++a_bridge.recordErasures;
    return true;
}
