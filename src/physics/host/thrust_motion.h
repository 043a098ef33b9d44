// Thrust-driven motion: the one-shot thrust, brake and turn requests that scripts queue on body
// tables, turned into velocities once per step with decay and speed caps, before the world
// synchronisation copies the tables into the engine. Everything reads and writes script tables.
#pragma once

class EntityBodyLists;
class EntityService;
class MemberReader;
class PhysicsEntityCache;
class TableReads;
class gmMachine;
class gmTableObject;
class gmThread;

// `index`: the entity's place in __qb_all, where `bodies` keeps its body tables.
void applyEntityMotion(TableReads& reads, EntityBodyLists& bodies, EntityService* entities,
                       gmMachine* machine, gmTableObject* entity, int index, float dt);
void integrateBodyMotion(gmMachine* machine, gmTableObject* body, float dt);
void integrateBodyMotion(MemberReader& body, float dt);
void queueBodyInputOnce(gmMachine* machine, gmTableObject* body, const char* guard, const char* pending,
                        const char* acceleration, float sign);
// The native body of the decay-rate setters: member `name` of this = exp(-rate * 16.666666), clamped.
int setDecayFromRate(gmThread* thread, const char* name);
// Whether the entity has no body that can ever move; worked out once per cache record.
bool isEntityAtRest(EntityService* entities, PhysicsEntityCache& cache, gmMachine* machine, gmTableObject* entity);
gmTableObject* firstBodyOfThis(gmThread* thread);
void setBodyCollisionGroup(gmMachine* machine, gmTableObject* body, int group);
