/*
 * Helpers shared by the script natives: they find the fixtures published for a step in progress,
 * read arguments through the entity service and push results. The push helpers return GM_OK, so a
 * native can return the call directly.
 */
#include "physics/host/api_support.h"

#include "app/script/host_iterators.h"
#include "physics/engine/body.h"
#include "physics/engine/world.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "services/entity_service.h"

namespace physhost {

StepFixtureIndex* stepFixturesFor(gmMachine* a_machine) {
    PhysicsHost* host = PhysicsHost::of(a_machine);
    StepFixtureIndex* index = host ? host->world().currentStepFixtures : nullptr;
    // The index records the machine it belongs to; one from another machine counts as no step at
    // all.
    return index && index->machine == a_machine ? index : nullptr;
}

bool worldLocked(const b2Body* a_body) {
    return a_body && a_body->world && a_body->world->isLocked();
}

bool readPoint(gmThread* a_thread, int a_position, float* a_x, float* a_y) {
    *a_x = *a_y = 0.0f;
    EntityService* entities = entityServiceOf(a_thread->getMachine());
    // Without an entity service the result is false and the point stays at the (0, 0) set above.
    return entities && entities->readListPoint(a_thread, a_position, a_x, a_y);
}

float argumentsAngle(gmThread* a_thread) {
    EntityService* entities = entityServiceOf(a_thread->getMachine());
    return entities ? entities->vectorAngle(a_thread) : 0.0f;
}

int pushVector(gmThread* a_thread, float a_x, float a_y) {
    a_thread->push(newHostVector(a_thread->getMachine(), a_x, a_y));
    return GM_OK;
}

int pushBoundsTable(gmThread* a_thread, const float a_bounds[4]) {
    gmMachine* machine = a_thread->getMachine();
    // Held until after the push, since until then the new table is referenced only from this
    // function.
    gmCollectionGuard hold(machine);
    gmTableObject* table = machine->allocTableObject();
    const char* keys[] = {"minx", "miny", "maxx", "maxy"};
    for (int i = 0; i < 4; ++i) setFloat(machine, table, keys[i], a_bounds[i]);
    a_thread->pushTable(table);
    return GM_OK;
}

int pushIterator(gmThread* a_thread, gmTableObject* a_items) {
    a_thread->pushTable(newHostIterator(a_thread->getMachine(), a_items));
    return GM_OK;
}

}  // namespace physhost
