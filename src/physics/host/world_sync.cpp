#include "physics/host/world_sync.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "physics/engine/fixture.h"
#include "physics/host/entity_cache.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/prefetch.h"
#include "script/machine.h"
#include "script/table.h"

using namespace physhost;

namespace {

std::uint64_t nowNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Once the owner maps exist: the engine objects lose their user data and the next-step map goes.
class ClearNextEntitiesOnExit {
public:
    ClearNextEntitiesOnExit(gmMachine* machine, Box2DWorldBridge& bridge) : m_machine(machine), m_bridge(&bridge) {}
    ~ClearNextEntitiesOnExit() {
        if (m_bridge) m_bridge->detachStepHostData();
        setGlobal(m_machine, "__qb_box2dNextEntities", gmVariable());
    }
    ClearNextEntitiesOnExit(const ClearNextEntitiesOnExit&) = delete;
    ClearNextEntitiesOnExit& operator=(const ClearNextEntitiesOnExit&) = delete;
    // The bridge is about to be destroyed: only the map is left to remove.
    void forgetBridge() { m_bridge = nullptr; }

private:
    gmMachine* m_machine;
    Box2DWorldBridge* m_bridge;
};

class RestoreStepContextOnExit {
public:
    RestoreStepContextOnExit(StepFixtureIndex*& current, StepFixtureIndex* published)
        : m_current(current), m_saved(current) {
        m_current = published;
    }
    ~RestoreStepContextOnExit() { m_current = m_saved; }
    RestoreStepContextOnExit(const RestoreStepContextOnExit&) = delete;
    RestoreStepContextOnExit& operator=(const RestoreStepContextOnExit&) = delete;

private:
    StepFixtureIndex*& m_current;
    StepFixtureIndex* m_saved;
};

size_t failurePath(PhysicsWorldState& a_state, gmMachine* a_machine, HostContactEvents& a_events) {
    if (!a_state.nativeStepMessagePrinted) {
        a_state.nativeStepMessagePrinted = true;
        std::fputs("box2d: native step unavailable; legacy motion solver disabled\n", stderr);
    }
    // Pairs still touching hear that they part before their world goes.
    if (a_state.bridge) separateAllBeforeDiscard(a_machine, a_events, *a_state.bridge, a_state.contactPointers);
    a_state.bridge.reset();
    setGlobal(a_machine, "__qb_box2dEntities", gmVariable());
    return 0;
}

// Past this many moving bodies, their index and owners' set are larger than a cache keeps at hand.
constexpr size_t kManyMoving = 1024;

bool allFinite(float a_minX, float a_minY, float a_maxX, float a_maxY) {
    return std::isfinite(a_minX) && std::isfinite(a_minY) && std::isfinite(a_maxX) && std::isfinite(a_maxY);
}

// The entities the moving bodies can reach within this step; false when the set cannot be trusted.
bool searchCandidates(DescriptionContext& a_context, gmTableObject* a_all, float a_dt) {
    gmMachine* machine = a_context.machine;
    FlatSet<gmTableObject*>& candidates = a_context.state.candidates;
    CandidateIndices& found = a_context.state.candidateIndicesFound;
    found.indices.clear();
    found.generation = 0;
    std::vector<gmTableObject*>& passedOver = a_context.state.passedOverCandidates;
    passedOver.clear();
    a_context.state.staticItems.dropCarried();
    a_context.state.queryRects.clear();
    for (const auto& [body, owner] : a_context.state.joints.jointOwners) {
        if (number(machine, body, "mass", 0.0f) <= 0.0f && candidates.insert(owner))
            found.indices.push_back(a_context.cache.indexOf(owner));
    }
    std::vector<ShapeRecord>& records = a_context.lists.records;
    std::vector<BodyEntry>& entries = a_context.lists.entries;
    MovingDescriptionCache& described = a_context.state.movingDescriptions;
    // The entries the kept descriptions' index gave for the bodies up to kFoundAhead ahead, by
    // position: the index is asked once per body, and nothing in this walk stores into it.
    constexpr size_t kFoundAhead = 12;
    constexpr size_t kFoundRing = 16;
    MovingDescriptionEntry* foundAhead[kFoundRing] = {};
    for (size_t i = 0; i < kFoundAhead && i < entries.size(); ++i) foundAhead[i] = described.find(entries[i].body);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Each body waited on its memo, its kept description, the arrays that hangs on to and the
        // tables and points those name, in turn: those of the bodies a few ahead are asked for
        // early, each from what came before.
        if (i + 16 < entries.size()) described.prefetch(entries[i + 16].body);
        if (i + kFoundAhead < entries.size()) {
            MovingDescriptionEntry* ahead = described.find(entries[i + kFoundAhead].body);
            foundAhead[(i + kFoundAhead) % kFoundRing] = ahead;
            if (ahead) MovingDescriptionCache::prefetchEntry(*ahead);
        }
        if (i + 8 < entries.size()) {
            const MovingDescriptionEntry* ahead = foundAhead[(i + 8) % kFoundRing];
            if (ahead) MovingDescriptionCache::prefetchArrays(*ahead);
            // A body with a kept description most likely has its members read from that instead.
            if (const MemberMemo* memo = entries[i + 8].memo.memo;
                memo && (!ahead || ahead->description.fixedRotation))
                memo->prefetchBodyLines();
        }
        if (i + 4 < entries.size()) {
            if (const MovingDescriptionEntry* ahead = foundAhead[(i + 4) % kFoundRing])
                MovingDescriptionCache::prefetchWatched(*ahead);
        }
        BodyEntry& entry = entries[i];
        // A body described before whose tables are all as they were keeps its shapes unplaced, and
        // its description holds the members the table has: the write-back keeps it so.
        MovingDescriptionEntry* kept = MovingDescriptionCache::currentOf(foundAhead[i % kFoundRing]);
        const BodyDescription* description = kept ? &kept->description : nullptr;
        auto body = [&] { return a_context.state.reads.of(machine, entry.body, entry.memo); };
        const float mass = description ? description->mass : body().number(HostName::mass, 0.0f);
        if (mass <= 0.0f) continue;
        // The records' storage is reused from body to body: most steps allocate nothing here.
        size_t used = 0;
        entry.kept = kept;
        entry.keptAt = machine->peekTableStamp();
        entry.keptChecked = true;
        const float x = description ? description->x : body().number(HostName::x, 0.0f);
        const float y = description ? description->y : body().number(HostName::y, 0.0f);
        float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        auto grow = [&](float x, float y) {
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
            if (x != x) minX = maxX = x;
            if (y != y) minY = maxY = y;
        };
        if (entry.kept) {
            // The kept shapes' bounds where placing them would put them, without placing copies.
            const std::vector<ShapeRecord>& shapes = entry.kept->shapes;
            used = shapes.size();
            // Most bodies have one shape, held in the entry: their reach reads no array.
            const KeptReachShape& lone = entry.kept->reach;
            // A circle on the body's point stays there at any turn that is a number: x + 0 cos - 0 sin
            // is x itself for an x other than zero, so such a body asks for no cosine and sine.
            const bool centred = lone.count == 0 && lone.centreX == 0.0f && lone.centreY == 0.0f &&
                                 x != 0.0f && y != 0.0f && std::isfinite(description->angle);
            if (centred) {
                grow(x - lone.radius, y - lone.radius);
                grow(x + lone.radius, y + lone.radius);
            } else {
                const ShapePose pose = shapePoseOf(description->angle, x, y);
                if (lone.count == 0) {
                    const ShapePoint centre = placedShapeCentre(lone.centreX, lone.centreY, pose);
                    grow(centre.x - lone.radius, centre.y - lone.radius);
                    grow(centre.x + lone.radius, centre.y + lone.radius);
                } else if (lone.count != KeptReachShape::kNone) {
                    const PlacedShapeFrame frame =
                        placedShapeFrame(lone.centreX, lone.centreY, lone.angle, pose);
                    for (std::uint8_t k = 0; k < lone.count; ++k) {
                        const ShapePoint placed = frame.place(lone.points[k]);
                        grow(placed.x, placed.y);
                    }
                }
                for (size_t k = 0; lone.count == KeptReachShape::kNone && k < shapes.size(); ++k) {
                    const ShapeRecord& shape = shapes[k];
                    const PlacedShapeFrame frame = placedShapeFrame(shape, pose);
                    if (shape.points.empty()) {
                        grow(frame.centreX - shape.radius, frame.centreY - shape.radius);
                        grow(frame.centreX + shape.radius, frame.centreY + shape.radius);
                        continue;
                    }
                    for (const ShapePoint& p : shape.points) {
                        const ShapePoint placed = frame.place(p);
                        grow(placed.x, placed.y);
                    }
                }
            }
        } else {
            collectBodyShapesInto(a_context.state.reads, machine, entry.body, entry.memo, records, used, true,
                                  false);
            for (size_t k = 0; k < used; ++k) {
                const ShapeRecord& record = records[k];
                if (record.points.empty()) {
                    grow(record.centreX - record.radius, record.centreY - record.radius);
                    grow(record.centreX + record.radius, record.centreY + record.radius);
                } else {
                    for (const ShapePoint& p : record.points) grow(p.x, p.y);
                }
            }
        }
        if (used == 0) return false;
        if (!allFinite(minX, minY, maxX, maxY)) return false;
        const float dx[2] = {minX - x, maxX - x}, dy[2] = {minY - y, maxY - y};
        float r = 0.0f;
        if (a_context.state.reachFromFarthestCorner && std::isfinite(dx[0]) && std::isfinite(dx[1]) &&
            std::isfinite(dy[0]) && std::isfinite(dy[1])) {
            // hypot grows with either side's size, whatever its sign: the corner farthest along
            // both axes gives the largest of the four, bit for bit.
            r = std::max(r, std::hypot(dx[std::fabs(dx[0]) < std::fabs(dx[1])],
                                       dy[std::fabs(dy[0]) < std::fabs(dy[1])]));
        } else {
            for (float cx : dx) {
                for (float cy : dy) r = std::max(r, std::hypot(cx, cy));
            }
        }
        const float d = 2.0f * r;
        // A fixed rotation is described as none, whatever the table holds.
        const float spin = description && !description->fixedRotation ? description->angularVelocity
                                                                      : body().number(HostName::rotateVel, 0.0f);
        const float omega = std::fabs(spin) * a_dt;
        const float v = description ? std::hypot(description->vx, description->vy)
                                    : std::hypot(body().number(HostName::vx, 0.0f), body().number(HostName::vy, 0.0f));
        const float margin = v * a_dt + std::sin(std::min(3.14159265f, omega) * 0.5f) * d + 20.0f +
                             std::sin(0.06981317f) * d + 0.2f;
        // A reach that is not a number can be asked of no grid: every entity is considered instead.
        if (margin != margin) return false;
        a_context.state.queryRects.push_back({minX - margin, minY - margin, maxX + margin, maxY + margin});
    }
    // One query for every body's reach: the same entities as one query per body.
    if (a_context.state.queryRects.empty()) return true;
    if (!a_context.cache.queryReaches(machine, a_context.state.queryRects, a_context.state.queryHits))
        return false;
    // Over a current mirror where every entity has one index, a hit's index is its entity's.
    const bool indexed = a_context.cache.isCurrentFor(a_all) && a_context.cache.entitiesUnique();
    const std::int32_t generation = a_context.cache.generation();
    // An entity all of whose bodies move gives the static side nothing: the ground views pass over
    // every owner of a moving body, and the static pass over an entity it found unchanged whose
    // bodies all move. Such an entity is left out, its last item carried into the next pass.
    StaticItems& items = a_context.state.staticItems;
    const FlatSet<gmTableObject*>& owners = a_context.lists.entryOwners;
    const FlatMap<gmTableObject*, std::int32_t>& moving = a_context.lists.bodyEntryIndex;
    const bool jointOwned = !a_context.state.joints.jointOwners.empty();
    // The entries in [first, last) are the entity's own, as the gathering listed them: each says
    // that the entity owns a moving body, and which, without the owners' set or the moving index.
    auto passesOver = [&](std::int32_t index, gmTableObject* entity, size_t first, size_t last) {
        // A joint owner is a candidate already, and is walked.
        if (!indexed || !a_context.state.passOverMovingEntities || (first == last && !owners.count(entity)) ||
            (jointOwned && candidates.count(entity)))
            return false;
        const StaticItem* item = items.lastItem(machine, index, entity);
        if (!item) return false;
        auto isMoving = [&](gmTableObject* body) {
            for (size_t k = first; k < last; ++k) {
                if (entries[k].body == body) return true;
            }
            return moving.count(body) != 0;
        };
        const StaticItemBody* bodies = items.lastItemBodies(*item);
        for (std::uint32_t k = 0; k < item->bodyCount; ++k) {
            if (bodies[k].body && (bodies[k].entry || !isMoving(bodies[k].body))) return false;
        }
        items.carry(*item);
        return true;
    };
    // Over a current mirror the hits (distinct indices) are walked in index order: the mirror's
    // entities, the last pass's items and the step's entries all lie in that order, so each is
    // read in one sweep, where the query's order cost a line or more of each per hit. What the
    // walk gives (a set of candidates, their indices sorted downstream, carried items by place)
    // is the same in any order.
    const bool sweep = indexed && a_context.state.sweepReachHits;
    const std::vector<std::int32_t>& hits = sweep ? a_context.state.sweptHits : a_context.state.queryHits;
    if (sweep) {
        const std::vector<std::int32_t>& found = a_context.state.queryHits;
        std::vector<std::uint64_t>& bits = a_context.state.sweptHitBits;
        std::vector<std::int32_t>& swept = a_context.state.sweptHits;
        swept.clear();
        std::int32_t largest = -1;
        for (std::int32_t index : found) largest = std::max(largest, index);
        bits.assign(largest < 0 ? 0 : static_cast<size_t>(largest) / 64 + 1, 0);
        for (std::int32_t index : found) {
            if (index >= 0) bits[static_cast<size_t>(index) >> 6] |= 1ull << (index & 63);
        }
        for (size_t w = 0; w < bits.size(); ++w) {
            for (std::uint64_t word = bits[w]; word; word &= word - 1)
                swept.push_back(
                    static_cast<std::int32_t>(w * 64 + static_cast<size_t>(std::countr_zero(word))));
        }
    }
    // Among many moving bodies, each hit in the query's order waits on the owners' set, on its
    // item and on the moving index for the item's bodies: those a few hits ahead are asked for,
    // each from what the one before brought in.
    const bool manyOwners = indexed && !sweep && owners.size() > kManyMoving;
    size_t nextEntry = 0;
    for (size_t i = 0; i < hits.size(); ++i) {
        if (manyOwners) {
            if (i + 24 < hits.size()) a_context.cache.prefetchEntity(hits[i + 24]);
            if (i + 12 < hits.size()) owners.prefetch(a_context.cache.peekEntity(hits[i + 12]));
            // Only an owner's item is looked at.
            gmTableObject* owner = i + 8 < hits.size() ? a_context.cache.peekEntity(hits[i + 8]) : nullptr;
            const StaticItem* item = owner && owners.count(owner) ? items.peekLastItem(hits[i + 8]) : nullptr;
            if (item) {
                const StaticItemBody* bodies = items.lastItemBodies(*item);
                for (std::uint32_t k = 0; k < item->bodyCount; ++k) moving.prefetch(bodies[k].body);
            }
        }
        const std::int32_t index = hits[i];
        gmVariable value;
        if (index < 0 || !a_context.cache.entityAt(machine, a_all, index, &value)) continue;
        gmTableObject* entity = value.getTableObject();
        // The gathering listed the entities in index order too (after a joint's bodies, at -1).
        size_t first = 0, last = 0;
        if (sweep) {
            while (nextEntry < entries.size() && entries[nextEntry].ownerIndex < index) ++nextEntry;
            first = last = nextEntry;
            while (last < entries.size() && entries[last].ownerIndex == index &&
                   entries[last].owner == entity)
                ++last;
        }
        if (passesOver(index, entity, first, last)) {
            passedOver.push_back(entity);
            continue;
        }
        if (candidates.insert(entity)) found.indices.push_back(index);
    }
    a_context.state.passedOverStamp = machine->peekTableStamp();
    if (indexed && a_context.cache.isCurrentFor(a_all) && a_context.cache.generation() == generation)
        found.generation = generation;
    return true;
}

