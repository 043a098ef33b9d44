/*
 * Answers which entities a physics data touches, as a yes/no or as a list, and gives both answers
 * to scripts. For one pair, filterEntityContacts asks three sources in order: the snapshot a
 * running handler published, the engine world's contacts, then plain geometry over collected
 * shapes and outlines. The whole-world questions first walk the bridge's contact records in
 * collidingEntities and scan the entity list only when that declines. A separating pair published
 * in ContactPointers can still count as touching while its handlers run. A null output table turns
 * a contact count into a yes/no that stops at the first hit.
 */
#include "physics/host/contact_queries.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "app/script/call_helpers.h"
#include "app/script/host_iterators.h"
#include "physics/host/contact_listener.h"
#include "physics/host/entity_outlines.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/sleep_upkeep.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"
#include "services/entity_service.h"

using namespace physhost;

namespace {

// _hostBehavior, else __behavior, else the table.
gmTableObject* behaviourOrSelf(gmMachine* a_machine, gmTableObject* a_table) {
    if (gmTableObject* behavior = tableMember(a_machine, a_table, "_hostBehavior")) return behavior;
    if (gmTableObject* behavior = tableMember(a_machine, a_table, "__behavior")) return behavior;
    return a_table;
}

// An entity without _hostEnabled counts as enabled, because the fallback is 1.
bool enabled(gmMachine* a_machine, gmTableObject* a_table) {
    return number(a_machine, a_table, "_hostEnabled", 1.0f) != 0.0f;
}

// Without an entity service nothing counts as deleted.
bool entityDeleted(gmMachine* a_machine, gmTableObject* a_table) {
    EntityService* entities = entityServiceOf(a_machine);
    return entities && entities->isEntityDeleted(a_machine, a_table);
}

int intOr(const gmVariable& a_value, int a_fallback) {
    return a_value.isInt() ? a_value.getInt() : a_fallback;
}

std::uint16_t categoryOfRecord(gmMachine* a_machine, const ShapeRecord& a_record) {
    return readFilterBits(a_machine, a_record.body, a_record.shape, "category", 1.0f);
}

// The rect is written even when the result is false, so use it only after a true return; a bound
// that is not finite would make the box meaningless for a cache query.
bool boxOfRecords(const std::vector<ShapeRecord>& a_records, CacheRect* a_rect) {
    const ShapeBounds bounds = boundsOfShapes({}, a_records);
    *a_rect = {bounds.minX, bounds.minY, bounds.maxX, bounds.maxY};
    return std::isfinite(bounds.minX) && std::isfinite(bounds.minY) && std::isfinite(bounds.maxX) &&
           std::isfinite(bounds.maxY);
}

// A context belonging to another machine is ignored, and a_context is left untouched on false.
bool contextSet(gmMachine* a_machine, const SeparationContext** a_context) {
    const ContactPointers* pointers = contactPointersOf(a_machine);
    if (!pointers || !pointers->currentSeparation || pointers->currentSeparation->machine != a_machine)
        return false;
    *a_context = pointers->currentSeparation;
    return true;
}

// The partner a separating pair's handler counts as touching, or null.
gmTableObject* separatingPartner(gmMachine* a_machine, gmTableObject* a_myPhysics) {
    // The two sides differ: the A side counts B's owner only while firstCall is 1, the B side
    // counts A's owner for as long as the context is published.
    const SeparationContext* context = nullptr;
    if (!contextSet(a_machine, &context)) return nullptr;
    if (a_myPhysics == context->physicsA && context->firstCall == 1) return context->ownerB;
    if (a_myPhysics == context->physicsB) return context->ownerA;
    return nullptr;
}

// Re-checks stored contacts against the present state of their bodies and shapes, since script
// code may have changed them after the snapshot was taken. The stored tables themselves go into
// a_out, not copies. With a null a_out the result is 0 or 1, not a full count.
int snapshotContacts(gmMachine* a_machine, gmTableObject* a_contacts, gmTableObject* a_out,
                     gmTableObject* a_onlyBody, bool a_skipOtherSensors) {
    int count = 0;
    const int n = a_contacts->count();
    for (int i = 0; i < n; ++i) {
        gmTableObject* contact = listTable(a_contacts, i);
        if (!contact) continue;
        gmTableObject* myBody = tableMember(a_machine, contact, "_myBody");
        gmTableObject* otherBody = tableMember(a_machine, contact, "_otherBody");
        // -1 stands for a contact recorded without a shape id, which is different from an id whose
        // shape can no longer be found.
        const int myShapeId = intOr(member(a_machine, contact, "_myShape"), -1);
        const int otherShapeId = intOr(member(a_machine, contact, "_otherShape"), -1);
        gmTableObject* myShape = findShapeById(a_machine, myBody, myShapeId);
        gmTableObject* otherShape = findShapeById(a_machine, otherBody, otherShapeId);
        // The live shape's sensor flag wins; the flag stored in the contact serves only when there
        // is no shape to ask.
        const bool mySensor = myShape ? flag(a_machine, myShape, "sensor", false)
                                      : flag(a_machine, contact, "_mySensor", false);
        const bool otherSensor = otherShape ? flag(a_machine, otherShape, "sensor", false)
                                            : flag(a_machine, contact, "_otherSensor", false);
        // A null body is not dropped: contacts made from an outline alone carry no _otherBody.
        auto dropped = [&](gmTableObject* body) {
            return body && (flag(a_machine, body, "_hostRetired", false) ||
                            !flag(a_machine, body, "collidable", true));
        };
        if (dropped(myBody) || dropped(otherBody)) continue;
        // A real id that finds no shape means the shape has left its body, so the contact no
        // longer counts.
        if ((myShapeId >= 0 && !myShape) || (otherShapeId >= 0 && !otherShape)) continue;
        if (!shapesMayCollide(a_machine, myBody, myShape, otherBody, otherShape)) continue;
        // Asking for one body also leaves out that body's sensors, the same rule geometricContacts
        // applies.
        if (a_onlyBody && (myBody != a_onlyBody || mySensor)) continue;
        if (a_skipOtherSensors && otherSensor) continue;
        if (!a_out) return 1;
        // Writes back the flags just worked out, so a reader of the contact sees the present
        // sensor state.
        setInt(a_machine, contact, "_mySensor", mySensor ? 1 : 0);
        setInt(a_machine, contact, "_otherSensor", otherSensor ? 1 : 0);
        a_out->set(a_machine, gmVariable::makeInt(count++), gmVariable(contact));
    }
    return count;
}

// Tests one pair of shapes and reports the contact from my side. A record with points is handled
// as a polygon even if it also has a radius; one with neither cannot touch anything and gives
// false.
bool geometricTouch(const ShapeRecord& a_mine, const ShapeRecord& a_other, ShapeContact* a_contact) {
    const bool myCircle = a_mine.radius > 0.0f && a_mine.points.empty();
    const bool otherCircle = a_other.radius > 0.0f && a_other.points.empty();
    if (myCircle && !a_other.points.empty()) {
        *a_contact = circlePolygonContact(a_mine.centreX, a_mine.centreY, a_mine.radius, a_other.points);
    } else if (!a_mine.points.empty() && otherCircle) {
        *a_contact = circlePolygonContact(a_other.centreX, a_other.centreY, a_other.radius, a_mine.points);
        // The helper was called with the roles swapped, the other's circle against my polygon, so
        // the normal is turned round to keep my point of view.
        a_contact->normalX = -a_contact->normalX;
        a_contact->normalY = -a_contact->normalY;
    } else if (!a_mine.points.empty() && !a_other.points.empty()) {
        *a_contact = polygonPolygonContact(a_mine.points, a_other.points);
    } else if (a_mine.radius > 0.0f && a_other.radius > 0.0f) {
        // The difference runs from the other centre to mine, so the normal points towards me. With
        // my circle at (1.5, 0), the other at (0, 0) and both radii 1, d is 1.5, depth 0.5, the
        // normal (1, 0) and the point (1, 0) on the other's rim.
        const float dx = a_mine.centreX - a_other.centreX, dy = a_mine.centreY - a_other.centreY;
        const float d = std::hypot(dx, dy);
        ShapeContact contact;
        contact.depth = a_mine.radius + a_other.radius - d;
        // A gap of up to 0.02 still touches: radii of 0.5 and 0.5 at distance 1.01 give depth
        // -0.01 and count, at distance 1.05 they do not.
        contact.touching = contact.depth >= -0.02f ? 1 : 0;
        // Centres that almost coincide have no usable direction; the normal keeps its initial
        // value instead of being divided by nearly zero.
        if (d > 1e-6f) {
            contact.normalX = dx / d;
            contact.normalY = dy / d;
        }
        contact.pointX = a_other.centreX + a_other.radius * contact.normalX;
        contact.pointY = a_other.centreY + a_other.radius * contact.normalY;
        *a_contact = contact;
    } else {
        return false;
    }
    // A contact whose normal is not finite is refused, so such numbers never reach the info
    // tables.
    return a_contact->touching && std::isfinite(a_contact->normalX) && std::isfinite(a_contact->normalY);
}

// The last source: compares collected shapes directly, with the other's outline standing in for
// one of its shapes where it has a valid one. Info tables use the same field names that
// snapshotContacts reads. Returns the number of contacts, or 0 or 1 when a_out is null.
int geometricContacts(gmMachine* a_machine, gmTableObject* a_myPhysics, gmTableObject* a_other,
                      gmTableObject* a_out, gmTableObject* a_onlyBody,
                      const std::vector<ShapeRecord>* a_myRecords, bool a_skipOtherSensors) {
    gmTableObject* otherPhysics = tableMember(a_machine, a_other, "PhysicsData");
    // Two owners sharing one PhysicsData do not touch each other.
    if (otherPhysics == a_myPhysics) return 0;
    std::vector<ShapeRecord> ownRecords;
    // Callers that test many entities pass their records in, so my shapes are collected once and
    // not for every candidate.
    if (!a_myRecords) {
        collectPhysicsDataShapes(a_machine, a_myPhysics, ownRecords, nullptr, false);
        a_myRecords = &ownRecords;
    }
    std::vector<ShapeRecord> others;
    if (otherPhysics) collectPhysicsDataShapes(a_machine, otherPhysics, others, nullptr, false);
    // all_of is true for an empty list, so the emptiness test is needed: an entity without shapes
    // must still reach the outline branch below.
    const bool allScreenWall =
        !others.empty() && std::all_of(others.begin(), others.end(), [&](const ShapeRecord& record) {
            return categoryOfRecord(a_machine, record) == 1024;
        });
    if (!allScreenWall) {
        const EntityOutline& outline = cachedEntityOutline(a_machine, a_other);
        if (outline.valid) {
            gmTableObject* mainBody = tableMember(a_machine, a_other, "mainpb");
            // Picks the shape that the outline replaces. Sensors and category 1024 are passed
            // over, and the search stops at the first fit on mainpb, or at the first fit of all
            // when there is no mainpb. If no fitting shape sits on mainpb, the last fitting one is
            // taken.
            ShapeRecord* candidate = nullptr;
            for (ShapeRecord& record : others) {
                if (record.sensor || categoryOfRecord(a_machine, record) == 1024) continue;
                candidate = &record;
                if (!mainBody || record.body == mainBody) break;
            }
            if (candidate) {
                // Only the geometry changes; the record keeps its body, shape and id, so the
                // filter and the reported ids still refer to the real shape. The other records are
                // tested with their own geometry.
                candidate->radius = 0.0f;
                candidate->points = outline.points;
            } else if (others.empty()) {
                // An entity with no shapes is represented by its outline alone, with no body or
                // shape table; shapesMayCollide accepts null tables for that.
                ShapeRecord record;
                record.points = outline.points;
                others.push_back(std::move(record));
            }
        }
    }
    int count = 0;
    for (const ShapeRecord& mine : *a_myRecords) {
        if (a_onlyBody && (mine.body != a_onlyBody || mine.sensor)) continue;
        for (const ShapeRecord& other : others) {
            if (a_skipOtherSensors && other.sensor) continue;
            // The filter runs before the geometry, so pairs that may not collide cost no contact
            // computation.
            if (!shapesMayCollide(a_machine, mine.body, mine.shape, other.body, other.shape)) continue;
            ShapeContact contact;
            if (!geometricTouch(mine, other, &contact)) continue;
            // A yes/no caller needs no info table, so the first touching pair ends the search
            // before anything is allocated.
            if (!a_out) return 1;
            gmTableObject* info = a_machine->allocTableObject();
            setTable(a_machine, info, "_myBody", mine.body);
            if (other.body) setTable(a_machine, info, "_otherBody", other.body);
            setInt(a_machine, info, "_myShape", mine.shapeID);
            setInt(a_machine, info, "_otherShape", other.shapeID);
            setInt(a_machine, info, "_mySensor", mine.sensor ? 1 : 0);
            setInt(a_machine, info, "_otherSensor", other.sensor ? 1 : 0);
            setFloat(a_machine, info, "_nx", contact.normalX);
            setFloat(a_machine, info, "_ny", contact.normalY);
            setFloat(a_machine, info, "_cx", contact.pointX);
            setFloat(a_machine, info, "_cy", contact.pointY);
            a_out->set(a_machine, gmVariable::makeInt(count++), gmVariable(info));
        }
    }
    return count;
}

// A candidate of the geometric queries: disabled entities count only with a valid outline.
bool countsWhenDisabled(gmMachine* a_machine, gmTableObject* a_behaviour) {
    // Lets a disabled entity with a valid outline still be touched, while one without an outline
    // is skipped.
    return enabled(a_machine, a_behaviour) || cachedEntityOutline(a_machine, a_behaviour).valid;
}

}  // namespace

