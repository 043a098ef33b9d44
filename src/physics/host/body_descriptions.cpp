/*
 * Reads the script tables of bodies into plain descriptions of pose, mass and fixtures, gathered
 * in DescriptionLists. A round begins with clear(), which turns the finished list into the last
 * one. gatherMovingBodyEntries then lists the bodies with mass and settles the index,
 * describeMovingBody describes such an entry, and the two static functions add bodies without
 * mass. Two caches carry descriptions between steps, each entry holding while the change stamps of
 * its watched tables stand. The append functions also reuse the last list's storage. Pruning a
 * cache drops what the step has not marked, so it has to follow the describing.
 */
#include "physics/host/body_descriptions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "physics/engine/engine_math.h"
#include "physics/host/body_model.h"
#include "physics/host/entity_cache.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/table_reads.h"
#include "physics/host/world_sync.h"
#include "script/machine.h"
#include "script/table.h"
#include "services/physics_host_service.h"

using namespace physhost;

namespace {

// Ids made from a shapeID start at 2^32, and the ids counted by position start at 1, so the two
// kinds cannot meet within one body.
constexpr std::uint64_t kShapeIdBase = 1ull << 32;

std::uint64_t fixtureIdOf(const ShapeRecord& a_record, size_t a_fixturesSoFar) {
    // A shapeID of 5 gives 4294967301. A record with a negative shapeID gets its place instead:
    // with two fixtures before it, the id is 3. Such an id changes when the order of the shapes
    // does.
    return a_record.shapeID >= 0 ? kShapeIdBase + static_cast<std::uint64_t>(a_record.shapeID)
                                 : static_cast<std::uint64_t>(a_fixturesSoFar) + 1;
}

// Twice the signed area, in single precision from vertex 0: below 0 for a clockwise outline.
float signedAreaSum(const std::vector<FixtureVertex>& a_vertices) {
    // The square (0,0), (1,0), (1,1), (0,1) adds 0 + 1 + 1 + 0 = 2, twice its area. The same
    // points in reverse order give -2.
    float sum = 0.0f;
    const size_t n = a_vertices.size();
    for (size_t i = 0; i < n; ++i) {
        const FixtureVertex& a = a_vertices[i];
        // The modulo pairs the last vertex with vertex 0, which closes the outline.
        const FixtureVertex& b = a_vertices[(i + 1) % n];
        sum = sum + (a.x * b.y - b.x * a.y);
    }
    return sum;
}

// Reverses the order in place and leaves the points themselves alone. Outlines of fewer than three
// points, of zero area or with a sum that is not a number keep the order they came in.
void orientCounterClockwise(std::vector<FixtureVertex>& a_vertices) {
    if (a_vertices.size() >= 3 && signedAreaSum(a_vertices) < 0.0f)
        std::reverse(a_vertices.begin(), a_vertices.end());
}

// The default decides for a missing member: with a default of 1, an absent key does not count as
// zero.
bool isZero(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, float a_default) {
    return number(a_machine, a_table, a_key, a_default) == 0.0f;
}

}  // namespace

// Starts a new round. The spares are taken from the old last list before that list is dropped, and
// the finished list moves into its place after that; in another order the spare storage would be
// lost.
void DescriptionLists::clear() {
    entries.clear();
    // The maps were changed for a list that settleEntries() did not finish, so they no longer
    // match m_indexedEntries. All three are emptied together, and the new list then repeats an
    // empty one.
    if (!m_indexKept) {
        bodyEntryIndex.clear();
        entryOwners.clear();
        m_indexedEntries.clear();
        m_indexKept = true;
    }
    // The new list is taken to repeat the last one until addEntry() meets a difference. Until then
    // the maps still hold the last list's indices.
    m_indexRepeated = true;
    // What the last list left unclaimed is spare storage, no more spares than one step used
    // (fresh descriptions are moved in, not made in spares); this list becomes the last.
    for (size_t i = 0; i < m_lastBodies.size() && m_spareBodies.size() < bodies.size(); ++i) {
        if (!m_lastClaimed[i]) m_spareBodies.push_back(std::move(m_lastBodies[i]));
    }
    for (size_t i = 0; i < m_lastTables.size() && m_spareTables.size() < tables.size(); ++i) {
        if (!m_lastClaimed[i]) m_spareTables.push_back(std::move(m_lastTables[i]));
    }
    m_lastBodies.clear();
    m_lastTables.clear();
    // The last list was emptied just above, so the swap hands the new list its allocated storage
    // along with no elements.
    m_lastBodies.swap(bodies);
    m_lastTables.swap(tables);
    m_lastSources.swap(m_sources);
    m_sources.clear();
    // One mark for each place of the last list. A marked place has had its contents moved out, so
    // it is neither matched again nor kept as a spare.
    m_lastClaimed.assign(m_lastBodies.size(), 0);
    m_lastNext = 0;
    movingEntries.clear();
    ownerIdentityKnown.clear();
    // Every describedRound mark set earlier becomes stale through this one step up, with no walk
    // over the cached entries.
    ++round;
    describedCount = 0;
    forceFreeEntries = 0;
}

// Gives the place of a body in the current list, or -1. It answers correctly in the middle of a
// repeating list too, when the maps describe more entries than have been added.
std::int32_t DescriptionLists::entryIndexOf(gmTableObject* a_body) const {
    const size_t listed = entries.size();
    // The next entry of a repeated list is in none before it.
    if (m_indexRepeated && listed < m_indexedEntries.size() && m_indexedEntries[listed].first == a_body) return -1;
    auto found = bodyEntryIndex.find(a_body);
    // While the list repeats, an index at or past the current length belongs to an entry not added
    // yet. With a last list of A, B, C and just A added so far, C is found at 2, and 2 >= 1 gives
    // -1.
    if (!found || (m_indexRepeated && static_cast<size_t>(found->second) >= listed)) return -1;
    return found->second;
}