// Stamps count per machine: what was read in another machine's tables means nothing here.
void forgetOtherMachine(PhysicsWorldState& a_state, gmMachine* a_machine) {
    if (a_state.memoMachine == a_machine) return;
    a_state.memoMachine = a_machine;
    a_state.staticEntityMemo.clear();
}

// What the walk noted of a body just described for the entity's item: a moving body, or one
// appended from a stored entry that is current; any other body (one not described, or described
// before in this round) is looked at the long way every time, and so is its entity.
void noteStaticBody(PhysicsWorldState& a_state, StaticItems& a_items, const DescriptionLists& a_lists,
                    gmTableObject* a_body, gmTableObject* a_entity, StaticEntityMemo& a_memo,
                    bool a_appended) {
    if (a_lists.bodyEntryIndex.count(a_body)) return;
    StaticDescriptionEntry* entry = a_state.staticCache.find(a_body);
    if (!a_appended || !entry || entry->owner != a_entity || entry->describedRound != a_lists.round) {
        a_items.abandon();
        return;
    }
    a_items.setLastEntry(entry);
    a_items.watch(a_body);
    for (const auto& [table, stamp] : entry->watch) a_items.watch(table);
    // Appending asked whether the owner is the player: the memo holds the answer and its tables.
    a_items.watch(a_memo.playerEntity);
}