// The wall is looked up apart from the entity list, and the whole-world queries test it after that
// list.
gmTableObject* wallEntityOf(gmMachine* a_machine) {
    EntityService* entities = entityServiceOf(a_machine);
    gmTableObject* game = entities ? entities->gameProcess(a_machine) : nullptr;
    return tableMember(a_machine, game, "wallEntity");
}

// Answers for one pair, from the first source able to speak for it. An answer of 0 from the
// snapshot or the engine is final; only a source that does not apply or cannot answer passes the
// question on.
int filterEntityContacts(gmMachine* a_machine, gmTableObject* a_myPhysics, gmTableObject* a_otherEntity,
                         gmTableObject* a_out, gmTableObject* a_onlyBody,
                         const std::vector<ShapeRecord>* a_myRecords, bool a_skipOtherSensors) {
    if (!a_myPhysics || !a_otherEntity) return 0;
    gmTableObject* other = tableMember(a_machine, a_otherEntity, "_hostBehavior");
    if (!other) other = a_otherEntity;
    // The snapshot holds a single pair, so it is used only when both my physics and the other
    // match it. A handler asking about a third entity goes on to the engine.
    gmTableObject* snapshot = global(a_machine, "__qb_contactSnapshot").getTableObject();
    if (snapshot && tableMember(a_machine, snapshot, "physics") == a_myPhysics &&
        tableMember(a_machine, snapshot, "other") == other) {
        if (gmTableObject* contacts = tableMember(a_machine, snapshot, "contacts"))
            return snapshotContacts(a_machine, contacts, a_out, a_onlyBody, a_skipOtherSensors);
    }
    int count = 0;
    // False means the world could not answer, not that there are no contacts, hence the fall to
    // geometry.
    if (buildContactInfoTable(a_machine, a_myPhysics, other, a_out, a_onlyBody, a_myRecords,
                              a_skipOtherSensors, &count))
        return count;
    return geometricContacts(a_machine, a_myPhysics, other, a_out, a_onlyBody, a_myRecords,
                             a_skipOtherSensors);
}

