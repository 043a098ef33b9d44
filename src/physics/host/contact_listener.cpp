/*
 * Turns the engine world's contacts into script handler calls and into the contact tables that
 * scripts read. A beginning contact gets a record in the bridge and is counted in the pair of its
 * two owners; an ending one is taken out of both before the inner listener hears of it, so a pair
 * has separated once its last contact is gone. The listener calls the pre-solve and separate
 * handlers as contacts begin and end, while dispatchTouchPairs walks the pairs still held. The
 * contact behind a handler call is published through pointers that are restored afterwards, and
 * buildContactInfoTable reads them to decide what each side may see. The shape-id pair tables and
 * the filter rule work on script tables alone.
 */
#include "physics/host/contact_listener.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <tuple>

#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "physics/engine/body.h"
#include "physics/engine/collision.h"
#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/host/contact_queries.h"
#include "physics/host/entity_words.h"
#include "physics/host/owner_maps.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/shape_geometry.h"
#include "physics/host/world_sync.h"
#include "script/machine.h"
#include "script/table.h"
#include "services/entity_service.h"

using namespace physhost;

namespace {

// Puts the smaller id first, so (7, 3) and (3, 7) both give (3, 7) and a pair is found whichever
// fixture the engine calls A.
std::pair<std::uint64_t, std::uint64_t> pairKey(std::uint64_t a_first, std::uint64_t a_second) {
    return {std::min(a_first, a_second), std::max(a_first, a_second)};
}

// Sets a slot for the length of a scope and puts the former value back on every way out, early
// returns included. Nested uses unwind in order, so a contact event raised inside a handler does
// not lose the outer event's pointer. The slot must outlive the guard, which keeps a reference to
// it.
template <typename T>
class RestoreOnExit {
public:
    RestoreOnExit(T& slot, T value) : m_slot(slot), m_saved(slot) { m_slot = value; }
    ~RestoreOnExit() { m_slot = m_saved; }
    // A copy would write the saved value back a second time, at a moment when the slot may already
    // hold something newer.
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

private:
    T& m_slot;
    T m_saved;
};

// Without an entity service nothing counts as deleted.
bool entityDeleted(gmMachine* a_machine, gmTableObject* a_table) {
    EntityService* entities = entityServiceOf(a_machine);
    return entities && entities->isEntityDeleted(a_machine, a_table);
}

// Gives -1 for a missing shape or an id that is not an int; callers take a negative id to mean
// that the shape cannot be entered in a pair table.
int shapeIdOf(gmTableObject* a_shape, const gmVariable& a_key) {
    const gmVariable value = a_shape ? a_shape->get(a_key) : gmVariable();
    return value.isInt() ? value.getInt() : -1;
}

// idPairSubtable with the global's name interned.
gmTableObject* idPairSubtable(gmMachine* a_machine, const gmVariable& a_globalKey, int a_id, bool a_create) {
    // Without a_create a lookup leaves the globals untouched and gives null at the first level
    // that is missing. With it both levels are made, and a global that holds something other than
    // a table is replaced.
    gmTableObject* globals = a_machine->getGlobals();
    if (!globals) return nullptr;
    gmTableObject* table = globals->get(a_globalKey).getTableObject();
    if (!table) {
        if (!a_create) return nullptr;
        table = a_machine->allocTableObject();
        globals->set(a_machine, a_globalKey, gmVariable(table));
    }
    if (gmTableObject* row = table->get(a_id).getTableObject()) return row;
    if (!a_create) return nullptr;
    gmTableObject* row = a_machine->allocTableObject();
    table->set(a_machine, gmVariable::makeInt(a_id), gmVariable(row));
    return row;
}

// Group of a pair: the shape's when there is a shape, else the body's; ints only.
int groupOf(gmMachine* a_machine, gmTableObject* a_body, gmTableObject* a_shape) {
    // A shape without an int group gives 0 even when its body has one. This differs from
    // readFilterBits, which does fall back to the body.
    gmTableObject* source = a_shape ? a_shape : a_body;
    const gmVariable value = member(a_machine, source, "collisionGroup");
    return value.isInt() ? value.getInt() : 0;
}

// The upper 32 bits tell whether the lower 32 hold a shape id: 0x100000005 has 1 above and 5
// below, so it names shape 5.
bool fixtureIdHasShape(std::uint64_t a_fixtureId) {
    return (a_fixtureId >> 32) == 1;
}

int shapeIdOfFixture(std::uint64_t a_fixtureId) {
    return static_cast<int>(static_cast<std::uint32_t>(a_fixtureId & 0xFFFFFFFFu));
}

// A slot counts only when the record in it points back at this contact, so a slot number that is
// unset or now belongs to another contact gives null.
const EngineContactRecord* recordOf(const Box2DWorldBridge& a_bridge, const b2Contact* a_contact) {
    const EngineContactRecord* record = a_bridge.contactRecords.find(a_contact->hostSlot);
    return record && record->contact == a_contact ? record : nullptr;
}

}  // namespace

// ---- The bridge's bookkeeping.

const FixtureOwner* Box2DWorldBridge::findFixtureOwner(b2Fixture* a_fixture) const {
    return fixtureOwners.find(a_fixture->hostSlot);
}

