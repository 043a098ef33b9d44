// What the shell needs of the physics host: the entity cache reset at machine creation, the
// table-watch function, and the player's first contact normal.
#pragma once

#include <vector>

#include "script/table.h"
#include "script/value.h"

// ---- The natives of this subsystem that registration and the entity binder bind, one per native.
#define QB_PHYSICS_NATIVES(X)                                                   \
    X(raycastOne, "Physics.raycastOne")                                         \
    X(raycastSimple, "Physics.raycastSimple")                                   \
    X(raycastShapes, "Physics.raycastShapes")                                   \
    X(raycast, "Physics.raycast")                                               \
    X(isShapeSensor, "Physics.isShapeSensor")                                   \
    X(getEntityFromShapeID, "Physics.getEntityFromShapeID")                     \
    X(getShapesWithin, "Physics.getShapesWithin")                               \
    X(flush, "Physics.flush")                                                   \
    X(setNumFramesToIgnoreCollisions, "Physics.setNumFramesToIgnoreCollisions") \
    X(getNumFramesToIgnoreCollisions, "Physics.getNumFramesToIgnoreCollisions") \
    X(getBodyFromShapeID, "Physics.getBodyFromShapeID")                         \
    X(getShapeByID, "Physics.getShapeByID")                                     \
    X(createJoint, "Physics.createJoint")                                       \
    X(getJoint, "Physics.getJoint")                                             \
    X(deleteJoint, "Physics.deleteJoint")                                       \
    X(deleteAllJoints, "Physics.deleteAllJoints")                               \
    X(getBodyByID, "PHYSICSBODY_GetBodyByID")                                   \
    X(shapeCollectionDef, "PHYSICSSHAPECOLLECTIONDEF")                          \
    X(addTelescope, "addTelescope")                                             \
    X(clearTelescopes, "clearTelescopes")

enum class PhysicsNative : int {
#define QB_NATIVE_ID(id, name) id,
    QB_PHYSICS_NATIVES(QB_NATIVE_ID)
#undef QB_NATIVE_ID
        count
};

// The entity cache's per-index states: 0 disabled, 1 enabled with physics, 2 undetermined.
enum EntityCacheState : int { ENTITY_STATE_DISABLED = 0, ENTITY_STATE_ENABLED = 1, ENTITY_STATE_UNKNOWN = 2 };

class PhysicsHostService {
public:
    virtual ~PhysicsHostService() = default;
    virtual void resetEntityCache() = 0;
    // Installed as each machine's table-watch hook; may be null when nothing is watched.
    virtual gmTableWatchFunction tableWatchFunction() = 0;
    // The contact normal of the first entry of the player contact list; false when it is empty.
    virtual bool firstPlayerContactNormal(float* nx, float* ny) = 0;

    // ---- Registration and the entity cache states of the entity update pass.
    virtual gmNativeFunction native(PhysicsNative which) = 0;
    // Recomputes the state of every entry of __qb_all.
    virtual void refreshEntityStates(gmMachine* machine) = 0;
    // Entry `index` of the __qb_all table; true when it is a table.
    virtual bool entityAt(gmMachine* machine, gmTableObject* all, int index, gmVariable* entry) = 0;
    // The cached state of `index` while it still holds `entity`, else ENTITY_STATE_UNKNOWN.
    virtual int entityStateAt(int index, gmTableObject* entity) = 0;

    // ---- What the entity model asks of the bodies of a PhysicsData table.
    // Its `bodies` list, made and stored first when the member is missing.
    virtual gmTableObject* physicsDataBodies(gmMachine* machine, gmTableObject* physicsData) = 0;
    // Starts retiring body `index` (-1: all) of the physics data; they leave the world at the next
    // synchronisation. Any other index does nothing.
    virtual void retireBodies(gmMachine* machine, gmTableObject* physicsData, int index) = 0;
    // Makes sure the global shape definition g_ShapeDef1 exists.
    virtual void registerShapeDefMethods(gmMachine* machine) = 0;
    // Binds the PhysicsData methods on the table (a name holding that very native stays).
    virtual void registerPhysicsBodyMethods(gmMachine* machine, gmTableObject* table) = 0;
    // The player's touch lists (pairs and contact records): drop every entry naming a table for
    // which `isDeleted` answers true, keeping the order of the others; or empty both.
    virtual void forgetPlayerTouches(bool (*isDeleted)(void* context, gmTableObject* entity), void* context) = 0;
    virtual void clearPlayerTouches() = 0;
    // Half the larger side of the box around every shape of every body (bodies unturned, each box
    // centred on its body); 0 for no body.
    virtual float physicsDataBounds(gmMachine* machine, gmTableObject* physicsData) = 0;