// An entry with the same body and owner at the same place as last time costs one push and no map
// write. The first difference makes the maps anew for the entries so far, and from there each
// entry is inserted.
void DescriptionLists::addEntry(const BodyEntry& a_entry) {
    const size_t listed = entries.size();
    // The owner is compared as well as the body, because entryOwners comes from the same list and
    // would be wrong if a body changed hands.
    if (m_indexRepeated && listed < m_indexedEntries.size() && m_indexedEntries[listed].first == a_entry.body &&
        m_indexedEntries[listed].second == a_entry.owner) {
        entries.push_back(a_entry);
        return;
    }
    if (m_indexRepeated) {
        // The list parts from the last one here: the maps are made again for it.
        reindexEntries();
    }
    // From here to settleEntries() the maps and m_indexedEntries disagree. This flag tells clear()
    // to drop them should the list be cleared before it is settled.
    m_indexKept = false;
    bodyEntryIndex[a_entry.body] = static_cast<std::int32_t>(listed);
    entryOwners.insert(a_entry.owner);
    entries.push_back(a_entry);
}

// Removes what the maps still hold of the last list beyond the point reached, then ends the
// repeating mode, so a found index is taken as it is.
void DescriptionLists::reindexEntries() {
    bodyEntryIndex.clear();
    entryOwners.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        bodyEntryIndex[entries[i].body] = static_cast<std::int32_t>(i);
        entryOwners.insert(entries[i].owner);
    }
    m_indexRepeated = false;
}

// To be called once the last entry is added. Afterwards the maps hold exactly the current entries,
// which describeBodyFromTable relies on when it asks bodyEntryIndex directly, without the length
// check of entryIndexOf().
void DescriptionLists::settleEntries() {
    // The whole list was repeated, so the maps and m_indexedEntries are right already and just the
    // mode ends.
    if (m_indexRepeated && entries.size() == m_indexedEntries.size()) {
        m_indexRepeated = false;
        return;
    }
    if (m_indexRepeated) {
        // A shorter list: the maps are made again for it.
        reindexEntries();
    }
    m_indexedEntries.clear();
    for (const BodyEntry& entry : entries) m_indexedEntries.emplace_back(entry.body, entry.owner);
    m_indexKept = true;
}

// Copies a description into the list, if possible by moving over the last list's copy with the
// same revision, which saves copying the fixtures and their vertices. Failing that, it copies into
// a spare, or into a new element when there is none.
void DescriptionLists::append(const BodyDescription& a_description, const BodyDescriptionTables& a_tables) {
    // A blank source keeps m_sources in step with bodies on each path below. appendKept() fills it
    // in afterwards.
    m_sources.emplace_back();
    // A steady list comes in the order of the last one, some entries dropped; only entries with
    // a revision can be taken over.
    constexpr size_t kLookAhead = 8;
    // Revision 0 marks a description that must not be matched, so such places are passed over
    // rather than using up the look-ahead.
    while (a_description.revision != 0 && m_lastNext < m_lastBodies.size() &&
           m_lastBodies[m_lastNext].revision == 0)
        ++m_lastNext;
    // Bounds the search to eight places: with m_lastNext at 3, places 3 to 10 are compared. A
    // description that moved further than that is simply copied.
    const size_t end = std::min(m_lastNext + kLookAhead, m_lastBodies.size());
    for (size_t k = m_lastNext; a_description.revision != 0 && k < end; ++k) {
        if (m_lastClaimed[k] || m_lastBodies[k].revision != a_description.revision) continue;
        m_lastClaimed[k] = 1;
        // Places skipped on the way to the match are not looked at again by this search, which
        // fits a list that keeps its order and loses some entries.
        m_lastNext = k + 1;
        bodies.push_back(std::move(m_lastBodies[k]));
        tables.push_back(std::move(m_lastTables[k]));
        BodyDescription& taken = bodies.back();
        // An equal revision vouches for everything but the owner's identity and the player flags,
        // which can be changed on a list's copy after it was appended. Both are therefore written
        // again, and the fixture counts agree because the revision does.
        taken.ownerIdentity = a_description.ownerIdentity;
        for (size_t i = 0; i < taken.fixtures.size(); ++i)
            taken.fixtures[i].playerFlag = a_description.fixtures[i].playerFlag;
        return;
    }
    if (m_spareBodies.empty()) {
        bodies.push_back(a_description);
    } else {
        bodies.push_back(std::move(m_spareBodies.back()));
        m_spareBodies.pop_back();
        // Assigning over a spare lets its vectors use the capacity they already have.
        bodies.back() = a_description;
    }
    if (m_spareTables.empty()) {
        tables.push_back(a_tables);
    } else {
        tables.push_back(std::move(m_spareTables.back()));
        m_spareTables.pop_back();
        tables.back() = a_tables;
    }
}

// Takes over a freshly made description without searching the last list. The blank source keeps
// the indices in step here as well.
void DescriptionLists::append(BodyDescription&& a_description, BodyDescriptionTables&& a_tables) {
    m_sources.emplace_back();
    bodies.push_back(std::move(a_description));
    tables.push_back(std::move(a_tables));
}

namespace {

// Every member but the fixtures, which a kept description's takeover leaves where they are: the
// kept entry's fixtures are not read, nor written.
void assignAllButFixtures(BodyDescription& a_to, const BodyDescription& a_from) {
    // The fixtures have to stay the last member, at offset 80. A new member that shifts the layout
    // stops the build here, a reminder to add it to the assignments below.
    static_assert(offsetof(BodyDescription, fixtures) == 80 &&
                      sizeof(BodyDescription) == 80 + sizeof(std::vector<FixtureDescription>),
                  "every member but the fixtures is assigned here");
    a_to.identity = a_from.identity;
    a_to.ownerIdentity = a_from.ownerIdentity;
    a_to.x = a_from.x;
    a_to.y = a_from.y;
    a_to.angle = a_from.angle;
    a_to.vx = a_from.vx;
    a_to.vy = a_from.vy;
    a_to.angularVelocity = a_from.angularVelocity;
    a_to.mass = a_from.mass;
    a_to.centreX = a_from.centreX;
    a_to.centreY = a_from.centreY;
    a_to.inertia = a_from.inertia;
    a_to.fixedRotation = a_from.fixedRotation;
    a_to.allowSleep = a_from.allowSleep;
    a_to.sleeping = a_from.sleeping;
    a_to.bullet = a_from.bullet;
    a_to.revision = a_from.revision;
    a_to.follows = a_from.follows;
}

}  // namespace