// Ignores a contact when either fixture is unknown to the bridge. When an owner identity is 0, or
// both are the same, the contact gets a record but no touch pair, so it can be listed yet never
// causes collide, touch or separate calls.
void noteBridgeContactBegin(Box2DWorldBridge& a_bridge, b2Contact* a_contact) {
    const FixtureOwner* a = a_bridge.findFixtureOwner(a_contact->fixtureA);
    const FixtureOwner* b = a_bridge.findFixtureOwner(a_contact->fixtureB);
    if (!a || !b) return;
    // Holds copies of both owners, so the record does not depend on their entries staying in
    // fixtureOwners.
    const EngineContactRecord record{*a, *b, a_bridge.nextContactSerial++, a_contact};
    if (recordOf(a_bridge, a_contact)) return;
    a_contact->hostSlot = a_bridge.contactRecords.add(record);
    if (a->ownerIdentity == 0 || b->ownerIdentity == 0 || a->ownerIdentity == b->ownerIdentity) return;
    // Two entities may touch through several contacts: three of them make one pair with
    // contactCount 3, whose firstStep and firstSerial remain those of the contact that opened it.
    auto [pair, fresh] = a_bridge.touchPairs.try_emplace(pairKey(a->ownerIdentity, b->ownerIdentity));
    if (fresh) {
        pair->second.firstStep = a_bridge.stepCounter;
        pair->second.firstSerial = record.serial;
        pair->second.contactCount = 0;
    }
    ++pair->second.contactCount;
}

// Undoes noteBridgeContactBegin and then tells the inner listener. The order matters: the
// listener's EndContact looks in touchPairs to learn whether other contacts still join the two
// owners, so the count must be lowered first.
void endBridgeContact(Box2DWorldBridge& a_bridge, b2Contact* a_contact, b2ContactListener* a_inner) {
    EngineContactRecord copy;
    const EngineContactRecord* ending = nullptr;
    if (const EngineContactRecord* found = recordOf(a_bridge, a_contact)) {
        // Copied out because the slot is removed below, while the inner listener still needs the
        // record afterwards.
        copy = *found;
        ending = &copy;
        const std::uint64_t first = copy.a.ownerIdentity, second = copy.b.ownerIdentity;
        if (first != 0 && second != 0 && first != second) {
            if (TouchPairs::Entry* pair = a_bridge.touchPairs.find(pairKey(first, second))) {
                // A count of 1 means this was the last contact and the pair goes. From a count of
                // 3 the pair stays with 2, and no separation is reported.
                if (pair->second.contactCount <= 1)
                    a_bridge.touchPairs.erase(pair);
                else
                    --pair->second.contactCount;
            }
        }
        a_bridge.contactRecords.remove(a_contact->hostSlot);
        a_contact->hostSlot = 0;
    }
    // Null is published when the contact had no record, which hides any outer ending contact and
    // makes the listener's EndContact return without telling anyone.
    RestoreOnExit<const EngineContactRecord*> publish(a_bridge.endingContact, ending);
    if (a_inner) a_inner->EndContact(a_contact);
}

// ---- Handlers.

void suspendCollectorForHandler(HostContactEvents& a_events) {
    // The machine's setting is saved by the first handler only; saving it again would store the
    // false set below and lose the real value. Collection is not turned back on here:
    // savedCollectorFlag holds what has to be restored.
    a_events.callbacksRan = 1;
    if (a_events.collectorSuspended) return;
    a_events.collectorSuspended = 1;
    a_events.savedCollectorFlag = a_events.machine->isCollectionAllowed() ? 1 : 0;
    a_events.machine->setCollectionAllowed(false);
}

// Scripts are given the table's Entity member when it has one, else the table itself.
gmVariable handlerArgument(gmMachine* a_machine, gmTableObject* a_table) {
    if (gmTableObject* entity = tableMember(a_machine, a_table, "Entity")) return gmVariable(entity);
    return a_table ? gmVariable(a_table) : gmVariable();
}

// Makes the name's string object on each call, so code that walks many pairs uses the overload
// taking a ready key.
void callEntityHandler(HostContactEvents& a_events, gmTableObject* a_receiver, gmTableObject* a_other,
                       const char* a_name) {
    if (!a_receiver || !a_other) return;
    callEntityHandler(a_events, a_receiver, a_other, a_name,
                      gmVariable(a_events.machine->allocStringObject(a_name)));
}

// Returns true once the handler has been called, even if it failed, because dispatchTouchPairs
// needs to know that a script ran and may have changed the pairs. Errors are printed and do not
// stop the caller. a_name and a_key must stand for the same handler: the key is used for the test,
// the name for the call.
bool callEntityHandler(HostContactEvents& a_events, gmTableObject* a_receiver, gmTableObject* a_other,
                       const char* a_name, const gmVariable& a_key) {
    gmMachine* machine = a_events.machine;
    if (!a_receiver || !a_other) return false;
    // The cheapest test first: most owners hold no handler at all.
    if (!a_receiver->get(a_key).getFunctionObject()) return false;
    if (number(machine, a_receiver, "_hostEnabled", 1.0f) == 0.0f) return false;
    // Tested at each call, since a handler that ran a moment ago may have deleted this receiver.
    if (entityDeleted(machine, a_receiver)) return false;
    suspendCollectorForHandler(a_events);
    const gmVariable argument = handlerArgument(machine, a_other);
    const int status = callScriptMethod(machine, gmVariable(a_receiver), a_name, &argument, 1);
    if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(machine);
    return true;
}