bool isEntityCollidingWith(gmMachine* a_machine, gmTableObject* a_myPhysics, gmTableObject* a_otherEntity) {
    gmTableObject* behaviour = behaviourOrSelf(a_machine, a_otherEntity);
    if (!a_myPhysics || !behaviour) return false;
    // Checked before any contact source is asked, so even a matching snapshot does not make a
    // disabled entity without an outline count.
    if (!countsWhenDisabled(a_machine, behaviour)) return false;
    return filterEntityContacts(a_machine, a_myPhysics, behaviour, nullptr, nullptr, nullptr, false) > 0;
}

// Works from the cheapest evidence to the dearest: the separating pair, the snapshot's pair, the
// engine's records, then a geometric scan of entities and the wall.
bool isEntityColliding(gmMachine* a_machine, gmTableObject* a_myPhysics) {
    if (!a_myPhysics) return false;
    if (separatingPartner(a_machine, a_myPhysics)) return true;
    gmTableObject* snapshot = global(a_machine, "__qb_contactSnapshot").getTableObject();
    if (snapshot && tableMember(a_machine, snapshot, "physics") == a_myPhysics) {
        gmTableObject* other = tableMember(a_machine, snapshot, "other");
        if (other && isEntityCollidingWith(a_machine, a_myPhysics, other)) return true;
    }
    {
        // The scratch table is held by nothing but this call, so the collector must stay off while
        // it is filled.
        gmCollectionGuard hold(a_machine);
        int count = 0;
        // A true return settles the question even with a count of 0; the scan below is only for
        // when the engine records cannot answer.
        if (collidingEntities(a_machine, a_myPhysics, a_machine->allocTableObject(), &count))
            return count != 0;
    }
    std::vector<ShapeRecord> mine;
    collectPhysicsDataShapes(a_machine, a_myPhysics, mine, nullptr, false);
    if (mine.empty()) return false;
    // Passes my collected records along so that each candidate reuses them.
    auto touches = [&](gmTableObject* entry) {
        gmTableObject* behaviour = behaviourOrSelf(a_machine, entry);
        return filterEntityContacts(a_machine, a_myPhysics, behaviour, nullptr, nullptr, &mine, false) > 0;
    };
    if (gmTableObject* all = allEntitiesTable(a_machine)) {
        PhysicsHost* host = PhysicsHost::of(a_machine);
        std::vector<std::int32_t> indices;
        CacheRect rect;
        const bool box = boxOfRecords(mine, &rect);
        // Without a host, a finite box or an answering cache every index becomes a candidate; the
        // list is cleared first so that nothing from a failed query is tested twice.
        if (!host || !box || !host->cache().queryRect(a_machine, rect, indices)) {
            indices.clear();
            for (int i = 0; i < all->count(); ++i) indices.push_back(i);
        }
        std::sort(indices.begin(), indices.end());
        for (std::int32_t index : indices) {
            gmTableObject* entry = listTable(all, index);
            if (!entry) continue;
            if (!countsWhenDisabled(a_machine, behaviourOrSelf(a_machine, entry))) continue;
            if (touches(entry)) return true;
        }
    }
    // The wall is tried last and without the enabled-or-outline test that list entries must pass.
    if (gmTableObject* wall = wallEntityOf(a_machine)) return touches(wall);
    return false;
}