// Appends a cached moving description with the owner and player flag of this step. The kept entry
// has to be current already, as its stamps are not checked here.
void DescriptionLists::appendKept(MovingDescriptionEntry& a_kept, gmTableObject* a_owner, std::uint8_t a_player) {
    // A steady list describes its moving bodies first, in the order of the last one.
    const size_t k = bodies.size();
    if (k < m_lastBodies.size() && !m_lastClaimed[k] && takesOverKept(k, a_kept)) {
        m_lastClaimed[k] = 1;
        // Only the vectors come from the last list's copy; the rest is written from the entry.
        BodyDescription& taken = bodies.emplace_back();
        // The swap leaves empty vectors behind in the last list, whose place has just been marked
        // as claimed.
        taken.fixtures.swap(m_lastBodies[k].fixtures);
        assignAllButFixtures(taken, a_kept.description);
        BodyDescriptionTables& takenTables = tables.emplace_back();
        takenTables.shapes.swap(m_lastTables[k].shapes);
        takenTables.identity = a_kept.tables.identity;
        takenTables.owner = a_owner;
        // The moved fixtures still carry the flag they were given last time, so they are touched
        // just when it has changed.
        if (m_lastSources[k].player != a_player) {
            for (FixtureDescription& fixture : taken.fixtures) fixture.playerFlag = a_player;
        }
        // Records which entry, which version of it and which flag this place was made from.
        // store() raises the version, so an entry rewritten at the same address can be told from
        // the old one.
        m_sources.push_back({&a_kept, a_kept.version, a_player});
        return;
    }
    append(a_kept.description, a_kept.tables);
    // The cached description holds the player flag and owner from when it was stored, so this
    // step's values are set on the copy and the cache stays as it is.
    for (FixtureDescription& fixture : bodies.back().fixtures) fixture.playerFlag = a_player;
    tables.back().owner = a_owner;
    m_sources.back() = {&a_kept, a_kept.version, a_player};
}

std::uint16_t readFilterBits(gmMachine* a_machine, const ShapeRecord& a_record, const char* a_name,
                             float a_fallback) {
    // The shape's value is read after the body's and so wins over it. The fallback stands when
    // neither table gives a number.
    float value = a_fallback;
    numberOf(member(a_machine, a_record.body, a_name), &value);
    numberOf(member(a_machine, a_record.shape, a_name), &value);
    return static_cast<std::uint16_t>(low16(value));
}

// Moves the inertia from the centre of mass to the body's origin by the parallel axis rule. Mass
// 2, centre (3, 4) and inverse inertia 0.5 give 25 * 2 + 2 = 52. An inverse that is zero, negative
// or not a number gives 0.
float describedInertia(float a_mass, float a_centreX, float a_centreY, float a_inverseInertia) {
    const float ic = a_inverseInertia > 0.0f ? 1.0f / a_inverseInertia : 0.0f;
    if (!(ic > 0.0f)) return 0.0f;
    float inertia = (a_centreY * a_centreY + a_centreX * a_centreX) * a_mass + ic;
    // A small own inertia far from the origin can round away entirely; the next float up keeps the
    // body rotating instead of being refused, and keeps the engine's inertia about the centre positive.
    const float parallel = (a_centreX * a_centreX + a_centreY * a_centreY) * a_mass;
    const b2Vec2 centre(a_centreX, a_centreY);
    // With mass 1, centre (10000, 0) and own inertia 1, the sum rounds to 100000000, the parallel
    // part alone. The next float is 100000008, which leaves 8 about the centre and ends the loop.
    // The limit of 64 steps bounds the work.
    for (int i = 0; i < 64 && std::isfinite(inertia); ++i) {
        const float aboutCentre = -b2Fma32(a_mass, b2Dot32(centre, centre), -inertia);
        // The reciprocal is tested too, because a tiny positive remainder can still overflow to
        // infinity when inverted.
        if (inertia > parallel && aboutCentre > 0.0f && std::isfinite(1.0f / aboutCentre)) break;
        inertia = std::nextafter(inertia, INFINITY);
    }
    return inertia;
}