void staticPass(DescriptionContext& a_context, gmTableObject* a_all, bool a_filtering) {
    gmMachine* machine = a_context.machine;
    PhysicsWorldState& state = a_context.state;
    std::vector<std::int32_t>& indices = state.candidateIndices;
    indices.clear();
    const int count = a_all->count();
    // The entities the search left out stand as the last pass found them while no table changed
    // since; otherwise they are candidates after all, and walked.
    std::vector<gmTableObject*>& passedOver = state.passedOverCandidates;
    const bool regathered =
        !passedOver.empty() && (!a_filtering || machine->peekTableStamp() != state.passedOverStamp);
    if (regathered) {
        for (gmTableObject* entity : passedOver) state.candidates.insert(entity);
        passedOver.clear();
        state.staticItems.dropCarried();
    }
    bool everyIndex = !a_filtering || !a_context.cache.isCurrentFor(a_all);
    // The ground gathering sorted the same candidates' indices of the same mirror: they stand.
    const GroundGathering& grounds = state.grounds;
    const bool gathered = !everyIndex && !regathered && grounds.indicesFromCandidates &&
                          grounds.indicesGeneration == a_context.cache.generation();
    if (gathered) {
        everyIndex = grounds.indicesEvery;
        if (!everyIndex) indices = grounds.indices;
    } else if (!everyIndex) {
        state.candidates.forEach([&](gmTableObject* candidate) {
            const std::int32_t index = everyIndex ? -1 : a_context.cache.indexOf(candidate);
            if (index < 0) {
                everyIndex = true;
                return;
            }
            indices.push_back(index);
        });
        std::sort(indices.begin(), indices.end());
    }
    if (everyIndex) {
        indices.clear();
        for (int i = 0; i < count; ++i) indices.push_back(i);
    }
    forgetOtherMachine(state, machine);
    if (state.staticEntityMemo.size() > 2 * static_cast<size_t>(count) + 1024) state.staticEntityMemo.clear();
    // The entities found unchanged since the last pass, by position: those are passed over.
    StaticItems& items = state.staticItems;
    items.begin(machine, state.staticEntityMemo.generation(), state.staticCache.generation(),
                a_context.lists.round);
    std::vector<const StaticItem*>& unchanged = state.unchangedItems;
    unchanged.assign(indices.size(), nullptr);
    for (size_t position = 0; position < indices.size(); ++position) {
        gmVariable value;
        if (!a_context.cache.entityAt(machine, a_all, indices[position], &value)) continue;
        unchanged[position] = items.unchanged(machine, indices[position], value.getTableObject());
    }
    auto lookedAt = [&](size_t position) { return position < unchanged.size() && !unchanged[position]; };
    // Found unchanged before the walk: still so while the walk writes nothing that is logged.
    const size_t loggedBefore = machine->tableChangeLog().size();
    auto stillUnchanged = [&](const StaticItem& item) {
        return (machine->tableChangeLog().size() == loggedBefore && !machine->tableChangeLogOverflowed()) ||
               items.stillUnchanged(machine, item);
    };
    // The walk waits on memory, one scattered table after another: the tables of the entities a few
    // steps ahead are asked for early, each stage from what the one before brought in. Only a
    // current mirror is looked ahead in, whose entities are all alive (and no collection runs in a
    // step); a memo is read through only when the walk itself would trust it.
    const EntityMemos& memos = state.staticEntityMemo;
    const bool lookAhead = a_context.cache.isCurrentFor(a_all);
    auto ahead = [&](size_t position) {
        return lookAhead && position < indices.size() ? a_context.cache.peekEntity(indices[position]) : nullptr;
    };
    auto knownMemo = [&](size_t position) -> const StaticEntityMemo* {
        gmTableObject* entity = ahead(position);
        const StaticEntityMemo* memo = entity ? memos.find(entity) : nullptr;
        if (!memo || memo->disabled || !memo->physicsData || memo->entityStamp != entity->changeStamp() ||
            memo->physicsData->changeStamp() != memo->physicsDataStamp)
            return nullptr;
        return memo;
    };
    // Only the first body of each entity is asked for: most have one.
    auto firstBody = [&](size_t position) -> gmTableObject* {
        const StaticEntityMemo* memo = knownMemo(position);
        return memo && memo->bodies->count() > 0 ? listTable(memo->bodies, 0) : nullptr;
    };
    auto unchangedAhead = [&](size_t position) {
        return position < unchanged.size() ? unchanged[position] : nullptr;
    };
    const FlatMap<gmTableObject*, std::int32_t>& moving = a_context.lists.bodyEntryIndex;
    const bool manyMoving = moving.size() > kManyMoving;
    for (size_t position = 0; position < indices.size(); ++position) {
        // An unchanged entity's walk reads its memo, its bodies' stored entries and descriptions.
        if (const StaticItem* item = unchangedAhead(position + 8)) {
            prefetchObject(item->memo);
            const StaticItemBody* bodies = items.bodies(*item);
            for (std::uint32_t k = 0; k < item->bodyCount; ++k) {
                prefetchObject(bodies[k].entry);
                // Whether it still stands turns on each body being moving or not: a look-up that
                // waits on memory only among many moving bodies.
                if (manyMoving) moving.prefetch(bodies[k].body);
            }
        }
        if (const StaticItem* item = unchangedAhead(position + 4)) {
            const StaticItemBody* bodies = items.bodies(*item);
            for (std::uint32_t k = 0; k < item->bodyCount; ++k) {
                if (const StaticDescriptionEntry* entry = bodies[k].entry) {
                    prefetchObject(entry->description.fixtures.data());
                    prefetchObject(entry->tables.shapes.data());
                }
            }
        }
        if (gmTableObject* entity = lookedAt(position + 14) ? ahead(position + 14) : nullptr) {
            prefetchObject(entity);
            memos.prefetch(entity);
        }
        if (gmTableObject* entity = lookedAt(position + 12) ? ahead(position + 12) : nullptr) {
            if (const StaticEntityMemo* memo = memos.find(entity)) memo->prefetchLines();
        }
        if (gmTableObject* entity = lookedAt(position + 10) ? ahead(position + 10) : nullptr) {
            if (const StaticEntityMemo* memo = memos.find(entity)) {
                prefetchObject(memo->physicsData);
                prefetchObject(memo->bodies);
                prefetchObject(memo->aheadBody);
                state.staticCache.prefetch(memo->aheadBody);
                for (const void* address : memo->aheadHints) prefetchObject(address);
            }
        }
        if (const StaticEntityMemo* memo = lookedAt(position + 8) ? knownMemo(position + 8) : nullptr)
            memo->bodies->prefetch(gmVariable::makeInt(0));
        // An entity met for the first time has no hints yet: its first body is asked for as it
        // is found.
        if (gmTableObject* entity = lookedAt(position + 5) ? ahead(position + 5) : nullptr) {
            const StaticEntityMemo* memo = memos.find(entity);
            if (memo && !memo->aheadBody) {
                if (gmTableObject* body = firstBody(position + 5)) {
                    prefetchObject(body);
                    state.staticCache.prefetch(body);
                }
            }
        }
        const std::int32_t index = indices[position];
        // The items carried for entities left out come in their places.
        items.keepCarried(index);
        gmVariable value;
        if (!a_context.cache.entityAt(machine, a_all, index, &value)) continue;
        gmTableObject* entity = value.getTableObject();
        // Over the candidates' own indices of a current mirror, every entity met is a candidate.
        if (a_filtering && everyIndex && !state.candidates.count(entity)) continue;
        // Nothing it was read from changed: its bodies are the ones found last time, each still
        // moving or described by its entry, unless the step's moving bodies are others now.
        if (const StaticItem* item = unchanged[position];
            item && item->entity == entity && stillUnchanged(*item)) {
            const StaticItemBody* bodies = items.bodies(*item);
            bool stands = true;
            for (std::uint32_t k = 0; stands && k < item->bodyCount; ++k) {
                const StaticItemBody& body = bodies[k];
                if (body.body)
                    stands = body.entry ? body.entry->owner == entity && !moving.count(body.body)
                                        : moving.count(body.body) != 0;
            }
            if (stands) {
                const bool player = a_context.entities && item->memo->player;
                for (std::uint32_t k = 0; k < item->bodyCount; ++k) {
                    if (bodies[k].entry)
                        describeKnownStaticBody(a_context, *bodies[k].entry, *item->memo, player);
                }
                items.keep(*item);
                continue;
            }
        }
        StaticEntityMemo& memo = state.staticEntityMemo[entity];
        const bool known = memo.entityStamp == entity->changeStamp() &&
                           (!memo.physicsData || memo.physicsData->changeStamp() == memo.physicsDataStamp);
        if (!known) {
            memo.physicsData = nullptr;
            memo.physicsDataStamp = 0;
            memo.bodies = nullptr;
            memo.disabled = number(machine, entity, "_hostEnabled", 1.0f) == 0.0f;
            if (!memo.disabled) {
                memo.physicsData = tableMember(machine, entity, "PhysicsData");
                // Making a missing bodies list changes PhysicsData: its stamp is taken after.
                if (memo.physicsData) memo.bodies = physicsDataBodies(machine, memo.physicsData);
                if (memo.physicsData) memo.physicsDataStamp = memo.physicsData->changeStamp();
            }
            memo.entityStamp = entity->changeStamp();
        }
        // What is read now is noted for the next pass, with every table it is read from.
        items.start(machine, index, entity, &memo);
        items.watch(entity);
        if (memo.disabled || !memo.physicsData) continue;
        items.watch(memo.physicsData);
        gmTableObject* bodies = memo.bodies;
        items.watch(bodies);
        const int bodyCount = bodies->count();
        for (int k = 0; k < bodyCount; ++k) {
            gmTableObject* body = listTable(bodies, k);
            items.addBody(body, nullptr);
            if (!body) continue;
            const size_t listed = a_context.lists.bodies.size();
            describeBodyFromTable(a_context, body, entity, &memo);
            noteStaticBody(state, items, a_context.lists, body, entity, memo,
                           a_context.lists.bodies.size() > listed);
            if (k > 0) continue;
            std::fill(std::begin(memo.aheadHints), std::end(memo.aheadHints), nullptr);
            memo.aheadBody = body;
            state.staticCache.entryAddresses(body, memo.aheadHints, StaticEntityMemo::kAheadHints);
        }
    }
    items.end();
}

