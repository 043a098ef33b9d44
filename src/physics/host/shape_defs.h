// Shape definitions: script tables that collect shape items and their common settings, the
// global g_ShapeDef1 and PHYSICSSHAPECOLLECTIONDEF; appending one to a body turns its items into
// shape descriptions with process-wide ids. And the Shape type: a shape description fetched by id.
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;

void registerShapeDefMethods(gmMachine* machine);
// The index of the body's last shape, or -1 when the body or the definition is null.
int appendShapesFromTable(gmMachine* machine, gmTableObject* body, gmTableObject* definition,
                          int collisionGroup);
// Pushes the shape of `body` with that id as a Shape and answers true; false pushes nothing.
bool newScriptShape(gmThread* thread, gmTableObject* body, int shapeId);

int shapeCollectionDefNative(gmThread* thread);  // PHYSICSSHAPECOLLECTIONDEF
int getShapeByIdNative(gmThread* thread);        // Physics.getShapeByID