// Lists the bodies with mass in the order of the entity list. That steady order is what lets
// addEntry() and the append functions reuse the last round. The entries are complete only after
// settleEntries() at the end.
void gatherMovingBodyEntries(DescriptionContext& a_context, gmTableObject* a_all) {
    gmMachine* machine = a_context.machine;
    DescriptionLists& lists = a_context.lists;
    TableReads& reads = a_context.state.reads;
    const int count = a_all->count();
    EntityBodyLists& kept = a_context.state.entityBodies;
    auto gatherAt = [&](int i) {
        gmVariable value;
        if (!a_context.cache.entityAt(machine, a_all, i, &value)) return;
        gmTableObject* entity = value.getTableObject();
        if (a_context.cache.stateAt(i, entity) != ENTITY_STATE_UNKNOWN) return;
        MemberReader owner = reads.of(machine, entity, kept.entityMemo(machine, i));
        // An entity without the member counts as enabled; just an explicit zero leaves it out.
        if (owner.number(HostName::hostEnabled, 1.0f) == 0.0f) return;
        EntityBodySlot& slot = kept.of(reads, machine, i, entity);
        if (!slot.physicsData) return;
        const int bodyCount = slot.count();
        for (int k = 0; k < bodyCount; ++k) {
            gmTableObject* table = slot.bodyAt(k);
            // A body reachable from two entities, or twice from one, stays with the first owner
            // that listed it. Without this check it would be described twice.
            if (!table || lists.hasEntry(table)) continue;
            MemberReader body = reads.of(machine, table, slot.bodies[static_cast<size_t>(k)].memo);
            // Bodies without positive mass are left for describeBodyFromTable, which in turn
            // refuses those with mass, so a body is not described both ways.
            if (body.number(HostName::mass, 0.0f) <= 0.0f) continue;
            if (body.flag(HostName::hostRetired, false)) continue;
            // Most bodies are known to hold no force, which takes no line but the memo's first: the
            // force walk need not come back to their tables and memos for it.
            const bool forceFree =
                body.knownForceless() || (body.number(HostName::hostForceX, 0.0f) == 0.0f &&
                                          body.number(HostName::hostForceY, 0.0f) == 0.0f &&
                                          body.number(HostName::hostTorque, 0.0f) == 0.0f);
            lists.addEntry({table, entity, slot.bodies[static_cast<size_t>(k)].memo, slot.entityMemo});
            // Without the entity model there is no vehicle status to refresh, and no player flag.
            const int player = a_context.entities ? refreshVehicleStatusThenKnownPlayer(
                                                        reads, slot.entityMemo, a_context.entities, machine, entity)
                                                  : -1;
            // The owner's answers are at hand here: the description need not come back for them.
            BodyEntry& listed = lists.entries.back();
            // Written through a reference taken after addEntry(), since that push may move the
            // entries' storage.
            listed.forceFree = forceFree;
            lists.forceFreeEntries += forceFree ? 1 : 0;
            if (a_context.entities) {
                listed.player = static_cast<std::int8_t>(player);
                // The stamp is read after the status refresh. describeMovingBody trusts the player
                // answer just while the machine's stamp is still this one, and asks again
                // otherwise.
                listed.playerAt = machine->peekTableStamp();
            }
            // So is its identity, carried from the last step while the entity is unchanged. One it
            // has yet to be given is left to the walk that hands identities out in order.
            if (slot.identityStamp != entity->changeStamp()) {
                int identity = 0;
                // A member that is not an integer, or not above zero, is kept as 0, meaning no
                // identity yet.
                slot.identity =
                    owner.isInt(HostName::hostBox2DIdentity, &identity) && identity > 0 ? identity : 0;
                slot.identityStamp = entity->changeStamp();
            }
            listed.ownerIdentity = slot.identity;
            listed.ownerIdentityAt = machine->peekTableStamp();
            listed.ownerIndex = i;
        }
    };
    for (int i = 0; i < count; ++i) {
        // Settled entities (at rest or disabled) have no moving body to give; their listed marks
        // may go stale, which only makes a prefetch hint wrong.
        i = a_context.cache.nextUnsettled(a_all, i, count);
        if (i >= count) break;
        // Each entity waited on its tables and memos in turn: those a few ahead are asked for early.
        kept.prefetchTables(static_cast<size_t>(i) + 12);
        kept.prefetchAnswers(static_cast<size_t>(i) + 12);
        kept.prefetchBodies(static_cast<size_t>(i) + 4);
        // The lists' own slots for the bodies lie anywhere in their tables: asked for as well.
        if (const EntityBodySlot* ahead =
                lists.repeatsIndexedEntries() ? nullptr : kept.listedAt(static_cast<size_t>(i) + 8)) {
            lists.entryOwners.prefetch(ahead->entity);
            for (const EntityBody& body : ahead->bodies) lists.bodyEntryIndex.prefetch(body.table);
        }
        const size_t listed = lists.entries.size();
        gatherAt(i);
        kept.noteListed(static_cast<size_t>(i), lists.entries.size() > listed);
    }
    // Must follow the last addEntry(): a list shorter than the last one would otherwise leave
    // bodies in the maps that are no longer listed.
    lists.settleEntries();
}

// Fills a fixture from its placed record and the settings of the body and shape tables. For
// friction, restitution and the filter bits the shape is read last and overrides the body. With
// a_geometryFromRecord, or without a shape table, the fixture comes out as an outline.
void readFixtureSettings(gmMachine* a_machine, FixtureDescription& a_out, const ShapeRecord& a_record,
                         std::uint64_t a_fixtureId, bool a_geometryFromRecord) {
    // Starts from the defaults, which stand for whatever the tables leave out, and drops any
    // vertices from earlier use.
    a_out = FixtureDescription();
    a_out.fixtureId = a_fixtureId;
    a_out.sensor = a_record.sensor;
    gmTableObject* body = a_record.body;
    gmTableObject* shape = a_record.shape;
    numberOf(member(a_machine, body, "friction"), &a_out.friction);
    numberOf(member(a_machine, shape, "friction"), &a_out.friction);
    numberOf(member(a_machine, shape, "frictionForPlayer"), &a_out.frictionForPlayer);
    numberOf(member(a_machine, body, "restitution"), &a_out.restitution);
    numberOf(member(a_machine, shape, "restitution"), &a_out.restitution);
    a_out.category = readFilterBits(a_machine, a_record, "category", 1.0f);
    a_out.collideWith = readFilterBits(a_machine, a_record, "collideWith", 65535.0f);
    // Unlike friction, the group is not merged: when there is a shape table the body's group is
    // not looked at, and a value that is not an integer counts as 0.
    const gmVariable group = member(a_machine, shape ? shape : body, "collisionGroup");
    a_out.collisionGroup = group.isInt() ? group.getInt() : 0;
    a_out.disableRestitution = flag(a_machine, shape, "_hostDisableRestitution", false) ? 1 : 0;
    // Has to come after the filter reads, which would undo it. The group is cleared too, because
    // in Box2D's usual filter two fixtures sharing a positive group collide whatever their masks
    // say.
    if (isZero(a_machine, body, "collidable", 1.0f)) {
        a_out.category = 0;
        a_out.collideWith = 0;
        a_out.collisionGroup = 0;
    }
    a_out.centreX = a_record.centreX;
    a_out.centreY = a_record.centreY;
    a_out.radius = a_record.radius;
    a_out.vertices.reserve(a_record.points.size());
    for (const ShapePoint& p : a_record.points) a_out.vertices.push_back({p.x, p.y});
    if (!a_geometryFromRecord && shape) {
        if (flag(a_machine, shape, "box", false)) {
            a_out.kind = FIXTURE_BOX;
            // The tables hold full sizes: a w of 4 becomes a half width of 2. The corner points
            // are dropped because the half sizes, centre and angle describe the box.
            a_out.halfWidth = number(a_machine, shape, "w", 0.0f) * 0.5f;
            a_out.halfHeight = number(a_machine, shape, "h", 0.0f) * 0.5f;
            a_out.boxAngle = a_record.angle;
            a_out.vertices.clear();
            return;
        }
        if (tableMember(a_machine, shape, "poly")) {
            if (flag(a_machine, shape, "edge", false)) {
                // Edges return before any reordering, so their points keep the order they were
                // given in.
                a_out.kind = FIXTURE_EDGE;
                return;
            }
            a_out.kind = FIXTURE_POLYGON;
            // The engine's polygons take their normals from the winding, as outlines do.
            orientCounterClockwise(a_out.vertices);
            return;
        }
    }
    a_out.kind = FIXTURE_OUTLINE;
    orientCounterClockwise(a_out.vertices);
}