// Publishes a value as the global snapshot and keeps the former one for the destructor. Once
// replaced, the former table may have no reference left in the machine, so it is registered as
// host-owned meanwhile. A table already registered is left alone, so the destructor does not take
// away a registration made elsewhere.
SwapContactSnapshot::SwapContactSnapshot(gmMachine* a_machine, const gmVariable& a_value)
    : m_machine(a_machine) {
    m_saved = global(a_machine, "__qb_contactSnapshot");
    if (gmTableObject* table = m_saved.getTableObject()) {
        if (!a_machine->isHostOwnedObject(table)) {
            a_machine->addHostOwnedObject(table);
            m_pinned = true;
        }
    }
    setGlobal(a_machine, "__qb_contactSnapshot", a_value);
}

// The global is set back before the registration is removed, so the saved table is held by one or
// the other throughout.
SwapContactSnapshot::~SwapContactSnapshot() {
    setGlobal(m_machine, "__qb_contactSnapshot", m_saved);
    if (m_pinned) m_machine->removeHostOwnedObject(m_saved.getTableObject());
}

// Marks the shape pair as pre-solved, then calls a_myOwner's pre-solve handler with a snapshot of
// its contacts published. The mark is made even when there is no handler. The result is true only
// when the handler was called, which tells BeginContact whether the mark must be made again.
bool recordEntityContact(HostContactEvents& a_events, gmTableObject* a_myOwner, gmTableObject* a_otherOwner,
                         gmTableObject* a_myShape, gmTableObject* a_otherShape, const ContactRecordKeys& a_keys,
                         bool a_markPair) {
    gmMachine* machine = a_events.machine;
    if (a_markPair) {
        const int myId = shapeIdOf(a_myShape, a_keys.shapeId), otherId = shapeIdOf(a_otherShape, a_keys.shapeId);
        if (myId >= 0 && otherId >= 0) {
            // The smaller id picks the row and the larger the key: shapes 9 and 4 are marked in
            // row 4 under key 9, whichever owner is being told.
            gmTableObject* row = idPairSubtable(machine, a_keys.preSolved, std::min(myId, otherId), true);
            if (row) row->set(machine, gmVariable::makeInt(std::max(myId, otherId)), gmVariable::makeInt(1));
        }
    }
    if (!a_myOwner || !a_otherOwner) return false;
    if (!a_myOwner->get(a_keys.preSolve).getFunctionObject()) return false;
    if (number(machine, a_myOwner, "_hostEnabled", 1.0f) == 0.0f || entityDeleted(machine, a_myOwner))
        return false;
    // Comes before the allocations below and not just before the call, because the new tables are
    // at first held only by local pointers.
    suspendCollectorForHandler(a_events);
    gmTableObject* physics = tableMember(machine, a_myOwner, "PhysicsData");
    if (!physics) return false;
    gmTableObject* snapshot = machine->allocTableObject();
    // Appends: with two snapshots in the list the next goes to index 2. The list also keeps the
    // snapshot referenced after the global has moved on.
    a_events.snapshots->set(machine, gmVariable::makeInt(a_events.snapshots->count()), gmVariable(snapshot));
    setTable(machine, snapshot, "physics", physics);
    setTable(machine, snapshot, "other", a_otherOwner);
    gmTableObject* contacts = machine->allocTableObject();
    setTable(machine, snapshot, "contacts", contacts);
    {
        // Takes down the snapshot of any enclosing handler while the contacts are gathered, so the
        // gathering does not see it; the scope ends before the new one is published.
        SwapContactSnapshot none(machine, gmVariable());
        filterEntityContacts(machine, physics, a_otherOwner, contacts, nullptr, nullptr, false);
    }
    SwapContactSnapshot published(machine, gmVariable(snapshot));
    const gmVariable argument = handlerArgument(machine, a_otherOwner);
    const int status =
        callScriptMethod(machine, gmVariable(a_myOwner), "onEntityCollidePreSolve", &argument, 1);
    if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(machine);
    return true;
}

// ---- The step's listener.

gmTableObject* Box2DHostContactListener::ownerForIdentity(std::uint64_t a_identity) const {
    // An identity of 0 means no owner, and anything above 2147483647 would not fit the signed
    // 32-bit key used below.
    if (!m_owners || a_identity == 0 || a_identity > 2147483647ull) return nullptr;
    if (m_maps) return m_maps->keptOwner(m_owners, static_cast<std::int32_t>(a_identity));
    return m_owners->get(static_cast<int>(a_identity)).getTableObject();
}

