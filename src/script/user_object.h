// The script handle of a host object: a host pointer and its user type id. The type's callbacks,
// owned by the host, destruct, trace and print it.
#pragma once

#include "script/object.h"
#include "script/value.h"

class gmUserObject : public gmObject {
public:
    int m_userType = GM_USER;
    void* m_user = nullptr;

    int getType() const override { return m_userType; }
    void destruct(gmMachine* a_machine) override;
    bool trace(gmMachine* a_machine, gmGarbageCollector* a_gc, int a_workLeft, int* a_workDone) override;

private:
    friend class gmMachine;
    gmUserObject() = default;
};