// Adds one fixture together with its id and shape table. The owner has to be in a_tables already,
// as the player flag is read from it, and the number of fixtures so far supplies the id of a
// record without a shapeID.
void appendFixture(DescriptionContext& a_context, BodyDescription& a_description, BodyDescriptionTables& a_tables,
                   const ShapeRecord& a_record, bool a_geometryFromRecord) {
    FixtureDescription fixture;
    readFixtureSettings(a_context.machine, fixture, a_record, fixtureIdOf(a_record, a_description.fixtures.size()),
                        a_geometryFromRecord);
    fixture.playerFlag = ownerIsPlayer(a_context.state, a_context.entities, a_context.machine, a_tables.owner) ? 1 : 0;
    a_tables.shapes.emplace_back(fixture.fixtureId, a_record.shape);
    a_description.fixtures.push_back(std::move(fixture));
}

// Uses the cached description while the body's watched tables are unchanged. Otherwise it reads
// the body anew, caches the result and appends it.
void describeMovingBody(DescriptionContext& a_context, BodyEntry& a_entry) {
    gmMachine* machine = a_context.machine;
    DescriptionLists& lists = a_context.lists;
    MovingDescriptionCache& memo = a_context.state.movingDescriptions;
    const std::uint64_t serial = a_context.state.staticCache.stepSerial();
    const bool isPlayer = a_entry.player >= 0 && a_entry.playerAt == machine->peekTableStamp()
                              ? a_entry.player != 0
                              : hostEntityIsPlayer(a_context.state.reads, a_entry.ownerMemo, a_context.entities,
                                                   machine, a_entry.owner);
    const std::uint8_t player = isPlayer ? 1 : 0;
    // An earlier check is reused while no table stamp has been given out since. It may have found
    // nothing, and then the null kept pointer leads straight to a new description.
    MovingDescriptionEntry* kept = a_entry.keptChecked && a_entry.keptAt == machine->peekTableStamp()
                                       ? a_entry.kept
                                       : memo.current(a_entry.body);
    if (kept) {
        // Marks the entry as used in this step; MovingDescriptionCache::prune drops those without
        // the mark.
        kept->stepSerial = serial;
        lists.movingEntries.push_back(kept);
        lists.appendKept(*kept, a_entry.owner, player);
        return;
    }
    MemberReader body = a_context.state.reads.of(machine, a_entry.body);
    BodyDescription description;
    description.identity =
        static_cast<std::uint64_t>(box2DIdentityOf(a_context.state, machine, a_entry.body));
    description.x = body.number(HostName::x, 0.0f);
    description.y = body.number(HostName::y, 0.0f);
    description.angle = body.number(HostName::ang, 0.0f);
    description.vx = body.number(HostName::vx, 0.0f);
    description.vy = body.number(HostName::vy, 0.0f);
    description.fixedRotation = body.number(HostName::rotationResponse, 1.0f) == 0.0f ? 1 : 0;
    // A body that may not rotate is given no spin, whatever rotateVel says.
    description.angularVelocity = description.fixedRotation ? 0.0f : body.number(HostName::rotateVel, 0.0f);
    description.mass = body.number(HostName::mass, 0.0f);
    description.centreX = body.number(HostName::hostMassCenterX, 0.0f);
    description.centreY = body.number(HostName::hostMassCenterY, 0.0f);
    description.inertia = describedInertia(description.mass, description.centreX, description.centreY,
                                           bodyInverseInertia(machine, a_entry.body, true));
    description.allowSleep = body.flag(HostName::hostAllowSleeping, true) ? 1 : 0;
    description.sleeping = body.flag(HostName::hostSleeping, false) ? 1 : 0;
    description.bullet = body.flag(HostName::hostBullet, false) ? 1 : 0;

    BodyDescriptionTables tables;
    tables.identity = description.identity;
    tables.owner = a_entry.owner;
    // Two copies of the shapes are needed: the unplaced ones go into the cache entry, the placed
    // ones become fixtures.
    std::vector<ShapeRecord> unplaced;
    size_t used = 0;
    MemoHint hint;
    collectUnplacedShapesInto(a_context.state.reads, machine, a_entry.body, hint, unplaced, used, true);
    // Just the first used records were filled for this body; any beyond them are cut off.
    unplaced.resize(used);
    std::vector<ShapeRecord>& records = lists.records;
    records.assign(unplaced.begin(), unplaced.end());
    // A pose of zero keeps the fixtures in the body's own coordinates. The body's position and
    // angle travel separately in the description.
    const ShapePose origin = shapePoseOf(0.0f, 0.0f, 0.0f);
    for (ShapeRecord& record : records) placeShapeRecord(record, origin);
    description.fixtures.reserve(records.size());
    tables.shapes.reserve(records.size());
    for (const ShapeRecord& record : records) {
        FixtureDescription fixture;
        readFixtureSettings(machine, fixture, record, fixtureIdOf(record, description.fixtures.size()), false);
        fixture.playerFlag = player;
        tables.shapes.emplace_back(fixture.fixtureId, record.shape);
        description.fixtures.push_back(std::move(fixture));
    }
    MovingDescriptionEntry entry;
    entry.stepSerial = serial;
    // The stamps are taken after the reads above, so a table written while the body was being
    // described does not make the new entry stale at once.
    entry.watch = collectWatchedTables(machine, a_entry.body);
    entry.description = description;
    entry.tables = tables;
    entry.shapes = std::move(unplaced);
    // The cache gets its own copies, because the description and tables are moved into the list
    // right after.
    lists.movingEntries.push_back(memo.store(a_entry.body, std::move(entry)));
    lists.append(std::move(description), std::move(tables));
}