// Each listed body's engine body and fixtures are given their host data by the build, and the
// step's fixtures are indexed by shape, in list order.
class HostDataVisitor final : public ListedBodyVisitor {
public:
    HostDataVisitor(PhysicsWorldState& state, gmMachine* machine, std::vector<b2Body*>& engines,
                    bool noBounceDescribed)
        : m_state(state), m_machine(machine), m_engines(engines), m_noBounceDescribed(noBounceDescribed) {}

    void listed(size_t a_index, const BodyRecord& a_record, const ListedRecord& a_copy) override {
        const DescriptionLists& lists = m_state.lists;
        StepFixtureIndex& index = m_state.stepFixtures;
        m_engines[a_index] = a_copy.body;
        a_copy.body->userData = lists.tables[a_index].owner;
        const std::vector<FixtureDescription>& described = lists.bodies[a_index].fixtures;
        const auto& shapes = lists.tables[a_index].shapes;
        for (size_t k = 0; k < shapes.size(); ++k) {
            const auto& [fixtureId, shape] = shapes[k];
            // Most bodies have one fixture: the record's first, which the copy names.
            b2Fixture* fixture = a_copy.firstFixture && a_copy.firstFixtureId == fixtureId ? a_copy.firstFixture
                                                                                            : nullptr;
            if (!fixture) {
                auto found = a_record.fixtures.find(fixtureId);
                if (found == a_record.fixtures.end()) continue;
                fixture = found->second.fixture;
            }
            fixture->userData = shape;
            if (!shape) continue;
            index.fixturesByShape.emplace(shape, fixture);
            const bool noBounce =
                m_noBounceDescribed && k < described.size() && described[k].fixtureId == fixtureId
                    ? described[k].disableRestitution != 0
                    : m_state.reads.of(m_machine, shape).flag(HostName::hostDisableRestitution, false);
            if (noBounce) index.noBounceShapes.insert(shape);
        }
    }