    // ---- Rectangle queries and shapes for the entity model's lookups. The bodies here answer as a
    // host without entities does.
    // The entities whose cached bounds come near the rectangle, in the cache's order, once each, with
    // those bounds (hasBounds false when the cache holds none). False when there is no candidate.
    struct RectCandidate {
        gmTableObject* entity;
        bool hasBounds;
        float minX, minY, maxX, maxY;
    };
    virtual bool queryRect(gmMachine*, float /*minX*/, float /*minY*/, float /*maxX*/, float /*maxY*/,
                           std::vector<RectCandidate>& out) {
        out.clear();
        return false;
    }
    // Outline point `vertex` of a body's shape in world units (a circle's centre when asked for);
    // false past the last point.
    virtual bool shapeOutlinePoints(gmMachine*, gmTableObject* /*body*/, gmTableObject* /*shape*/,
                                    int /*vertex*/, bool /*centreForCircle*/, float* /*x*/, float* /*y*/) {
        return false;
    }
    // Appends the shapes a shape-collection description lists to the body; the index of its last
    // shape, or -1.
    virtual int appendShapesFromTable(gmMachine*, gmTableObject* /*body*/, gmTableObject* /*definition*/,
                                      int /*collisionGroup*/) {
        return -1;
    }
    // ---- The physics step of the main loop.
    // One host step of dt milliseconds; without force it does nothing while the loading flag is set.
    virtual void stepPhysics(gmMachine* machine, float dt, bool force) = 0;
    // The geometric contact passes run after each step.
    virtual void sendEntitySeparateEvents(gmMachine* machine) = 0;
    virtual void sendEntityCollideEvents(gmMachine* machine) = 0;
    // Completed engine steps, and steps taken by a fallback solver (there is none: always 0).
    virtual void stepCounters(unsigned long long* native, unsigned long long* fallback) = 0;

    // ---- Ground outlines and gathered bodies, for ground drawing and the fill calculators. The
    // bodies here (ground_standin.cpp) read the entity's configureData and PhysicsData tables as
    // they stand and remember nothing: a host without a physics world still shows its ground.
    struct GroundPoint {
        float x, y;
    };
    struct GroundShape {
        float centreX = 0.0f, centreY = 0.0f;
        float radius = 0.0f;              // above 0 for a circle
        std::vector<GroundPoint> points;  // world space; empty for a circle
    };
    struct GroundBodiesView {
        std::vector<GroundPoint> outlinePoints;  // the first point list of the cached outline
        std::vector<GroundShape> shapes;
        bool ground = false, gathered = false;
    };
    struct GroundCacheRecord {
        bool bodiesGathered = false;
        bool hasBodies = false;
        GroundBodiesView view;
        float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    };
    struct GroundOutline {
        bool hasBuiltOutline = false;
        std::vector<GroundPoint> outlinePoints;
        std::vector<GroundPoint> cornerPoints;  // only the resizable rectangular ground pack's
    };
    // The entity's cache record, made on first use; valid until the next call.
    virtual GroundCacheRecord* entityRecord(gmMachine* machine, gmTableObject* entity);
    // The outline points and, without a built outline, the solid shapes of the live bodies.
    virtual bool gatherEntityBodies(gmMachine* machine, gmTableObject* entity, GroundBodiesView& view,
                                    bool forGround);
    // The entity's ground outline; valid until the next call.
    virtual const GroundOutline* cachedEntityOutline(gmMachine* machine, gmTableObject* entity);
    // Four corners pulled in by `inset` and cut by short chords, moved by the offset: eight points;
    // empty for any other count.
    virtual std::vector<GroundPoint> curvedQuadOutline(const std::vector<GroundPoint>& corners, float inset,
                                                       float offsetX, float offsetY);

private:
    GroundCacheRecord m_groundRecord;
    GroundOutline m_groundOutline;
    // ---- The entity model's pose check.
    // When member `key` of the table is a table: its x and y (missing 0), and whether that point lies
    // less than 0.75 from (px, py); false without writing the outputs otherwise.
    virtual bool readVec2Field(gmMachine* machine, gmTableObject* table, const char* key, float px, float py,
                               float* x, float* y) = 0;
};
