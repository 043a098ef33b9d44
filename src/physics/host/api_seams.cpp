/*
 * Thin adapters between the script API and the host's contact filter, outline cache, body
 * gathering and world registry. The outline and body lookups report failure as false and leave the
 * caller's output untouched.
 */
#include "physics/host/api_seams.h"

#include "physics/host/contact_queries.h"
#include "physics/host/entity_outlines.h"
#include "physics/host/physics_host.h"
#include "physics/host/retirement.h"

int collectEntityContacts(gmMachine* a_machine, gmTableObject* a_myPD, gmTableObject* a_other, gmTableObject* a_list,
                          bool a_skipOtherSensors) {
    return filterEntityContacts(a_machine, a_myPD, a_other, a_list, nullptr, nullptr, a_skipOtherSensors);
}

bool entityOutline(gmMachine* a_machine, gmTableObject* a_entity, std::vector<ShapePoint>& a_points) {
    const EntityOutline& outline = cachedEntityOutline(a_machine, a_entity);
    if (!outline.valid) return false;
    // The outline is a const reference into the cache, so its points are copied and replace
    // whatever the caller's vector held.
    a_points = outline.points;
    return true;
}

bool gatheredEntityBodies(gmMachine* a_machine, gmTableObject* a_entity, GatheredBodies& a_view) {
    EntityBodiesView bodies;
    if (!gatherEntityBodies(a_machine, a_entity, bodies, true)) return false;
    a_view.hasBounds = bodies.hasBounds != 0;
    a_view.minX = bodies.minX;
    a_view.minY = bodies.minY;
    a_view.maxX = bodies.maxX;
    a_view.maxY = bodies.maxY;
    // The gathered view is local and not read again, so its vectors are moved out instead of
    // copied.
    a_view.points = std::move(bodies.points);
    a_view.shapes = std::move(bodies.shapes);
    return true;
}

void registerReferencedBodyID(gmMachine* a_machine, gmTableObject* a_body) {
    if (PhysicsHost* host = PhysicsHost::of(a_machine)) registerBodyObjectID(host->world(), a_machine, a_body);
}