    void ahead(size_t a_index) override {
        const DescriptionLists& lists = m_state.lists;
        if (a_index < lists.tables.size()) prefetchObject(lists.tables[a_index].shapes.data());
    }

private:
    PhysicsWorldState& m_state;
    gmMachine* m_machine;
    std::vector<b2Body*>& m_engines;
    bool m_noBounceDescribed;
};

void printProfile(const ProfileTotals& a_totals) {
    const double calls = static_cast<double>(a_totals.calls);
    auto ms = [&](std::uint64_t ns) { return static_cast<double>(ns) / calls / 1000000.0; };
    auto per = [&](std::uint64_t sum) { return static_cast<size_t>(sum / a_totals.calls); };
    std::fprintf(stderr,
                 "BOX2D_PROFILE calls=%llu bodies=%zu fixtures=%zu joints=%zu grounds=%zu dynamic=%zu static=%zu "
                 "candidates=%zu prepare_ms=%.3f ground_ms=%.3f dynamic_ms=%.3f static_ms=%.3f sync_ms=%.3f "
                 "before_world_ms=%.3f world_ms=%.3f writeback_ms=%.3f\n",
                 static_cast<unsigned long long>(a_totals.calls), per(a_totals.bodies), per(a_totals.fixtures),
                 per(a_totals.joints), per(a_totals.grounds), per(a_totals.dynamic), per(a_totals.statics),
                 per(a_totals.candidates), ms(a_totals.prepareNs), ms(a_totals.groundNs), ms(a_totals.dynamicNs),
                 ms(a_totals.staticNs), ms(a_totals.syncNs), ms(a_totals.beforeWorldNs), ms(a_totals.worldNs),
                 ms(a_totals.writebackNs));
}

}  // namespace

ShapeFixtures::Range ShapeFixtures::equal_range(gmTableObject* a_shape) {
    const auto less = std::less<gmTableObject*>();
    ++m_lookups;
    if (!m_sorted) {
        std::sort(m_entries.begin(), m_entries.end(), [&](const Entry& a, const Entry& b) {
            return a.first != b.first ? less(a.first, b.first) : a.order < b.order;
        });
        m_sorted = true;
    }
    std::vector<Entry>::const_iterator first =
        std::lower_bound(m_entries.begin(), m_entries.end(), a_shape,
                         [&](const Entry& entry, gmTableObject* shape) { return less(entry.first, shape); });
    std::vector<Entry>::const_iterator last = first;
    while (last != m_entries.end() && last->first == a_shape) ++last;
    return {first, last};
}

PhysicsWorldState::~PhysicsWorldState() {
    // The machine is gone before the host that owns this state: nothing may be unpinned now.
    staticCache.abandon();
}

std::int32_t box2DIdentityOf(PhysicsWorldState& a_state, gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return 0;
    return box2DIdentityOf(a_state, a_state.reads.of(a_machine, a_table));
}

std::int32_t box2DIdentityOf(PhysicsWorldState& a_state, MemberReader a_table) {
    int identity = 0;
    if (a_table.isInt(HostName::hostBox2DIdentity, &identity) && identity > 0) return identity;
    if (a_state.nextIdentity > 2147483647ull) return 0;
    identity = static_cast<int>(a_state.nextIdentity++);
    a_table.setInt(HostName::hostBox2DIdentity, identity);
    return identity;
}

StaticEntityMemo& entityMemo(PhysicsWorldState& a_state, gmMachine* a_machine, gmTableObject* a_table) {
    forgetOtherMachine(a_state, a_machine);
    return a_state.staticEntityMemo[a_table];
}

std::int32_t ownerIdentityOf(PhysicsWorldState& a_state, gmMachine* a_machine, gmTableObject* a_owner) {
    if (!a_owner) return 0;
    return memoIdentityOf(entityMemo(a_state, a_machine, a_owner), a_state, a_machine, a_owner);
}

std::int32_t memoIdentityOf(StaticEntityMemo& a_memo, PhysicsWorldState& a_state, gmMachine* a_machine,
                            gmTableObject* a_owner) {
    if (a_memo.identityStamp == a_owner->changeStamp()) return a_memo.identity;
    // Handing out an identity writes the table: its stamp is taken after.
    a_memo.identity = box2DIdentityOf(a_state, a_machine, a_owner);
    a_memo.identityStamp = a_owner->changeStamp();
    return a_memo.identity;
}

bool memoIsPlayer(StaticEntityMemo& a_memo, EntityService* a_entities, gmMachine* a_machine,
                  gmTableObject* a_owner) {
    if (!a_owner || !a_entities) return hostEntityIsPlayer(a_entities, a_machine, a_owner);
    // An unchanged owner still holds the Entity table noted, so that table is alive to be asked.
    if (a_memo.playerStamp == a_owner->changeStamp() &&
        (!a_memo.playerEntity || a_memo.playerEntity->changeStamp() == a_memo.playerEntityStamp))
        return a_memo.player;
    a_memo.player = hostEntityIsPlayer(a_entities, a_machine, a_owner);
    a_memo.playerEntity = tableMember(a_machine, a_owner, "Entity");
    a_memo.playerEntityStamp = a_memo.playerEntity ? a_memo.playerEntity->changeStamp() : 0;
    a_memo.playerStamp = a_owner->changeStamp();
    return a_memo.player;
}

bool ownerIsPlayer(PhysicsWorldState& a_state, EntityService* a_entities, gmMachine* a_machine,
                   gmTableObject* a_owner) {
    if (!a_owner || !a_entities) return hostEntityIsPlayer(a_entities, a_machine, a_owner);
    return memoIsPlayer(entityMemo(a_state, a_machine, a_owner), a_entities, a_machine, a_owner);
}