void Box2DHostContactListener::BeginContact(b2Contact* a_contact) {
    auto* shapeA = static_cast<gmTableObject*>(a_contact->fixtureA->userData);
    auto* shapeB = static_cast<gmTableObject*>(a_contact->fixtureB->userData);
    auto* ownerA = static_cast<gmTableObject*>(a_contact->fixtureA->body->userData);
    auto* ownerB = static_cast<gmTableObject*>(a_contact->fixtureB->body->userData);
    // Contacts between two shapes of one owner are left out, as are those where a fixture or body
    // carries no script table.
    if (!shapeA || !shapeB || !ownerA || !ownerB || ownerA == ownerB) return;
    // A null preSolve key stands for all three being unset, so they must be filled together.
    // Permanent strings let the listener keep them for later contacts.
    if (m_recordKeys.preSolve.isNull()) {
        m_recordKeys.preSolve = gmVariable(m_machine->allocPermanentString("onEntityCollidePreSolve"));
        m_recordKeys.shapeId = gmVariable(m_machine->allocPermanentString("_hostShapeID"));
        m_recordKeys.preSolved = gmVariable(m_machine->allocPermanentString("__qb_preSolvedContacts"));
    }
    bool ran = false;
    {
        // While A's handler runs, buildContactInfoTable leaves this contact out when asked from
        // B's side. The guard ends before the second call, so B's turn is not subject to that.
        RestoreOnExit<b2Contact*> begin(m_pointers.currentBeginContact, a_contact);
        ran = recordEntityContact(m_events, ownerA, ownerB, shapeA, shapeB, m_recordKeys, true);
    }
    // Both directions mark the same pair: again only when a script may have cleared it meanwhile.
    recordEntityContact(m_events, ownerB, ownerA, shapeB, shapeA, m_recordKeys, ran);
}

void Box2DHostContactListener::EndContact(b2Contact* a_contact) {
    const FixtureOwner* a = m_bridge.findFixtureOwner(a_contact->fixtureA);
    const FixtureOwner* b = m_bridge.findFixtureOwner(a_contact->fixtureB);
    if (!a || !b || a->ownerIdentity == 0 || b->ownerIdentity == 0 || a->ownerIdentity == b->ownerIdentity)
        return;
    // endBridgeContact has already lowered the count, so a pair found here is still joined by
    // another contact and has not separated.
    if (m_bridge.touchPairs.count(pairKey(a->ownerIdentity, b->ownerIdentity))) return;
    gmTableObject* ownerA = ownerForIdentity(a->ownerIdentity);
    gmTableObject* ownerB = ownerForIdentity(b->ownerIdentity);
    if (!ownerA || !ownerB || !m_bridge.endingContact) return;
    // Most owners hold no handler: then neither is told, and nothing need be gathered for them.
    if (m_separateKey.isNull())
        m_separateKey = gmVariable(m_machine->allocPermanentString("onEntitySeparate"));
    if (!ownerA->get(m_separateKey).getFunctionObject() && !ownerB->get(m_separateKey).getFunctionObject())
        return;
    SeparationContext context;
    context.machine = m_machine;
    context.ownerA = ownerA;
    context.ownerB = ownerB;
    context.physicsA = tableMember(m_machine, ownerA, "PhysicsData");
    context.physicsB = tableMember(m_machine, ownerB, "PhysicsData");
    context.contact = a_contact;
    // Held by value, so the context stays right if a handler ends another contact and
    // endingContact points elsewhere meanwhile.
    context.ending = *m_bridge.endingContact;
    context.firstCall = 1;
    RestoreOnExit<SeparationContext*> publish(m_pointers.currentSeparation, &context);
    callEntityHandler(m_events, ownerA, ownerB, "onEntitySeparate", m_separateKey);
    // buildContactInfoTable adds the ending contact only while this is 1, and only when asked for
    // B's contacts with A. A's handler can therefore still find it from B's side; by the time B's
    // handler runs it is gone.
    context.firstCall = 0;
    callEntityHandler(m_events, ownerB, ownerA, "onEntitySeparate", m_separateKey);
}

