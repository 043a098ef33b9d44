// The physics host as the shell and the entity model reach it: the entity cache with its table
// watch, the shape and body natives, and what the entity model asks of PhysicsData tables. One
// per host context; natives find it through their machine's host.
#pragma once

#include <vector>

#include "physics/host/body_refs.h"
#include "physics/host/entity_cache.h"
#include "physics/host/entity_outlines.h"
#include "physics/host/step_driver.h"
#include "physics/host/world_sync.h"
#include "services/physics_host_service.h"

class PhysicsHost : public PhysicsHostService {
public:
    // The physics host of the machine's host context; null for a machine without one.
    static PhysicsHost* of(gmMachine* machine);

    void resetEntityCache() override {
        m_cache.reset();
        m_world.reads.reset();
        m_world.entityBodies.clear();
        m_historyMachine = nullptr;
    }
    gmTableWatchFunction tableWatchFunction() override;
    bool firstPlayerContactNormal(float*, float*) override { return false; }

    gmNativeFunction native(PhysicsNative which) override;
    void refreshEntityStates(gmMachine* machine) override { m_cache.refreshStates(machine); }
    bool entityAt(gmMachine* machine, gmTableObject* all, int index, gmVariable* entry) override {
        return m_cache.entityAt(machine, all, index, entry);
    }
    int entityStateAt(int index, gmTableObject* entity) override { return m_cache.stateAt(index, entity); }
    gmTableObject* physicsDataBodies(gmMachine* machine, gmTableObject* physicsData) override;
    float physicsDataBounds(gmMachine* machine, gmTableObject* physicsData) override;
    void retireBodies(gmMachine* machine, gmTableObject* physicsData, int index) override;
    void registerShapeDefMethods(gmMachine* machine) override;
    void registerPhysicsBodyMethods(gmMachine* machine, gmTableObject* table) override;
    // The pairs of the player's touch history.
    void forgetPlayerTouches(bool (*isDeleted)(void*, gmTableObject*), void* context) override;
    void clearPlayerTouches() override;

    bool queryRect(gmMachine* machine, float minX, float minY, float maxX, float maxY,
                   std::vector<RectCandidate>& out) override;
    bool shapeOutlinePoints(gmMachine* machine, gmTableObject* body, gmTableObject* shape, int vertex,
                            bool centreForCircle, float* x, float* y) override;
    int appendShapesFromTable(gmMachine* machine, gmTableObject* body, gmTableObject* definition,
                              int collisionGroup) override;
    void stepPhysics(gmMachine* machine, float dt, bool force) override;
    void sendEntitySeparateEvents(gmMachine* machine) override;
    void sendEntityCollideEvents(gmMachine* machine) override;
    void stepCounters(unsigned long long* native, unsigned long long* fallback) override {
        *native = m_world.nativeStepCount;
        *fallback = 0;
    }

    PhysicsEntityCache& cache() { return m_cache; }
    PhysicsWorldState& world() { return m_world; }
    // The step's view of this host for the machine: its entity model and loading flag.
    StepHost stepHost(gmMachine* machine);
    // True the first time this host calls the not-yet-built method in `slot`.
    bool firstNotBuiltCall(int slot);
    BodyReferenceRegistry& references() { return m_references; }
    bool readVec2Field(gmMachine* machine, gmTableObject* table, const char* key, float px, float py, float* x,
                       float* y) override;

    OutlineMemo& outlines() { return m_outlines; }

private:
    PhysicsEntityCache m_cache;
    OutlineMemo m_outlines;
    // The machine whose passes keep the touch history.
    gmMachine* m_historyMachine = nullptr;
    PhysicsWorldState m_world;
    std::vector<bool> m_notBuiltCalled;
    std::vector<std::int32_t> m_queryScratch;
    BodyReferenceRegistry m_references;
};

// A script vector from the entity model of the machine's host; a plain x/y table without one.
gmVariable newHostVector(gmMachine* machine, float x, float y);