// Returns an entry even if its tables have changed since; current() adds that check.
MovingDescriptionEntry* MovingDescriptionCache::find(gmTableObject* a_body) {
    auto found = m_index.find(a_body);
    return found ? found->second : nullptr;
}

void MovingDescriptionCache::prefetchEntry(const MovingDescriptionEntry& a_entry) {
    // The description's pose, velocities and mass the reach is worked out from, the shapes' array,
    // the watched tables and the lone shape.
    prefetchObject(&a_entry.description);
    prefetchObject(&a_entry.description.fixedRotation);
    prefetchObject(&a_entry.shapes);
    prefetchObject(&a_entry.watch);
    prefetchObject(&a_entry.reach);
}

// Second of three stages. Each reads what the stage before asked for: prefetchEntry fetches the
// entry, this one the arrays it points to, and prefetchWatched the objects named in them.
void MovingDescriptionCache::prefetchArrays(const MovingDescriptionEntry& a_entry) {
    prefetchObject(a_entry.watch.data());
    // A lone small shape has been copied into reach, so its array is not needed.
    if (a_entry.reach.count == KeptReachShape::kNone) prefetchObject(a_entry.shapes.data());
}

void MovingDescriptionCache::prefetchWatched(const MovingDescriptionEntry& a_entry) {
    for (const auto& watched : a_entry.watch) prefetchObject(watched.first);
    if (a_entry.reach.count != KeptReachShape::kNone) return;
    for (const ShapeRecord& shape : a_entry.shapes) prefetchObject(shape.points.data());
}

// One changed stamp is enough to refuse the entry. It is left in the cache, where the next store()
// for the body overwrites it.
MovingDescriptionEntry* MovingDescriptionCache::currentOf(MovingDescriptionEntry* a_entry) {
    if (!a_entry) return nullptr;
    for (const auto& [table, stamp] : a_entry->watch) {
        if (table->changeStamp() != stamp) return nullptr;
    }
    return a_entry;
}

MovingDescriptionEntry* MovingDescriptionCache::current(gmTableObject* a_body) {
    return currentOf(find(a_body));
}

// Entries are held by pointer, so the returned address survives growth and reordering of
// m_entries. Storing again for the same body writes over the same object.
MovingDescriptionEntry* MovingDescriptionCache::store(gmTableObject* a_body, MovingDescriptionEntry a_entry) {
    auto [slot, made] = m_index.try_emplace(a_body);
    if (made) {
        if (m_spare.empty()) {
            m_entries.push_back(std::make_unique<MovingDescriptionEntry>());
        } else {
            m_entries.push_back(std::move(m_spare.back()));
            m_spare.pop_back();
        }
        slot->second = m_entries.back().get();
    }
    *slot->second = std::move(a_entry);
    // Body, reach and version are set after the assignment, which would overwrite them with the
    // values of the incoming entry.
    slot->second->body = a_body;
    KeptReachShape& reach = slot->second->reach;
    reach = KeptReachShape();
    // A single shape with few enough points is copied into the entry itself, which spares its
    // readers the walk through two arrays. In other cases reach keeps its defaults.
    if (const std::vector<ShapeRecord>& shapes = slot->second->shapes;
        shapes.size() == 1 && shapes[0].points.size() <= KeptReachShape::kMaxPoints) {
        const ShapeRecord& shape = shapes[0];
        reach.centreX = shape.centreX;
        reach.centreY = shape.centreY;
        reach.radius = shape.radius;
        reach.angle = shape.angle;
        reach.count = static_cast<std::uint8_t>(shape.points.size());
        std::copy(shape.points.begin(), shape.points.end(), reach.points);
    }
    slot->second->version = ++m_versions;
    return slot->second;
}

// Drops the entries not marked with this step's serial. Pointers to them must not be kept, since
// store() gives the same objects to other bodies later.
void MovingDescriptionCache::prune(std::uint64_t a_stepSerial) {
    size_t kept = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // Moves the used entries to the front in their own order: used, unused, used becomes used,
        // used, unused with kept at 2.
        if (m_entries[i]->stepSerial == a_stepSerial) std::swap(m_entries[kept++], m_entries[i]);
    }
    if (kept == m_entries.size()) return;
    for (size_t i = kept; i < m_entries.size(); ++i) m_spare.push_back(std::move(m_entries[i]));
    m_entries.resize(kept);
    // The index is made anew from the bodies noted in the entries, so no pointer to a spare stays
    // in it.
    m_index.clear();
    for (const auto& entry : m_entries) m_index[entry->body] = entry.get();
}