// Tells both owners of each touching pair, the one with the smaller identity first. A pair whose
// firstStep equals the step counter is new and gets onEntityCollide, an older one onEntityTouch:
// at step 12, a pair from step 12 collides and one from step 11 touches.
void Box2DHostContactListener::dispatchTouchPairs() {
    using Entry = TouchPairs::Entry;
    // Both names interned once for every pair, for the machine's life.
    gmMachine* machine = m_events.machine;
    const gmVariable collideKey(machine->allocPermanentString("onEntityCollide"));
    const gmVariable touchKey(machine->allocPermanentString("onEntityTouch"));
    auto keyOf = [&](const Entry& entry) -> const gmVariable& {
        return entry.second.firstStep == m_bridge.stepCounter ? collideKey : touchKey;
    };
    // The pairs touching now, walked where they are kept: handlers may begin and end pairs
    // meanwhile, which neither moves them nor adds any to this walk.
    TouchPairs& pairs = m_bridge.touchPairs;
    TouchPairs::Walk walk(pairs);
    const std::vector<Entry>& kept = pairs.entries();
    // Separates entries that had ended before this walk, which are skipped, from those ended by a
    // handler during it. The latter still pass the touching test and are settled by key further
    // down.
    const std::uint64_t endsBefore = pairs.ends();
    const size_t count = kept.size();
    auto touching = [&](const Entry& entry) { return entry.live || entry.endedAt > endsBefore; };
    // Only a handler's script can end a pair or change its owners: until one runs, every pair of
    // the walk is still there, with the owners looked up when it was a few pairs ahead.
    bool handled = false;
    constexpr size_t kAhead = 8;
    struct Owners {
        gmTableObject* a = nullptr;
        gmTableObject* b = nullptr;
    };
    // A ring of nine places, so pair i and the eight after it never share one. At i = 3 the lookup
    // for pair 11 goes to place 2, which pair 2 no longer needs, while pair 3 is still read from
    // place 3.
    std::array<Owners, kAhead + 1> owners{};
    auto lookUp = [&](size_t at) -> const Owners& {
        Owners& found = owners[at % owners.size()];
        found = {ownerForIdentity(kept[at].first.first), ownerForIdentity(kept[at].first.second)};
        return found;
    };
    // The main loop looks up only pair i + 8, so the owners of the first eight must be filled in
    // here.
    for (size_t k = 0; k < std::min(count, kAhead); ++k) {
        if (touching(kept[k])) lookUp(k);
    }
    for (size_t i = 0; i < count; ++i) {
        // Most owners hold no handler: the test waited on each owner's table in turn, so the
        // owners a few pairs ahead and the nodes the test reads are asked for early.
        if (i + kAhead < count && touching(kept[i + kAhead])) {
            const Owners& ahead = lookUp(i + kAhead);
            prefetchObject(ahead.a);
            prefetchObject(ahead.b);
        }
        // The second stage of the prefetch: the owner tables were asked for at eight pairs ahead,
        // and finding a key's node, done here at four ahead, needs the table itself.
        if (i + kAhead / 2 < count && touching(kept[i + kAhead / 2])) {
            const Owners& ahead = owners[(i + kAhead / 2) % owners.size()];
            const gmVariable& key = keyOf(kept[i + kAhead / 2]);
            if (ahead.a) ahead.a->prefetchKey(key);
            if (ahead.b) ahead.b->prefetchKey(key);
        }
        if (!touching(kept[i])) continue;
        // A copy: a pair beginning under a handler may move the entries in memory.
        const Entry entry = kept[i];
        // A handler may have ended this pair and contacts may have begun it again as another
        // entry, so the key decides whether the owners still touch, not the old entry.
        if (handled && !pairs.count(entry.first)) continue;
        gmTableObject* ownerA = handled ? ownerForIdentity(entry.first.first) : owners[i % owners.size()].a;
        gmTableObject* ownerB = handled ? ownerForIdentity(entry.first.second) : owners[i % owners.size()].b;
        if (!ownerA || !ownerB) continue;
        const bool fresh = entry.second.firstStep == m_bridge.stepCounter;
        const char* name = fresh ? "onEntityCollide" : "onEntityTouch";
        const gmVariable& key = keyOf(entry);

        // The call stands to the left of the || so that it is made even when handled is already
        // true; swapped round, the first handler to run would silence the later ones.
        handled = callEntityHandler(m_events, ownerA, ownerB, name, key) || handled;
        handled = callEntityHandler(m_events, ownerB, ownerA, name, key) || handled;
    }
}

// Destroys the world's bodies so that touching pairs get their separate handlers before the world
// is dropped. It leaves everything as it is when no pair touches, or while the world is locked,
// since the engine does not allow bodies to be destroyed during a step.
void separateAllBeforeDiscard(gmMachine* a_machine, HostContactEvents& a_events, Box2DWorldBridge& a_bridge,
                              ContactPointers& a_pointers) {
    if (a_bridge.touchPairs.empty() || a_bridge.world.isLocked()) return;
    gmTableObject* owners = global(a_machine, "__qb_box2dEntities").getTableObject();
    if (!owners) return;
    Box2DHostContactListener listener(a_machine, a_events, a_bridge, owners, a_pointers);
    RestoreOnExit<b2ContactListener*> inner(a_bridge.contactListener.inner, &listener);
    // Destroying each body ends its contacts through both listeners, pair by pair.
    std::vector<b2Body*> bodies;
    // The pointers are gathered first because handlers run inside destroyBody and may change the
    // map while it would be walked.
    for (auto& [identity, record] : a_bridge.bodies) bodies.push_back(record.body);
    for (b2Body* body : bodies) a_bridge.world.destroyBody(body);
    // These maps refer to bodies and fixtures that no longer exist, so they are emptied together
    // right after the loop.
    a_bridge.bodies.clear();
    ++a_bridge.recordErasures;
    a_bridge.fixtureOwners.clear();
    a_bridge.hostDataBodies.clear();
}

// ---- Contact-info tables from the engine world.

Box2DWorldBridge* currentBridge(gmMachine* a_machine) {
    // The bridge is given out only while the script's _hostBox2DIdentity equals its worldIdentity.
    // When the global is missing or names another world the result is null, and
    // buildContactInfoTable then reports that it cannot answer.
    PhysicsHost* host = PhysicsHost::of(a_machine);
    if (!host || !host->world().bridge) return nullptr;
    Box2DWorldBridge* bridge = host->world().bridge.get();
    int identity = 0;
    if (!isIntMember(a_machine, a_machine->getGlobals(), "_hostBox2DIdentity", &identity)) return nullptr;
    return identity == bridge->worldIdentity ? bridge : nullptr;
}

