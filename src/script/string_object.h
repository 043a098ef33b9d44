// Interned, immutable script strings: equal texts are one object for as long as it lives.
#pragma once

#include "script/object.h"
#include "script/value.h"

class gmStringObject : public gmObject {
public:
    const char* getString() const { return m_string; }
    int getLength() const { return m_length; }
    operator const char*() const { return m_string; }

    void destruct(gmMachine* a_machine) override;
    bool trace(gmMachine* a_machine, gmGarbageCollector* a_gc, int a_workLeft, int* a_workDone) override;
    int getType() const override { return GM_STRING; }

private:
    friend class gmMachine;
    friend class gmStringTable;
    gmStringObject() = default;

    gmStringObject* m_nextInChain = nullptr;
    int m_cacheSlot = -1;
    int m_length = 0;
    char* m_string = nullptr;
    unsigned m_hash = 0;  // kept so that the chains can be split and merged without rehashing
};

// The 32-bit wrapping hash h * 33 + c over the bytes, taken as signed chars.
unsigned gmStringHash(const char* a_text, int a_length);