// Lists the touched behaviours from the bridge's contact records. True means the list is complete,
// even when empty; false means some part could not be accounted for and the caller must use
// geometry. a_out is written only just before success, so after false it is still as the caller
// passed it.
bool collidingEntities(gmMachine* a_machine, gmTableObject* a_myPhysics, gmTableObject* a_out, int* a_count) {
    *a_count = 0;
    Box2DWorldBridge* bridge = currentBridge(a_machine);
    gmTableObject* bodies = tableMember(a_machine, a_myPhysics, "bodies");
    if (!bridge || !bodies) return false;
    std::unordered_set<std::uint64_t> mine;
    const int bodyCount = bodies->count();
    for (int i = 0; i < bodyCount; ++i) {
        gmTableObject* body = listTable(bodies, i);
        // Retired bodies are skipped, but any other body without a valid identity or engine body
        // makes the records incomplete for me, so the whole query declines.
        if (!body || flag(a_machine, body, "_hostRetired", false)) continue;
        int identity = 0;
        if (!isIntMember(a_machine, body, "_hostBox2DIdentity", &identity) || identity < 1) return false;
        if (!bridge->engineBody(static_cast<std::uint64_t>(identity))) return false;
        mine.insert(static_cast<std::uint64_t>(identity));
    }
    // Having no usable body is reported as unable to answer, not as touching nothing.
    if (mine.empty()) return false;
    const ContactPointers* pointers = contactPointersOf(a_machine);
    b2Contact* beginning = pointers ? pointers->currentBeginContact : nullptr;
    // The other side's body identities that still need an entity to claim them. Each step strikes
    // out the bodies it finds; one left at the end means an unexplained contact.
    std::unordered_set<std::uint64_t> pending;
    std::vector<std::uint64_t> ownerOrder;
    std::unordered_set<std::uint64_t> owners;
    bridge->contactRecords.forEach([&](const EngineContactRecord& record) {
        const bool aMine = mine.count(record.a.bodyIdentity) != 0,
                   bMine = mine.count(record.b.bodyIdentity) != 0;
        const FixtureOwner* other = nullptr;
        // Records between two of my own bodies match neither case and are ignored. The contact now
        // beginning counts when my body is on its a side but not on its b side, so during that
        // handler only one of the two owners sees it.
        if (aMine && !bMine) other = &record.b;
        if (bMine && !aMine && record.contact != beginning) other = &record.a;
        if (!other) return;
        pending.insert(other->bodyIdentity);
        if (owners.insert(other->ownerIdentity).second) ownerOrder.push_back(other->ownerIdentity);
    });
    // No record leads to another owner's body, so the complete answer is an empty list.
    if (pending.empty()) return true;

    gmCollectionGuard hold(a_machine);
    std::vector<gmTableObject*> found;
    std::unordered_set<gmTableObject*> seen;
    bool declined = false;
    auto step = [&](gmTableObject* entity) {
        if (declined || !entity) return;
        gmTableObject* behaviour = behaviourOrSelf(a_machine, entity);
        // Entities are told apart by behaviour, so one met both in the list and as the wall is
        // handled once.
        if (!seen.insert(behaviour).second) return;
        gmTableObject* theirBodies =
            tableMember(a_machine, tableMember(a_machine, behaviour, "PhysicsData"), "bodies");
        if (!theirBodies || theirBodies->count() < 1) return;
        bool removed = false;
        const int count = theirBodies->count();
        for (int i = 0; i < count; ++i) {
            int identity = 0;
            // The erase has to stand before `|| removed`: with bodies 7 and 9 both pending, the
            // other order would stop after 7 and leave 9 unclaimed, making the query decline.
            if (isIntMember(a_machine, listTable(theirBodies, i), "_hostBox2DIdentity", &identity) &&
                identity > 0)
                removed = pending.erase(static_cast<std::uint64_t>(identity)) != 0 || removed;
        }
        if (!removed) return;
        int contacts = 0;
        // A record only shows that bodies met; this applies the full contact rules. If they leave
        // 0 contacts, the entity is not listed but its bodies remain claimed.
        if (!buildContactInfoTable(a_machine, a_myPhysics, behaviour, nullptr, nullptr, nullptr, false,
                                   &contacts)) {
            // One pair the world cannot answer spoils the complete list, so the remaining steps do
            // nothing and the caller gets false.
            declined = true;
            return;
        }
        // Disabled and deleted entities have already claimed their bodies above; they are merely
        // kept out of the result.
        if (contacts > 0 && enabled(a_machine, behaviour) && !entityDeleted(a_machine, behaviour))
            found.push_back(behaviour);
    };

    gmTableObject* wall = wallEntityOf(a_machine);
    if (gmTableObject* all = allEntitiesTable(a_machine)) {
        PhysicsHost* host = PhysicsHost::of(a_machine);
        // The fast path visits only the owners named by contact records instead of every entity.
        // It needs a cache that is current for this list and the owner table; any owner it cannot
        // place sends the query to the full scan.
        bool fast = false;
        std::vector<std::pair<std::int32_t, gmTableObject*>> ordered;
        if (host) {
            PhysicsEntityCache& cache = host->cache();
            // Pending removals go first, so that the currency check and the indices read below
            // take them into account.
            cache.applyPendingRemovals();
            gmTableObject* byOwner = global(a_machine, "__qb_box2dEntities").getTableObject();
            fast = cache.isCurrentFor(all) && byOwner;
            gmTableObject* wallBehaviour = wall ? behaviourOrSelf(a_machine, wall) : nullptr;
            for (std::uint64_t identity : ownerOrder) {
                if (!fast) break;
                // Script tables are indexed by a signed 32-bit int, so an identity above
                // 2147483647 cannot be looked up and ends the fast path.
                gmTableObject* entity = identity > 0 && identity <= 2147483647ull
                                            ? listTable(byOwner, static_cast<int>(identity))
                                            : nullptr;
                if (!entity) {
                    fast = false;
                    break;
                }
                const std::int32_t index = cache.indexOf(entity);
                if (index >= 0) {
                    // The list index is kept with the entity because the records' order is not the
                    // entity list's order.
                    ordered.emplace_back(index, entity);
                } else if (behaviourOrSelf(a_machine, entity) != wallBehaviour) {
                    // The wall may be missing from the list, as it gets its own step below; any
                    // other owner without an index makes this path unreliable.
                    fast = false;
                }
            }
        }
        if (fast) {
            // Sorting by index gives scripts the same order as the full scan would.
            std::sort(ordered.begin(), ordered.end());
            for (const auto& [index, entity] : ordered) step(entity);
        } else {
            const int count = all->count();
            for (int i = 0; i < count; ++i) step(listTable(all, i));
        }
    }
    step(wall);
    // A contact body that no entity claimed would mean a missing partner, so the list is withheld.
    if (declined || !pending.empty()) return false;
    for (gmTableObject* behaviour : found)
        a_out->set(a_machine, gmVariable::makeInt((*a_count)++), gmVariable(behaviour));
    return true;
}

