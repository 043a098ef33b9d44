// The body table: a plain script table that is the truth about a physics body, made by
// newScriptBody with its five fields and the body methods. The world synchronisation carries the
// tables into the engine; the helpers here change the tables only.
#pragma once

class gmMachine;
class gmTableObject;
class b2Body;

gmTableObject* newScriptBody(gmMachine* machine);
// The engine body of the table in the current world, and whether it took part in the last step.
b2Body* liveEngineBody(gmMachine* machine, gmTableObject* body);
bool isSteppedBody(gmMachine* machine, gmTableObject* body);
float bodyInverseInertia(gmMachine* machine, gmTableObject* body, bool local);
void worldMassCentre(gmMachine* machine, gmTableObject* body, float* x, float* y);
// Widens the bounds (in and out) by every shape of the body in world coordinates.
void bodyShapesBounds(gmMachine* machine, gmTableObject* body, float* minX, float* minY, float* maxX,
                      float* maxY);
// `description` is parameter 0 of PhysicsData.createBody when it is a table, else null.
void applyBodyDescription(gmMachine* machine, gmTableObject* physicsData, gmTableObject* description,
                          gmTableObject* body);
void setShapeSensor(gmMachine* machine, gmTableObject* shape, int flag);