ContactPointers* contactPointersOf(gmMachine* a_machine) {
    PhysicsHost* host = PhysicsHost::of(a_machine);
    return host ? &host->world().contactPointers : nullptr;
}

// Maps each live body's engine identity to its script table, all or nothing: one body without a
// valid identity or engine body gives false, so no caller answers from part of an entity. a_out
// may be partly filled by then. Retired bodies are passed over, and having none left also gives
// false.
bool collectBodyIdentities(gmMachine* a_machine, Box2DWorldBridge& a_bridge, gmTableObject* a_physicsData,
                           std::unordered_map<std::uint64_t, gmTableObject*>& a_out) {
    gmTableObject* bodies = tableMember(a_machine, a_physicsData, "bodies");
    if (!bodies) return false;
    const int count = bodies->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* body = listTable(bodies, i);
        if (!body || flag(a_machine, body, "_hostRetired", false)) continue;
        int identity = 0;
        if (!isIntMember(a_machine, body, "_hostBox2DIdentity", &identity) || identity < 1) return false;
        if (!a_bridge.engineBody(static_cast<std::uint64_t>(identity))) return false;
        a_out[static_cast<std::uint64_t>(identity)] = body;
    }
    return !a_out.empty();
}

// The result tells whether the engine world can answer, not whether there is contact: false means
// the caller has no answer, true with *a_count at 0 means no contact. With a null a_out it is a
// plain test that stops at the first match with *a_count at 1. Otherwise a_out is filled from
// index 0 in a fixed order.
bool buildContactInfoTable(gmMachine* a_machine, gmTableObject* a_myPhysics, gmTableObject* a_otherOwner,
                           gmTableObject* a_out, gmTableObject* a_onlyBody,
                           const std::vector<ShapeRecord>* a_myRecords, bool a_skipOtherSensors,
                           int* a_count) {
    *a_count = 0;
    Box2DWorldBridge* bridge = currentBridge(a_machine);
    if (!bridge || !a_myPhysics) return false;
    gmTableObject* otherPhysics = tableMember(a_machine, a_otherOwner, "PhysicsData");
    if (!otherPhysics) return false;
    if (otherPhysics == a_myPhysics) return true;
    std::unordered_map<std::uint64_t, gmTableObject*> mine, theirs;
    if (!collectBodyIdentities(a_machine, *bridge, a_myPhysics, mine)) return false;
    if (!collectBodyIdentities(a_machine, *bridge, otherPhysics, theirs)) return false;
    const ContactPointers* pointers = contactPointersOf(a_machine);
    b2Contact* beginning = pointers ? pointers->currentBeginContact : nullptr;

    std::vector<std::pair<b2Contact*, const EngineContactRecord*>> candidates;
    candidates.reserve(bridge->contactRecords.size() + 1);
    bridge->contactRecords.forEach(
        [&](const EngineContactRecord& record) { candidates.emplace_back(record.contact, &record); });
    // The ending contact has already left contactRecords, so it is put back by hand, for the first
    // separate call and one direction only.
    if (pointers && pointers->currentSeparation) {
        const SeparationContext& separation = *pointers->currentSeparation;
        if (separation.machine == a_machine && separation.firstCall == 1 &&
            separation.physicsB == a_myPhysics && separation.ownerA == a_otherOwner)
            candidates.emplace_back(separation.contact, &separation.ending);
    }

    struct Kept {
        b2Contact* contact;
        gmTableObject* myBody;
        gmTableObject* otherBody;
        int myShape, otherShape;
        bool mineIsA;
        std::uint64_t serial;
    };
    std::vector<Kept> kept;
    for (const auto& [contact, record] : candidates) {
        // The engine's order of fixtures says nothing about who is asking, so mine may be on
        // either side; mineIsA keeps which, for picking the fixtures and turning the normal.
        const bool forward = mine.count(record->a.bodyIdentity) && theirs.count(record->b.bodyIdentity);
        const bool reverse = mine.count(record->b.bodyIdentity) && theirs.count(record->a.bodyIdentity);
        if (!forward && !reverse) continue;
        if (contact == beginning && reverse) continue;
        const bool mineIsA = forward;
        const FixtureOwner& myFixture = mineIsA ? record->a : record->b;
        const FixtureOwner& otherFixture = mineIsA ? record->b : record->a;
        // A fixture without a shape id cannot be matched to a script shape, so the whole answer is
        // given up instead of returning a list with a gap.
        if (!fixtureIdHasShape(myFixture.fixtureId) || !fixtureIdHasShape(otherFixture.fixtureId))
            return false;
        gmTableObject* myBody = mine[myFixture.bodyIdentity];
        gmTableObject* otherBody = theirs[otherFixture.bodyIdentity];
        const int myShapeId = shapeIdOfFixture(myFixture.fixtureId);
        const int otherShapeId = shapeIdOfFixture(otherFixture.fixtureId);
        // An engine contact may outlast its shape in the script's body; one whose shape is no
        // longer found there is left out.
        if (!findShapeById(a_machine, myBody, myShapeId) ||
            !findShapeById(a_machine, otherBody, otherShapeId))
            continue;
        if (!flag(a_machine, myBody, "collidable", true) || !flag(a_machine, otherBody, "collidable", true))
            continue;
        b2Fixture* myEngineFixture = mineIsA ? contact->fixtureA : contact->fixtureB;
        b2Fixture* otherEngineFixture = mineIsA ? contact->fixtureB : contact->fixtureA;
        // Asking for a single body also shuts out my own sensors, which are otherwise kept.
        if (a_onlyBody && (myBody != a_onlyBody || myEngineFixture->isSensor)) continue;
        if (a_skipOtherSensors && otherEngineFixture->isSensor) continue;
        if (a_myRecords) {
            const bool listed =
                std::any_of(a_myRecords->begin(), a_myRecords->end(),
                            [&](const ShapeRecord& r) { return r.body == myBody && r.shapeID == myShapeId; });
            if (!listed) continue;
        }
        kept.push_back({contact, myBody, otherBody, myShapeId, otherShapeId, mineIsA, record->serial});
    }
    // Sorting by the other shape's id and then by serial makes the list independent of the order
    // in which records are stored: shape 3 with serial 20 comes before shape 5 with serial 2, and
    // that before shape 5 with serial 9.
    std::sort(kept.begin(), kept.end(), [](const Kept& left, const Kept& right) {
        return std::tie(left.otherShape, left.serial) < std::tie(right.otherShape, right.serial);
    });
    for (const Kept& entry : kept) {
        if (!a_out) {
            *a_count = 1;
            return true;
        }
        b2Contact* contact = entry.contact;
        b2Fixture* fixtureA = contact->fixtureA;
        b2Fixture* fixtureB = contact->fixtureB;
        b2WorldManifold world;
        // A contact may have no manifold points, as with sensors, and initialize is then skipped,
        // so the normal needs a value of its own.
        world.normal = b2Vec2(0.0f, 0.0f);
        const int points = contact->manifold.pointCount;
        if (points > 0)
            world.initialize(&contact->manifold, fixtureA->body->xf, fixtureA->shape->radius,
                             fixtureB->body->xf, fixtureB->shape->radius);
        // The engine's normal points from A to B, while the table's points from the other shape
        // towards mine. With mine as A, (0, 1) becomes (0, -1); with mine as B it is already
        // right.
        const float sign = entry.mineIsA ? -1.0f : 1.0f;
        gmTableObject* info = a_machine->allocTableObject();
        setTable(a_machine, info, "_myBody", entry.myBody);
        setTable(a_machine, info, "_otherBody", entry.otherBody);
        setInt(a_machine, info, "_myShape", entry.myShape);
        setInt(a_machine, info, "_otherShape", entry.otherShape);
        b2Fixture* myFixture = entry.mineIsA ? fixtureA : fixtureB;
        b2Fixture* otherFixture = entry.mineIsA ? fixtureB : fixtureA;
        setInt(a_machine, info, "_mySensor", myFixture->isSensor ? 1 : 0);
        setInt(a_machine, info, "_otherSensor", otherFixture->isSensor ? 1 : 0);
        setFloat(a_machine, info, "_nx", points > 0 ? world.normal.x * sign : 0.0f);
        setFloat(a_machine, info, "_ny", points > 0 ? world.normal.y * sign : 0.0f);
        gmTableObject* nativePoints = a_machine->allocTableObject();
        setTable(a_machine, info, "_nativePoints", nativePoints);
        for (int i = 0; i < points; ++i)
            nativePoints->set(a_machine, gmVariable::makeInt(i),
                              newHostVector(a_machine, world.points[i].x, world.points[i].y));
        setInt(a_machine, info, "_nativePointCount", points);
        // The contact position is the first manifold point, not the middle of two.
        setFloat(a_machine, info, "_cx", points > 0 ? world.points[0].x : 0.0f);
        setFloat(a_machine, info, "_cy", points > 0 ? world.points[0].y : 0.0f);
        a_out->set(a_machine, gmVariable::makeInt(*a_count), gmVariable(info));
        ++*a_count;
    }
    return true;
}