std::vector<std::pair<gmTableObject*, std::uint64_t>> collectWatchedTables(gmMachine* a_machine,
                                                                           gmTableObject* a_body) {
    std::vector<std::pair<gmTableObject*, std::uint64_t>> watch;
    forEachBodyShapeTable(a_machine, a_body,
                          [&](gmTableObject* table) { watch.emplace_back(table, table->changeStamp()); });
    return watch;
}

// Returns true when the body has a description in this round, made now or before. It returns false
// for a null body, one already listed as moving, one that has gained mass and one without shapes.
bool describeBodyFromTable(DescriptionContext& a_context, gmTableObject* a_body, gmTableObject* a_owner,
                           StaticEntityMemo* a_ownerMemo) {
    gmMachine* machine = a_context.machine;
    DescriptionLists& lists = a_context.lists;
    if (!a_body || lists.bodyEntryIndex.count(a_body)) return false;
    StaticDescriptionCache& cache = a_context.state.staticCache;
    StaticDescriptionEntry* entry = cache.find(a_body);
    // A body unchanged since it was described in this round still has the mass it had then,
    // which was not above 0: the member need not be read again.
    const bool described = entry && entry->describedRound == lists.round;
    if (described && entry->describedStamp == a_body->changeStamp()) return true;
    // A change of owner makes the entry out of date even with equal stamps, because the owner is
    // part of what was stored.
    bool current = entry && entry->owner == a_owner;
    for (size_t i = 0; current && i < entry->watch.size(); ++i)
        current = entry->watch[i].first->changeStamp() == entry->watch[i].second;
    // The mass is read just for an entry that is not current. Bodies with mass are refused here
    // before anything is stored, so unchanged tables still mean a body without it.
    if (!current && number(machine, a_body, "mass", 0.0f) > 0.0f) return false;
    // A body that changed after being described in this round is not added a second time; its
    // changed stamps make the next round read it again.
    if (described) return true;

    StaticEntityMemo& owner = a_ownerMemo ? *a_ownerMemo : entityMemo(a_context.state, machine, a_owner);
    if (current) {
        cache.use(*entry);
        entry->describedRound = lists.round;
        entry->describedStamp = a_body->changeStamp();
        const std::uint8_t player = memoIsPlayer(owner, a_context.entities, machine, a_owner) ? 1 : 0;
        // The flags below are changed on the list's copy, so the stored description and its
        // revision stay a matching pair.
        lists.append(entry->description, entry->tables);
        BodyDescription& appended = lists.bodies.back();
        for (FixtureDescription& fixture : appended.fixtures) {
            // Another player flag makes another description than the one stored.
            if (fixture.playerFlag != player) appended.revision = 0;
            fixture.playerFlag = player;
        }
        ++lists.describedCount;
        owner.describedRound = lists.round;
        return true;
    }

    std::vector<ShapeRecord> records;
    collectBodyShapes(machine, a_body, records, true, true);
    // Nothing is stored for a body without shapes, so it is read again on the next call.
    if (records.empty()) return false;
    BodyDescription description;
    description.identity = static_cast<std::uint64_t>(box2DIdentityOf(a_context.state, machine, a_body));
    description.x = number(machine, a_body, "x", 0.0f);
    description.y = number(machine, a_body, "y", 0.0f);
    description.angle = number(machine, a_body, "ang", 0.0f);
    description.fixedRotation = isZero(machine, a_body, "rotationResponse", 1.0f) ? 1 : 0;
    description.bullet = flag(machine, a_body, "_hostBullet", false) ? 1 : 0;
    // Set without reading the table, unlike for moving bodies. Velocities, mass and inertia are
    // left at their defaults.
    description.allowSleep = 1;
    BodyDescriptionTables tables;
    tables.identity = description.identity;
    // Needed before the loop, because appendFixture works out the player flag from this owner.
    tables.owner = a_owner;
    for (const ShapeRecord& record : records) appendFixture(a_context, description, tables, record, false);
    // The engine clears a no-bounce flag on its own: a fixture with one is never taken as left.
    const bool oneShot = std::any_of(description.fixtures.begin(), description.fixtures.end(),
                                     [](const FixtureDescription& fixture) { return fixture.disableRestitution; });
    // A new revision lets append() recognise the description in later lists; 0 keeps it out of
    // that matching.
    description.revision = oneShot ? 0 : cache.newRevision();

    ++lists.describedCount;
    owner.describedRound = lists.round;
    StaticDescriptionEntry fresh;
    fresh.owner = a_owner;
    fresh.describedRound = lists.round;
    fresh.describedStamp = a_body->changeStamp();
    // Taken after the reads, like the stamp above, so the entry starts out current.
    fresh.watch = collectWatchedTables(machine, a_body);
    fresh.description = description;
    fresh.tables = tables;
    cache.store(machine, a_body, std::move(fresh));
    lists.append(std::move(description), std::move(tables));
    return true;
}

// The quick way for a caller that already knows the entry and its owner to be unchanged: no stamp,
// owner or mass is checked here.
void describeKnownStaticBody(DescriptionContext& a_context, StaticDescriptionEntry& a_entry,
                             StaticEntityMemo& a_owner, bool a_player) {
    DescriptionLists& lists = a_context.lists;
    // Described in this round already, by another owner's walk or an earlier look at the list.
    if (a_entry.describedRound == lists.round) return;
    a_context.state.staticCache.use(a_entry);
    // The body kept the stamp it had when last described.
    a_entry.describedRound = lists.round;
    const std::uint8_t player = a_player ? 1 : 0;
    lists.append(a_entry.description, a_entry.tables);
    BodyDescription& appended = lists.bodies.back();
    for (FixtureDescription& fixture : appended.fixtures) {
        if (fixture.playerFlag != player) appended.revision = 0;
        fixture.playerFlag = player;
    }
    // The owner's identity as the last step's owner pass left it in the memo: the owner has not
    // changed since.
    appended.ownerIdentity = static_cast<std::uint64_t>(a_owner.identity);
    // Resizing fills the places of bodies appended without a known identity with 0. With 5 bodies
    // and 3 marks, place 3 becomes 0 and place 4 is set to 1.
    lists.ownerIdentityKnown.resize(lists.bodies.size());
    lists.ownerIdentityKnown.back() = 1;
    ++lists.describedCount;
    a_owner.describedRound = lists.round;
}

