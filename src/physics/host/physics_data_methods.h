// The methods of an entity's PhysicsData table, which treat its bodies as one.
#pragma once

class gmMachine;
class gmTableObject;

// Binds the 51 methods in their fixed order; binding again changes nothing.
void bindPhysicsDataMethods(gmMachine* machine, gmTableObject* physicsData);