// ---- Shape-id pair tables.

bool idPairLookup(gmMachine* a_machine, const char* a_globalName, int a_idA, int a_idB) {
    // Reads the layout that idPairSubtable's callers write, so ids 9 and 4 in either order look in
    // row 4 under key 9. A missing row, a missing key and a stored 0 all give false.
    if (a_idA < 0 || a_idB < 0) return false;
    gmTableObject* table = global(a_machine, a_globalName).getTableObject();
    gmTableObject* row = table ? table->get(std::min(a_idA, a_idB)).getTableObject() : nullptr;
    if (!row) return false;
    const gmVariable value = row->get(std::max(a_idA, a_idB));
    return value.isInt() && value.getInt() != 0;
}

gmTableObject* idPairSubtable(gmMachine* a_machine, const char* a_globalName, int a_id, bool a_create) {
    return idPairSubtable(a_machine, gmVariable(a_machine->allocPermanentString(a_globalName)), a_id, a_create);
}

// Rebuilds the table of disabled pairs with just those whose shapes' world bounds still overlap,
// so a pair that has moved apart is enabled again. A pair with a shape whose bounds cannot be
// found is dropped, and without __qb_shapesByID all are.
void pruneDisabledContacts(gmMachine* a_machine) {
    gmTableObject* table = global(a_machine, "__qb_disabledContacts").getTableObject();
    if (!table) return;
    gmCollectionGuard hold(a_machine);
    std::vector<std::pair<int, int>> pairs;
    int outer = -2;
    while (gmTableNode* node = table->nextNode(&outer)) {
        gmTableObject* row = node->m_value.getTableObject();
        if (!node->m_key.isInt() || !row) continue;
        int inner = -2;
        while (gmTableNode* cell = row->nextNode(&inner)) {
            if (cell->m_key.isInt() && cell->m_value.isInt() && cell->m_value.getInt() != 0)
                pairs.emplace_back(node->m_key.getInt(), cell->m_key.getInt());
        }
    }
    gmTableObject* byId = global(a_machine, "__qb_shapesByID").getTableObject();
    std::vector<std::pair<int, int>> keep;
    for (const auto& [a, b] : pairs) {
        if (!byId) continue;
        float ax0, ay0, ax1, ay1, bx0, by0, bx1, by1;
        if (!shapeWorldBoundsById(a_machine, byId, a, &ax0, &ay0, &ax1, &ay1)) continue;
        if (!shapeWorldBoundsById(a_machine, byId, b, &bx0, &by0, &bx1, &by1)) continue;
        // The comparisons are strict, so bounds that only touch count as overlapping: one ending
        // at x = 2 and another starting at x = 2 keep their pair.
        if (ax0 > bx1 || bx0 > ax1 || ay0 > by1 || by0 > ay1) continue;
        keep.emplace_back(a, b);
    }
    // Dropping the old table first makes idPairSubtable start an empty one for the kept pairs.
    // With none kept, the global stays null.
    setGlobal(a_machine, "__qb_disabledContacts", gmVariable());
    for (const auto& [a, b] : keep) {
        if (a < 0 || b < 0) continue;
        gmTableObject* row = idPairSubtable(a_machine, "__qb_disabledContacts", std::min(a, b), true);
        row->set(a_machine, gmVariable::makeInt(std::max(a, b)), gmVariable::makeInt(1));
    }
}