// ---- The static description cache

void StaticDescriptionCache::begin(gmMachine* a_machine, std::int32_t a_worldIdentity) {
    // Descriptions belong to one world, so another identity empties the cache before the step
    // starts.
    if (a_worldIdentity != m_generation) {
        clear(a_machine);
        m_generation = a_worldIdentity;
    }
    // With a new serial no entry counts as used yet, which is why the counter of used entries
    // starts again as well.
    ++m_stepSerial;
    m_used = 0;
}

void StaticDescriptionCache::prune(gmMachine* a_machine) {
    // Equal counts mean that each entry was used. This needs an entry to be counted once per step
    // at most, which store() takes care of.
    if (m_used == m_entries.size()) return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.stepSerial == m_stepSerial) {
            ++it;
            continue;
        }
        // The pins are released while the entry still exists, since the list of tables to release
        // is read from it.
        pinEntry(a_machine, it->first, it->second, -1);
        m_index.erase(it->first);
        it = m_entries.erase(it);
    }
}

// Gives back each pin through the machine before the entries go.
void StaticDescriptionCache::clear(gmMachine* a_machine) {
    ++m_clears;
    for (auto& [body, entry] : m_entries) pinEntry(a_machine, body, entry, -1);
    m_entries.clear();
    m_index.clear();
    m_used = 0;
}

// Forgets entries and pins without calling a machine, so whatever the cache had added to the
// host-owned set is not taken out of it.
void StaticDescriptionCache::abandon() {
    ++m_clears;
    m_entries.clear();
    m_index.clear();
    m_pins.clear();
    m_used = 0;
}

// Writes the addresses an entry's use will touch, nearest first, and stops at a_capacity. The
// count is not returned and the slots left over are not written, so the caller has to prepare the
// array.
bool StaticDescriptionCache::entryAddresses(gmTableObject* a_body, const void** a_out,
                                            size_t a_capacity) const {
    auto found = m_index.find(a_body);
    if (!found) return false;
    const StaticDescriptionEntry* entry = found->second;
    size_t used = 0;
    auto add = [&](const void* address) {
        if (address && used < a_capacity) a_out[used++] = address;
    };
    add(entry);
    add(&entry->description);
    add(&entry->tables);
    add(entry->watch.data());
    add(entry->description.fixtures.data());
    add(entry->tables.shapes.data());
    for (const auto& [table, stamp] : entry->watch) {
        if (table != a_body) add(table);
    }
    return true;
}

void StaticDescriptionCache::store(gmMachine* a_machine, gmTableObject* a_body, StaticDescriptionEntry a_entry) {
    // The new entry is pinned before the old one is released. A table in both then stays above
    // zero throughout and is not let go in between.
    pinEntry(a_machine, a_body, a_entry, +1);
    auto found = m_entries.find(a_body);
    if (found != m_entries.end()) {
        pinEntry(a_machine, a_body, found->second, -1);
        // Remembers whether the replaced entry was already counted in this step. Keeping its
        // serial stops use() from counting it twice, which would spoil the comparison in prune().
        const bool used = found->second.stepSerial == m_stepSerial;
        found->second = std::move(a_entry);
        found->second.stepSerial = used ? m_stepSerial : 0;
        use(found->second);
        return;
    }
    a_entry.stepSerial = 0;
    StaticDescriptionEntry& stored = m_entries.emplace(a_body, std::move(a_entry)).first->second;
    // The index points straight at the stored element, so it depends on m_entries leaving its
    // elements where they are.
    m_index.try_emplace(a_body).first->second = &stored;
    use(stored);
}

// An entry holds its body, owner, watched and shape tables in the host-owned set, counted, so a
// table two entries share stays until both are gone, and one the host owned already is left alone.
void StaticDescriptionCache::pinEntry(gmMachine* a_machine, gmTableObject* a_body, const StaticDescriptionEntry& a_entry,
                                      int a_delta) {
    // A table that appears in several of these roles is counted once for each. Release walks the
    // same members, so an entry's owner, watch list and shapes must not be edited while it is
    // stored.
    pin(a_machine, a_body, a_delta);
    pin(a_machine, a_entry.owner, a_delta);
    for (const auto& [table, stamp] : a_entry.watch) pin(a_machine, table, a_delta);
    for (const auto& [id, shape] : a_entry.tables.shapes) pin(a_machine, shape, a_delta);
}

void StaticDescriptionCache::pin(gmMachine* a_machine, gmObject* a_object, int a_delta) {
    if (!a_object) return;
    if (a_delta > 0) {
        Pin& pin = m_pins[a_object];
        if (pin.count++ == 0) {
            // Decided at the first pin alone: an object the host owned before is counted but not
            // added, and so not removed later.
            pin.ours = !a_machine->isHostOwnedObject(a_object);
            if (pin.ours) a_machine->addHostOwnedObject(a_object);
        }
        return;
    }
    auto found = m_pins.find(a_object);
    // Releasing an object without a pin does nothing, as happens once abandon() has dropped the
    // records.
    if (found == m_pins.end()) return;
    // With an owner shared by two entries the count is 2; dropping one entry leaves 1 and the
    // owner stays held, and dropping the other brings it to 0.
    if (--found->second.count > 0) return;
    if (found->second.ours) a_machine->removeHostOwnedObject(a_object);
    m_pins.erase(found);
}
