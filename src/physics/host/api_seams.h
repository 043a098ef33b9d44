// What the script API reads from the contact recording, the entity outlines and the object-id
// registry, in the shapes the collision info and ray casts want.
#pragma once

#include <vector>

#include "physics/host/shape_geometry.h"

class gmMachine;
class gmTableObject;

// An entity's gathered bodies as the circle tests read them.
struct GatheredBodies {
    bool hasBounds = false;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    std::vector<ShapePoint> points;
    std::vector<ShapeRecord> shapes;
};

// Appends to `list` the contact-info tables between myPD's bodies and the other entity that the
// contact filter accepts; the number appended.
int collectEntityContacts(gmMachine* machine, gmTableObject* myPD, gmTableObject* other, gmTableObject* list,
                          bool skipOtherSensors);
// The entity's outline points when it has a valid outline.
bool entityOutline(gmMachine* machine, gmTableObject* entity, std::vector<ShapePoint>& points);
// The entity's gathered bodies when it has any.
bool gatheredEntityBodies(gmMachine* machine, gmTableObject* entity, GatheredBodies& view);
// Gives the body an object id when it has none and files it in the object-id registry.
void registerReferencedBodyID(gmMachine* machine, gmTableObject* body);