// ---- The filter rule.

std::uint16_t readFilterBits(gmMachine* a_machine, gmTableObject* a_body, gmTableObject* a_shape,
                             const char* a_name, float a_fallback) {
    // The order of the reads is the precedence: the fallback, then the body, then the shape, which
    // wins. It rests on numberOf leaving value alone when the member is not a number.
    float value = a_fallback;
    numberOf(member(a_machine, a_body, a_name), &value);
    numberOf(member(a_machine, a_shape, a_name), &value);
    return static_cast<std::uint16_t>(low16(value));
}

// An equal non-zero group decides alone: 3 with 3 collides, -3 with -3 does not. Otherwise each
// side's category must be in the other's mask. The defaults, category 1 and mask 65535, let both
// through, while category 2 against mask 1 gives 2 & 1 = 0 and no collision, whatever the other
// direction says.
bool shapesMayCollide(gmMachine* a_machine, gmTableObject* a_bodyA, gmTableObject* a_shapeA,
                      gmTableObject* a_bodyB, gmTableObject* a_shapeB) {
    const int groupA = groupOf(a_machine, a_bodyA, a_shapeA);
    const int groupB = groupOf(a_machine, a_bodyB, a_shapeB);
    if (groupA != 0 && groupA == groupB) return groupA > 0;
    const std::uint16_t categoryA = readFilterBits(a_machine, a_bodyA, a_shapeA, "category", 1.0f);
    const std::uint16_t maskA = readFilterBits(a_machine, a_bodyA, a_shapeA, "collideWith", 65535.0f);
    const std::uint16_t categoryB = readFilterBits(a_machine, a_bodyB, a_shapeB, "category", 1.0f);
    const std::uint16_t maskB = readFilterBits(a_machine, a_bodyB, a_shapeB, "collideWith", 65535.0f);
    return (categoryB & maskA) != 0 && (categoryA & maskB) != 0;
}

// Applies the filter rule only and looks at no positions: one shape of the other body that passes
// is enough, and a body with no shapes gives false.
bool shapeCollidesWithAnyShapeOf(gmMachine* a_machine, gmTableObject* a_body, gmTableObject* a_shape,
                                 gmTableObject* a_otherBody, bool a_ignoreSensors) {
    std::vector<ShapeRecord> records;
    collectBodyShapes(a_machine, a_otherBody, records, true, true);
    for (const ShapeRecord& record : records) {
        if (a_ignoreSensors && record.sensor) continue;
        if (shapesMayCollide(a_machine, a_body, a_shape, record.body, record.shape)) return true;
    }
    return false;
}

// Null when the global holds no table, so callers have to test the result.
gmTableObject* allEntitiesTable(gmMachine* a_machine) {
    return global(a_machine, "__qb_all").getTableObject();
}