// The fallback list when the engine records decline. Besides the usual pair test it tries a circle
// round my main body against each outline. It puts the list entries themselves into a_out, where
// collidingEntities puts behaviours.
int collidingEntitiesByGeometry(gmMachine* a_machine, gmTableObject* a_myPhysics, gmTableObject* a_out) {
    if (!a_myPhysics) return 0;
    gmTableObject* owner = tableMember(a_machine, a_myPhysics, "_hostOwner");
    gmTableObject* mainBody = owner ? tableMember(a_machine, owner, "mainpb") : nullptr;
    // The owner's mainpb is preferred; the physics data's own body serves when there is no owner
    // or no mainpb.
    if (!mainBody) mainBody = tableMember(a_machine, a_myPhysics, "body");
    if (!mainBody) return 0;
    float cx, cy, radius;
    bodyCircle(a_machine, mainBody, &cx, &cy, &radius, false);
    // A main body with almost no extent is given a radius of 0.35 so that the circle test still
    // has something to meet.
    if (radius < 0.05f) radius = 0.35f;
    gmTableObject* all = allEntitiesTable(a_machine);
    if (!a_out || !all) return 0;
    std::vector<ShapeRecord> mine;
    collectPhysicsDataShapes(a_machine, a_myPhysics, mine, nullptr, false);
    ShapeBounds bounds = boundsOfShapes({}, mine);
    // The search box covers both my shapes and the circle, plus a margin of 0.1. With shapes
    // starting at 1.8, cx 2 and radius 0.35, the left edge is min(1.8, 1.65) - 0.1 = 1.55.
    bounds.minX = std::min(bounds.minX, cx - radius) - 0.1f;
    bounds.minY = std::min(bounds.minY, cy - radius) - 0.1f;
    bounds.maxX = std::max(bounds.maxX, cx + radius) + 0.1f;
    bounds.maxY = std::max(bounds.maxY, cy + radius) + 0.1f;
    std::vector<std::int32_t> indices;
    PhysicsHost* host = PhysicsHost::of(a_machine);
    // While a snapshot is published its pair is answered from stored contacts, wherever the entity
    // now stands, so a box query could miss it; every entity is scanned instead.
    const bool handlerRunning = global(a_machine, "__qb_contactSnapshot").isTable();
    if (handlerRunning || !host ||
        !host->cache().queryRect(a_machine, {bounds.minX, bounds.minY, bounds.maxX, bounds.maxY}, indices)) {
        indices.clear();
        for (int i = 0; i < all->count(); ++i) indices.push_back(i);
    }
    // Results are appended as candidates are met, so ascending indices keep the output in entity
    // list order.
    std::sort(indices.begin(), indices.end());
    int count = 0;
    std::vector<gmTableObject*> listed;
    for (std::int32_t index : indices) {
        gmTableObject* entry = listTable(all, index);
        if (!entry || tableMember(a_machine, entry, "PhysicsData") == a_myPhysics) continue;
        const EntityOutline& outline = cachedEntityOutline(a_machine, entry);
        const bool hasOutline = outline.valid != 0;
        // The points are copied because the pair test can ask the outline cache again through
        // geometricContacts, and the circle test after it must not depend on the earlier
        // reference.
        std::vector<ShapePoint> outlinePoints;
        if (hasOutline) outlinePoints = outline.points;
        if (!hasOutline && !enabled(a_machine, entry)) continue;
        bool touching =
            filterEntityContacts(a_machine, a_myPhysics, entry, nullptr, nullptr, &mine, false) > 0;
        // The circle against the outline is a second chance when no shape pair touches; it
        // compares geometry only and reads no filter bits.
        if (!touching && hasOutline)
            touching = circlePolygonContact(cx, cy, radius, outlinePoints).touching != 0;
        if (!touching) continue;
        a_out->set(a_machine, gmVariable::makeInt(count++), gmVariable(entry));
        listed.push_back(entry);
    }
    if (gmTableObject* wall = wallEntityOf(a_machine)) {
        gmTableObject* wallBehaviour = behaviorOf(a_machine, wall);
        // The wall may already have been listed as an ordinary entity, under another table of the
        // same behaviour, so the comparison is made between behaviours.
        const bool already = std::any_of(listed.begin(), listed.end(), [&](gmTableObject* entry) {
            return behaviorOf(a_machine, entry) == wallBehaviour;
        });
        if (!already &&
            filterEntityContacts(a_machine, a_myPhysics, wall, nullptr, nullptr, &mine, false) > 0)
            a_out->set(a_machine, gmVariable::makeInt(count++), gmVariable(wall));
    }
    return count;
}

