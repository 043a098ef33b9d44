// Keeps a script object in the machine's host-owned set while host code works with it, and takes
// it out again exactly once when the scope is left, also by an exception. The flagged form releases
// only when the flag is set, for objects the host may already have held before.
#pragma once

#include "script/machine.h"

class ScriptPinGuard {
public:
    ScriptPinGuard(gmMachine* machine, gmObject* object) : m_machine(machine), m_object(object) {}
    ScriptPinGuard(gmMachine* machine, gmObject* object, const bool* held)
        : m_machine(machine), m_object(object), m_held(held) {}
    ~ScriptPinGuard() {
        if (m_held)
            releaseIfHeld();
        else
            release();
    }
    ScriptPinGuard(const ScriptPinGuard&) = delete;
    ScriptPinGuard& operator=(const ScriptPinGuard&) = delete;

    void release() {
        if (!m_object) return;
        m_machine->removeHostOwnedObject(m_object);
        m_object = nullptr;
    }
    void releaseIfHeld() {
        if (m_held && *m_held) release();
        m_object = nullptr;
    }
    // The normal path: the caller removes the object itself.
    void disarm() { m_object = nullptr; }

private:
    gmMachine* m_machine;
    gmObject* m_object;
    const bool* m_held = nullptr;
};

// Pins an object for a scope unless the host already holds it, so a hold taken elsewhere is never
// dropped here.
class ScriptScopePin {
public:
    ScriptScopePin(gmMachine* machine, gmObject* object)
        : m_held(object && !machine->isHostOwnedObject(object)), m_guard(machine, object, &m_held) {
        if (m_held) machine->addHostOwnedObject(object);
    }

private:
    bool m_held;
    ScriptPinGuard m_guard;
};