size_t syncAndStepBox2DWorld(PhysicsWorldState& a_state, PhysicsEntityCache& a_cache, EntityService* a_entities,
                             gmMachine* a_machine, gmTableObject* a_all, float a_dt, HostContactEvents& a_events) {
    const char* statsSwitch = std::getenv("QB_BOX2D_STATS");
    const bool stats = statsSwitch && std::strcmp(statsSwitch, "1") == 0;
    const std::uint64_t start = stats ? nowNs() : 0;
    std::uint64_t dynamicNs = 0, staticNs = 0;

    // Native lists hold raw table pointers from here on and script code (getIsVehicle) may run:
    // no collection until the step's record ends.
    if (!a_events.collectorSuspended) {
        a_events.savedCollectorFlag = a_machine->isCollectionAllowed() ? 1 : 0;
        a_machine->setCollectionAllowed(false);
        a_events.collectorSuspended = 1;
    }

    // Every description reads the no-bounce flag of its shapes as they are then; while no table
    // changes that member, the descriptions answer for the tables.
    const gmVariable& noBounceKey = a_state.reads.names(a_machine)[HostName::hostDisableRestitution];
    const bool noBounceCounted = a_machine->countKeyChanges(noBounceKey);
    // The gathering reads the moving bodies' forces the same way, for the force walk.
    const PhysicsHostNames& names = a_state.reads.names(a_machine);
    const bool forcesCounted = a_machine->countKeyChanges(names[HostName::hostForceX]) &&
                               a_machine->countKeyChanges(names[HostName::hostForceY]) &&
                               a_machine->countKeyChanges(names[HostName::hostTorque]);
    const std::uint64_t keyChangesBefore = a_machine->countedKeyChanges();

    gmTableObject* globals = a_machine->getGlobals();
    DescriptionLists& lists = a_state.lists;
    lists.clear();
    a_state.candidates.clear();
    DescriptionContext context{a_machine, a_state, a_cache, a_entities, lists};

    if (!gatherJointEntries(context, a_all, a_state.joints)) return failurePath(a_state, a_machine, a_events);

    a_state.staticCache.begin(a_machine, box2DIdentityOf(a_state, a_machine, globals));

    const std::uint64_t dynamicStart = stats ? nowNs() : 0;
    gatherMovingBodyEntries(context, a_all);
    if (stats) dynamicNs = nowNs() - dynamicStart;

    const bool filtering = searchCandidates(context, a_all, a_dt);
    a_state.filtering = filtering;
    const std::uint64_t groundStart = stats ? nowNs() : 0;
    const size_t groundCount = gatherGroundViews(context, a_all, filtering ? &a_state.candidates : nullptr,
                                                 a_state.grounds, &a_state.candidateIndicesFound);
    const std::uint64_t groundNs = stats ? nowNs() - groundStart : 0;

    // The kept descriptions and owners' memos a few bodies ahead are asked for early, then what the
    // descriptions' copies read through them: each body waited on them in turn.
    auto keptAhead = [&](size_t position) -> const MovingDescriptionEntry* {
        return position < lists.entries.size() && lists.entries[position].keptChecked
                   ? lists.entries[position].kept
                   : nullptr;
    };
    // An owner whose answer the gathering brought along is most likely not read again.
    auto ownerAhead = [&](size_t position) -> const MemberMemo* {
        return position < lists.entries.size() && lists.entries[position].player < 0
                   ? lists.entries[position].ownerMemo.memo
                   : nullptr;
    };
    for (size_t i = 0; i < lists.entries.size(); ++i) {
        if (const MovingDescriptionEntry* ahead = keptAhead(i + 8)) {
            prefetchObject(ahead);
            prefetchObject(&ahead->description.sleeping);
            prefetchObject(&ahead->tables);
        }
        if (const MemberMemo* owner = ownerAhead(i + 8)) {
            prefetchObject(owner);
            prefetchObject(&owner->values[MemberMemo::slotOf(HostName::hostBehavior)]);
            prefetchObject(&owner->answers);
            prefetchObject(&owner->answers.entity);
        }
        // Only a copy made afresh reads the fixtures and shapes: most take over the last list's.
        if (const MovingDescriptionEntry* ahead = keptAhead(i + 4); ahead && !lists.takesOverKept(i + 4, *ahead)) {
            prefetchObject(ahead->description.fixtures.data());
            prefetchObject(ahead->tables.shapes.data());
        }
        // The owner's answers are good while its table and the tables they read keep their
        // stamps: the memo is in by now, so the tables it names are asked for too.
        if (const MemberMemo* owner = ownerAhead(i + 4)) {
            prefetchObject(owner->table);
            for (HostName name : {HostName::hostBehavior, HostName::behavior, HostName::entity}) {
                const std::size_t slot = MemberMemo::slotOf(name);
                if (owner->known & (1ull << slot)) prefetchObject(owner->values[slot].getTableObject());
            }
        }
        describeMovingBody(context, lists.entries[i]);
    }
    const std::uint64_t staticStart = stats ? nowNs() : 0;
    staticPass(context, a_all, filtering);
    if (stats) staticNs = nowNs() - staticStart;
    const size_t staticCount = lists.describedCount;
    describeGroundViews(context, a_state.grounds, filtering);
    describeWallEntity(context);
    a_state.staticCache.prune(a_machine);
    a_state.movingDescriptions.prune(a_state.staticCache.stepSerial());
    std::vector<JointDescription>& joints = a_state.joints.descriptions;
    for (const JointEntry& entry : a_state.joints.entries) joints.push_back(describeJoint(context, entry));
    const std::uint64_t prepared = stats ? nowNs() : 0;

    const std::int32_t worldIdentity = box2DIdentityOf(a_state, a_machine, globals);
    if (!a_state.bridge || a_state.bridge->worldIdentity != worldIdentity) {
        auto fresh = std::make_unique<Box2DWorldBridge>(worldIdentity);
        a_state.bridge.swap(fresh);
    }
    const std::vector<std::uint8_t>& ownerKnown = lists.ownerIdentityKnown;
    // A moving body's owner is read through the member memo its entry found it by: an entity's
    // identity is its table's, and the memo holds it on a line every step reads.
    auto movingOwner = [&](size_t i) {
        return i < lists.entries.size() && lists.entries[i].owner == lists.tables[i].owner;
    };
    // What the gathering found the owner holding: as no table has changed since, it is what a
    // read would give, and the owner is not read. A hand-out here moves the stamp on, so the
    // bodies after it read again.
    const bool carrying = a_state.carryOwnerIdentities;
    auto carriedOwner = [&](size_t i) {
        return carrying && movingOwner(i) && lists.entries[i].ownerIdentity > 0 &&
               lists.entries[i].ownerIdentityAt == a_machine->peekTableStamp();
    };
    auto ownerUnknown = [&](size_t i) {
        return i < lists.tables.size() && (i >= ownerKnown.size() || !ownerKnown[i]) && !carriedOwner(i);
    };
    for (size_t i = 0; i < lists.bodies.size(); ++i) {
        // As in the static pass: the owners a few bodies ahead are asked for early.
        if (ownerUnknown(i + 16)) {
            prefetchObject(lists.tables[i + 16].owner);
            if (!movingOwner(i + 16)) a_state.staticEntityMemo.prefetch(lists.tables[i + 16].owner);
        }
        if (ownerUnknown(i + 8)) {
            if (movingOwner(i + 8)) {
                if (const MemberMemo* memo = lists.entries[i + 8].ownerMemo.memo)
                    memo->prefetchIdentityLines();
            } else if (gmTableObject* ahead = lists.tables[i + 8].owner) {
                prefetchObject(a_state.staticEntityMemo.find(ahead));
            }
        }
        // A kept description is as the last write-back left it: the build may know it followed.
        lists.bodies[i].follows = a_state.followKeptDescriptions ? lists.keptMarkOf(i) : 0;
        if (i < ownerKnown.size() && ownerKnown[i]) continue;
        gmTableObject* owner = lists.tables[i].owner;
        if (carriedOwner(i))
            lists.bodies[i].ownerIdentity = static_cast<std::uint64_t>(lists.entries[i].ownerIdentity);
        else if (owner && movingOwner(i))
            lists.bodies[i].ownerIdentity = static_cast<std::uint64_t>(
                box2DIdentityOf(a_state, a_state.reads.of(a_machine, owner, lists.entries[i].ownerMemo)));
        else if (owner)
            lists.bodies[i].ownerIdentity = static_cast<std::uint64_t>(ownerIdentityOf(a_state, a_machine, owner));
    }
    if (worldIdentity == 0) return failurePath(a_state, a_machine, a_events);
    Box2DWorldBridge& bridge = *a_state.bridge;
    ++bridge.stepCounter;

    gmTableObject* owners = global(a_machine, "__qb_box2dEntities").getTableObject();
    if (!owners) owners = a_machine->allocTableObject();
    setGlobal(a_machine, "__qb_box2dEntities", gmVariable(owners));
    a_state.ownerMaps.begin();
    for (size_t i = 0; i < lists.bodies.size(); ++i) {
        gmTableObject* owner = lists.tables[i].owner;
        const std::uint64_t identity = lists.bodies[i].ownerIdentity;
        if (identity != 0 && owner) a_state.ownerMaps.add(static_cast<std::int32_t>(identity), owner);
    }
    gmTableObject* nextOwners = a_state.ownerMaps.fill(a_machine, owners);
    setGlobal(a_machine, "__qb_box2dNextEntities", gmVariable(nextOwners));
    Box2DHostContactListener hostListener(a_machine, a_events, bridge, owners, a_state.contactPointers);
    hostListener.answerOwnersFrom(a_state.ownerMaps);
    bridge.contactListener.inner = &hostListener;
    ClearNextEntitiesOnExit clearNext(a_machine, bridge);

    bridge.fixtureLookups = a_state.stepFixtures.fixturesByShape.lookups();
    StepFixtureIndex& index = a_state.stepFixtures;
    index.fixturesByShape.clear();
    index.noBounceShapes.clear();
    // The engine bodies stay put until the write-back: while the world steps it refuses to
    // destroy any, and nothing else runs in between.
    std::vector<b2Body*>& engines = a_state.stepBodies;
    engines.assign(lists.bodies.size(), nullptr);
    // The build runs no script: what was counted of the no-bounce key stands as it ends.
    const bool noBounceDescribed = noBounceCounted && a_machine->countedKeyChanges() == keyChangesBefore;
    HostDataVisitor hostData(a_state, a_machine, engines, noBounceDescribed);
    bridge.useListedRecords = a_state.useListedRecords;
    const bool built = buildBox2DWorld(bridge, lists.bodies, joints, &hostData);
    const std::uint64_t synced = stats ? nowNs() : 0;
    if (!built) {
        if (!bridge.lastError.empty() && bridge.lastError != a_state.lastRejectedMessage) {
            a_state.lastRejectedMessage = bridge.lastError;
            std::fprintf(stderr, "box2d: sync rejected: %s\n", bridge.lastError.c_str());
        }
        bridge.detachHostData();
        clearNext.forgetBridge();
        return failurePath(a_state, a_machine, a_events);
    }

    index.machine = a_machine;
    index.world = &bridge.world;
    // Usually the same bodies as last step: the set is only made again when it differs. A step that
    // lists the identities it was last found to hold, in that order, while it kept its stamp, needs
    // no look-up in it.
    FlatSet<std::uint64_t>& stepped = bridge.steppedBodyIdentities;
    std::vector<std::uint64_t>& checked = bridge.steppedChecked;
    bool sameStepped = bridge.steppedCheckedStamp == stepped.stamp() && checked.size() == lists.entries.size();
    for (size_t i = 0; sameStepped && i < lists.entries.size(); ++i)
        sameStepped = checked[i] == lists.bodies[i].identity;
    if (!sameStepped) {
        sameStepped = stepped.size() == lists.entries.size();
        for (size_t i = 0; sameStepped && i < lists.entries.size(); ++i)
            sameStepped = stepped.count(lists.bodies[i].identity);
        if (!sameStepped) {
            stepped.clear();
            for (size_t i = 0; i < lists.entries.size(); ++i) stepped.insert(lists.bodies[i].identity);
        }
        checked.clear();
        for (size_t i = 0; i < lists.entries.size(); ++i) checked.push_back(lists.bodies[i].identity);
        bridge.steppedCheckedStamp = stepped.stamp();
    }

    bridge.hostDataBodies.assign(engines.begin(), engines.end());

    // A body the gathering found force-free holds no force yet while no table has changed a force
    // member since: the walk passes over it, and over every body when all are.
    const bool forceFreeKnown =
        a_state.passOverForceFree && forcesCounted && a_machine->countedKeyChanges() == keyChangesBefore;
    auto forcesRead = [&](size_t i) { return !(forceFreeKnown && lists.entries[i].forceFree); };
    const bool anyForcesRead = !forceFreeKnown || lists.forceFreeEntries != lists.entries.size();
    for (size_t i = 0; anyForcesRead && i < lists.entries.size(); ++i) {
        // The tables and memos a few bodies ahead are asked for early: each waited on memory in turn.
        if (i + 8 < lists.entries.size() && forcesRead(i + 8)) {
            prefetchObject(lists.entries[i + 8].body);
            prefetchObject(lists.entries[i + 8].memo.memo);
        }
        if (i + 4 < lists.entries.size() && forcesRead(i + 4)) {
            if (const MemberMemo* memo = lists.entries[i + 4].memo.memo) memo->prefetchForceValues();
        }
        if (!forcesRead(i)) continue;
        MemberReader body = a_state.reads.of(a_machine, lists.entries[i].body, lists.entries[i].memo);
        const float fx = body.number(HostName::hostForceX, 0.0f);
        const float fy = body.number(HostName::hostForceY, 0.0f);
        const float torque = body.number(HostName::hostTorque, 0.0f);
        if (fx == 0.0f && fy == 0.0f && torque == 0.0f) continue;
        b2Body* engine = engines[i];
        // A force that is not a number would poison the body for good: it is dropped unapplied.
        const bool usable = std::isfinite(fx) && std::isfinite(fy) && std::isfinite(torque);
        if (engine && !engine->isStatic() && usable) {
            engine->applyForce(b2Vec2(fx, fy), engine->getWorldCenter());
            engine->torque = engine->torque + torque;
        }
        body.setFloat(HostName::hostForceX, 0.0f);
        body.setFloat(HostName::hostForceY, 0.0f);
        body.setFloat(HostName::hostTorque, 0.0f);
    }

    const std::uint64_t worldStart = stats ? nowNs() : 0;
    {
        RestoreStepContextOnExit publish(a_state.currentStepFixtures, &index);
        bridge.world.step(a_dt, 2, 2);
    }
    const std::uint64_t worldNs = stats ? nowNs() - worldStart : 0;

    if (!index.noBounceShapes.empty()) {
        for (size_t i = 0; i < lists.bodies.size(); ++i) {
            auto record = bridge.bodies.find(lists.bodies[i].identity);
            if (record == bridge.bodies.end()) continue;
            for (const auto& [fixtureId, shape] : lists.tables[i].shapes) {
                if (!shape || !index.noBounceShapes.count(shape)) continue;
                auto fixture = record->second.fixtures.find(fixtureId);
                if (fixture != record->second.fixtures.end() && !fixture->second.fixture->restitutionDisabled)
                    setInt(a_machine, shape, "_hostDisableRestitution", 0);
            }
        }
    }

    // The write-back's own reports: records that read only the pose of a body are placed again
    // rather than rebuilt, when the hook is this host's and the body is no reference vector.
    PhysicsHost* host = PhysicsHost::of(a_machine);
    const bool placeQuietly = host && a_machine->getTableWatchHook() == host->tableWatchFunction();
    size_t written = 0;
    // Each body's write-back waits on its engine body, its table and its memo in turn: those of
    // the bodies a few ahead are asked for early. The member nodes are not: the pose goes to them
    // as stores, in one run, and asking for their lines waited on the table's for every body.
    constexpr HostName kWritten[] = {HostName::x,  HostName::y,         HostName::ang,         HostName::vx,
                                     HostName::vy, HostName::rotateVel, HostName::hostSleeping};
    for (size_t i = 0; i < lists.entries.size(); ++i) {
        if (i + 8 < lists.entries.size()) {
            // What is read of the engine body lies from its angle to its position, on two lines.
            if (const b2Body* ahead = engines[i + 8]) {
                prefetchObject(&ahead->sweep.a);
                prefetchObject(&ahead->xf);
            }
            prefetchObject(lists.entries[i + 8].body);
            if (i + 8 < lists.movingEntries.size()) {
                // The entry's lines are asked for by address: the description's pose, the watched
                // tables and what it found of the body's records and outlines for the quiet move.
                const MovingDescriptionEntry* kept = lists.movingEntries[i + 8];
                prefetchObject(kept);
                prefetchObject(kept ? &kept->watch : nullptr);
                prefetchObject(kept ? &kept->body : nullptr);
            }
        }
        if (i + 4 < lists.entries.size()) {
            if (i + 4 < lists.movingEntries.size() && lists.movingEntries[i + 4])
                prefetchObject(lists.movingEntries[i + 4]->watch.data());
            if (const b2Body* engine = engines[i + 4]; engine && engine->fixtureList)
                prefetchObject(&engine->fixtureList->userData);
            gmTableObject* ahead = lists.entries[i + 4].body;
            MemberMemo* memo = lists.entries[i + 4].memo.memo;
            if (memo) memo->prefetchWrittenLines();
            const MovingDescriptionEntry* entry =
                i + 4 < lists.movingEntries.size() ? lists.movingEntries[i + 4] : nullptr;
            const bool checked = entry && entry->body == ahead && host &&
                                 !host->outlines().mayHaveReaders(entry->outlinesChecked);
            if (host && !checked) host->outlines().prefetchReaders(ahead);
        }
        gmTableObject* table = lists.entries[i].body;
        b2Body* engine = engines[i];
        if (!engine) continue;
        MemberReader body = a_state.reads.of(a_machine, table, lists.entries[i].memo);
        // Nobody wrote to the body since it was described: its kept description follows the
        // write-back instead of being read again next step.
        MovingDescriptionEntry* entry = i < lists.movingEntries.size() ? lists.movingEntries[i] : nullptr;
        MovingDescriptionEntry* kept = entry;
        if (kept && (kept->watch.empty() || kept->watch[0].first != table ||
                     kept->watch[0].second != table->changeStamp()))
            kept = nullptr;
        // The entry keeps what the cache found of the body's records while they stand.
        PhysicsEntityCache::PoseOnlyNote* poseOnly = entry && entry->body == table ? &entry->poseOnly : nullptr;
        const bool quiet = placeQuietly && table->isWatched() && !host->references().knows(table) &&
                           (poseOnly ? a_cache.readsOnlyPose(table, *poseOnly) : a_cache.readsOnlyPose(table));
        if (quiet) table->setWatched(false);
        if (body.flag(HostName::hostPendingPositionRef, false)) {
            engine->setTransform(b2Vec2(body.number(HostName::x, 0.0f), body.number(HostName::y, 0.0f)),
                                 engine->getAngle());
            engine->wakeUp();
            body.setInt(HostName::hostPendingPositionRef, 0);
        }
        const b2Vec2 position = engine->getPosition();
        const float angle = engine->getAngle();
        const gmVariable pose[] = {gmVariable::makeFloat(position.x),
                                   gmVariable::makeFloat(position.y),
                                   gmVariable::makeFloat(angle),
                                   gmVariable::makeFloat(engine->linearVelocity.x),
                                   gmVariable::makeFloat(engine->linearVelocity.y),
                                   gmVariable::makeFloat(engine->angularVelocity),
                                   gmVariable::makeInt(engine->isSleeping() ? 1 : 0)};
        static_assert(std::size(pose) == std::size(kWritten), "a value for every written member");
        body.setEach(kWritten, pose, std::size(kWritten));
        // Its host data goes now, while its lines are in, instead of in a walk of its own at the end.
        engine->userData = nullptr;
        // Most bodies have one fixture, whose line with its next is not asked for.
        if (engine->fixtureCount == 1) {
            engine->fixtureList->userData = nullptr;
        } else {
            for (b2Fixture* fixture = engine->fixtureList; fixture; fixture = fixture->next)
                fixture->userData = nullptr;
        }
        if (i < bridge.hostDataBodies.size()) bridge.hostDataBodies[i] = nullptr;
        if (kept) {
            BodyDescription& described = kept->description;
            described.x = position.x;
            described.y = position.y;
            described.angle = angle;
            described.vx = engine->linearVelocity.x;
            described.vy = engine->linearVelocity.y;
            described.angularVelocity = described.fixedRotation ? 0.0f : engine->angularVelocity;
            described.sleeping = engine->isSleeping() ? 1 : 0;
            kept->watch[0].second = table->changeStamp();
        }
        if (quiet) {
            table->setWatched(true);
            if (poseOnly)
                a_cache.noteBodyMoved(table, body.table(HostName::hostShapes), position.x, position.y, angle,
                                      *poseOnly);
            else
                a_cache.noteBodyMoved(table, body.table(HostName::hostShapes), position.x, position.y, angle);
            // Most moved bodies are read by no outline: the entry remembers that it found so.
            if (entry && entry->body == table)
                host->outlines().noteTableReported(table, entry->outlinesChecked);
            else
                host->outlines().noteTableReported(table);
        }
        ++written;
    }

    const gmVariable ignoreFrames = global(a_machine, "__qb_physicsIgnoreFrames");
    if (!(ignoreFrames.isInt() && ignoreFrames.getInt() > 0)) hostListener.dispatchTouchPairs();

    if (stats) {
        const std::uint64_t end = nowNs();
        ProfileTotals& totals = a_state.profile;
        totals.prepareNs += prepared - start;
        totals.dynamicNs += dynamicNs;
        totals.staticNs += staticNs;
        totals.groundNs += groundNs;
        totals.grounds += groundCount;
        totals.syncNs += synced - prepared;
        totals.beforeWorldNs += worldStart - synced;
        totals.worldNs += worldNs;
        totals.writebackNs += end - worldStart - worldNs;
        totals.bodies += lists.bodies.size();
        for (const BodyDescription& body : lists.bodies) totals.fixtures += body.fixtures.size();
        totals.joints += joints.size();
        totals.dynamic += lists.entries.size();
        totals.statics += staticCount;
        totals.candidates += a_state.candidates.size() + a_state.passedOverCandidates.size();
        if (++totals.calls == 120) {
            printProfile(totals);
            totals = ProfileTotals();
        }
    }

    setGlobal(a_machine, "__qb_box2dEntities", gmVariable(nextOwners));
    a_state.ownerMaps.published(nextOwners);
    ++a_state.nativeStepCount;
    return written;
}