// With no argument asks whether self touches anything, with a table whether it touches that
// entity. More than one argument, or one that is not a table, raises a script exception.
int physicsDataIsCollidingNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* self = thisTable(a_thread);
    const int params = a_thread->getNumParams();
    if (params > 1 || (params == 1 && !a_thread->paramVar(0).isTable())) return GM_EXCEPTION;
    bool result = false;
    if (params == 0) {
        result = isEntityColliding(machine, self);
    } else {
        gmTableObject* other = behaviorOf(machine, a_thread->paramVar(0).getTableObject());
        const SeparationContext* context = nullptr;
        gmTableObject* b = behaviorOf(machine, other);
        // The separating pair is answered from its context, not from the world. The A side hears
        // yes during the first call and a firm no once firstCall is 0; the B side below hears yes
        // throughout.
        if (contextSet(machine, &context) && self && self == context->physicsA && b == context->ownerB) {
            result = context->firstCall != 0;
        } else if (contextSet(machine, &context) && self && self == context->physicsB &&
                   b == context->ownerA) {
            result = true;
        } else {
            result = isEntityCollidingWith(machine, self, other);
        }
    }
    a_thread->pushInt(result ? 1 : 0);
    return GM_OK;
}

// Returns an iterator over the touched entities; without a this table, or with nothing touched, it
// is an empty iterator and not an error.
int physicsDataGetCollidingEntitiesNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* self = thisTable(a_thread);
    if (!self) {
        pushEmptyHostIterator(a_thread);
        return GM_OK;
    }
    // The list is reachable only from this function until the iterator takes it, so the collector
    // is held off for the whole build.
    gmCollectionGuard hold(machine);
    gmTableObject* list = machine->allocTableObject();
    int count = 0;
    if (!collidingEntities(machine, self, list, &count))
        count = collidingEntitiesByGeometry(machine, self, list);
    // A partner whose separate handler is running is added if the list lacks it, so the loop
    // agrees with isColliding-style questions asked in the same handler. With two entities listed
    // it goes to index 2.
    if (gmTableObject* partner = separatingPartner(machine, self)) {
        bool held = false;
        for (int i = 0; i < count && !held; ++i) held = listTable(list, i) == partner;
        if (!held) list->set(machine, gmVariable::makeInt(count++), gmVariable(partner));
    }
    if (count == 0) {
        pushEmptyHostIterator(a_thread);
        return GM_OK;
    }
    a_thread->pushTable(newHostIterator(machine, list));
    return GM_OK;
}
