// The ways scripts reach bodies besides their PhysicsData: from a shape id (a BodyRef is the body
// table itself, given its owner), through position and velocity vectors whose writes move the
// body, and the pose check of the entity model. The registry is per host: a reference vector is
// known exactly while it exists, and writes the host makes itself are not reported back to it.
#pragma once

#include <unordered_map>

#include "script/value.h"

class gmMachine;
class gmTableObject;
class gmThread;

class BodyReferenceRegistry {
public:
    struct Record {
        gmMachine* machine;
        gmTableObject* body;
        bool position;
    };
    // The hook's reference branch: true when the table is a reference vector (handled here).
    bool noteWrite(gmMachine* machine, gmTableObject* table, bool destroyed);
    // Pushes the body's position or velocity vector, refreshed from the table.
    int push(gmThread* thread, gmTableObject* body, bool position);
    bool knows(gmTableObject* vector) const { return m_records.count(vector) != 0; }
    bool empty() const { return m_records.empty(); }

private:
    std::unordered_map<gmTableObject*, Record> m_records;
    bool m_writingReference = false;
};

int bodyReference(gmThread* thread, gmTableObject* body, bool position);
// getEntity of bodies and BodyRefs: the owner's behaviour table, or null.
int getEntityNative(gmThread* thread);
gmTableObject* bodyProxyFromShapeId(gmMachine* machine, int id);
int getBodyFromShapeIdNative(gmThread* thread);    // Physics.getBodyFromShapeID
int getEntityFromShapeIdNative(gmThread* thread);  // Physics.getEntityFromShapeID
bool readVec2Field(gmMachine* machine, gmTableObject* table, const char* key, float px, float py, float* x,
                   float* y);
