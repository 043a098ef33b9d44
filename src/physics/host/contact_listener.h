// Contacts between owners: the bridge's bookkeeping of every live engine contact and touching
// owner pair, the step's listener that turns beginning contacts into pre-solve handlers and ended
// pairs into separate handlers, the contact-info tables scripts read, the shape-id pair tables and
// the one filter rule every contact source shares. Handlers run with the step's collector held off.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "physics/engine/world_callbacks.h"
#include "physics/host/world_bridge.h"
#include "script/value.h"

class OwnerMaps;
class gmMachine;
class gmTableObject;
struct HostContactEvents;
struct ShapeRecord;

// The pair whose onEntitySeparate handlers are running.
struct SeparationContext {
    gmMachine* machine = nullptr;
    gmTableObject* ownerA = nullptr;
    gmTableObject* ownerB = nullptr;
    gmTableObject* physicsA = nullptr;
    gmTableObject* physicsB = nullptr;
    b2Contact* contact = nullptr;
    EngineContactRecord ending;
    std::uint8_t firstCall = 1;
};

// What a running contact handler publishes to the queries it may call; each is put back when the
// handler returns, so nested steps keep them right.
struct ContactPointers {
    b2Contact* currentBeginContact = nullptr;
    SeparationContext* currentSeparation = nullptr;
};

// The names a recorded contact reads, interned: the handler's, the shapes' id and the global list
// of pre-solved pairs.
struct ContactRecordKeys {
    gmVariable preSolve;
    gmVariable shapeId;
    gmVariable preSolved;
};

class Box2DHostContactListener final : public b2ContactListener {
public:
    Box2DHostContactListener(gmMachine* machine, HostContactEvents& events, Box2DWorldBridge& bridge,
                             gmTableObject* ownersByIdentity, ContactPointers& pointers)
        : m_machine(machine),
          m_events(events),
          m_bridge(bridge),
          m_owners(ownersByIdentity),
          m_pointers(pointers) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact*, const b2ContactImpulse*) override {}

    // The step's owner maps, which know the owners they put in the map this listener reads.
    void answerOwnersFrom(const OwnerMaps& maps) { m_maps = &maps; }
    gmTableObject* ownerForIdentity(std::uint64_t identity) const;
    // Tells both owners of every touching pair, oldest pair first: onEntityCollide in the step the
    // pair began, onEntityTouch after.
    void dispatchTouchPairs();
    gmMachine* machine() const { return m_machine; }
    HostContactEvents& events() const { return m_events; }

private:
    gmMachine* m_machine;
    HostContactEvents& m_events;
    Box2DWorldBridge& m_bridge;
    gmTableObject* m_owners;
    const OwnerMaps* m_maps = nullptr;
    ContactPointers& m_pointers;
    // The names the engine's callbacks ask every owner and shape for, interned at the first ask.
    gmVariable m_separateKey;
    ContactRecordKeys m_recordKeys;
};

// The bridge listener's halves; the end forwards to `inner` with endingContact set meanwhile.
void noteBridgeContactBegin(Box2DWorldBridge& bridge, b2Contact* contact);
void endBridgeContact(Box2DWorldBridge& bridge, b2Contact* contact, b2ContactListener* inner);

// Holds the step's collector off from the first handler on and marks that a handler ran.
void suspendCollectorForHandler(HostContactEvents& events);
// Calls the receiver's own handler `name` with the other's Entity (or the other): nothing for a
// disabled or deleted receiver or one without that function on the table itself.
void callEntityHandler(HostContactEvents& events, gmTableObject* receiver, gmTableObject* other,
                       const char* name);
// The same with the name's interned key at hand, for callers asking many receivers; true when
// the handler ran (and with it, script code).
bool callEntityHandler(HostContactEvents& events, gmTableObject* receiver, gmTableObject* other,
                       const char* name, const gmVariable& key);
// What a handler receives for a table: its Entity member when that is a table, else the table.
gmVariable handlerArgument(gmMachine* machine, gmTableObject* table);

// One direction of a beginning contact, with the names it reads interned: marks the shapes' pair as
// pre-solved when asked, then runs my owner's pre-solve handler. True when the handler ran.
bool recordEntityContact(HostContactEvents& events, gmTableObject* myOwner, gmTableObject* otherOwner,
                         gmTableObject* myShape, gmTableObject* otherShape, const ContactRecordKeys& keys,
                         bool markPair);

// Swaps __qb_contactSnapshot for the scope, the saved table pinned while it is out.
class SwapContactSnapshot {
public:
    SwapContactSnapshot(gmMachine* machine, const gmVariable& value);
    ~SwapContactSnapshot();
    SwapContactSnapshot(const SwapContactSnapshot&) = delete;
    SwapContactSnapshot& operator=(const SwapContactSnapshot&) = delete;

private:
    gmMachine* m_machine;
    gmVariable m_saved;
    bool m_pinned = false;
};

// The engine world's contacts between my PhysicsData and the other owner; false when the world
// cannot answer (not current, a body not held, a fixture without shape id).
bool buildContactInfoTable(gmMachine* machine, gmTableObject* myPhysics, gmTableObject* otherOwner,
                           gmTableObject* out, gmTableObject* onlyBody,
                           const std::vector<ShapeRecord>* myRecords, bool skipOtherSensors, int* count);
bool collectBodyIdentities(gmMachine* machine, Box2DWorldBridge& bridge, gmTableObject* physicsData,
                           std::unordered_map<std::uint64_t, gmTableObject*>& out);
// The world bridge when it stands for the current globals table, else null.
Box2DWorldBridge* currentBridge(gmMachine* machine);
ContactPointers* contactPointersOf(gmMachine* machine);

bool idPairLookup(gmMachine* machine, const char* globalName, int idA, int idB);
gmTableObject* idPairSubtable(gmMachine* machine, const char* globalName, int id, bool create);
void pruneDisabledContacts(gmMachine* machine);

// The filter rule: equal non-zero groups decide by sign, else both category/mask tests must pass.
// Either table of a pair may be null.
bool shapesMayCollide(gmMachine* machine, gmTableObject* bodyA, gmTableObject* shapeA, gmTableObject* bodyB,
                      gmTableObject* shapeB);
std::uint16_t readFilterBits(gmMachine* machine, gmTableObject* body, gmTableObject* shape, const char* name,
                             float fallback);
bool shapeCollidesWithAnyShapeOf(gmMachine* machine, gmTableObject* body, gmTableObject* shape,
                                 gmTableObject* otherBody, bool ignoreSensors);
gmTableObject* allEntitiesTable(gmMachine* machine);

// Before a bridge with touching pairs is thrown away: every pair's separate handlers, as an
// immediate removal would deliver them.
void separateAllBeforeDiscard(gmMachine* machine, HostContactEvents& events, Box2DWorldBridge& bridge,
                              ContactPointers& pointers);
