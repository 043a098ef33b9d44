// Script functions: compiled bytecode with its debug record and reference list, or a native
// function with its user data.
#pragma once

#include <cstdint>

#include "script/object.h"
#include "script/value.h"

struct gmGeneratedFunction;

struct gmLineInfo {
    int m_address;  // code offset
    int m_lineNumber;
};

struct gmFunctionDebugInfo {
    char* m_debugName = nullptr;
    char** m_symbols = nullptr;  // one name per frame slot, or none
    int m_lineInfoCount = 0;
    std::uint32_t m_sourceId = 0;
    gmLineInfo* m_lineInfo = nullptr;
};

class gmFunctionObject : public gmObject {
    // First, so that it sits in the base's tail padding: m_runCode is rewritten code, not the
    // bytecode itself.
    std::uint8_t m_rewritten = 0;

public:
    gmNativeFunction m_cFunction = nullptr;
    const void* m_cUserData = nullptr;

    gmNativeFunction getNativeFunction() const { return m_cFunction; }
    const void* getUserData() const { return m_cUserData; }
    void setUserData(const void* a_userData) { m_cUserData = a_userData; }

    // Fills a scripted function from the code generator's record.
    bool init(gmMachine* a_machine, bool a_debug, const gmGeneratedFunction& a_info,
              std::uint32_t a_sourceId);
    // The same from its parts; init forwards here. a_symbols has a_numParams + a_numLocals entries.
    bool initFromCode(gmMachine* a_machine, const void* a_code, int a_codeLength, int a_numParams,
                      int a_numLocals, int a_maxStackSize, bool a_debug, const char* a_debugName,
                      const char* const* a_symbols, const gmLineInfo* a_lineInfo, int a_lineInfoCount,
                      std::uint32_t a_sourceId);

    const std::uint8_t* getByteCode() const;
    // The code the interpreter runs (see run_code.h): instruction positions, saved and returned
    // to, point into it, at the offsets of the bytecode.
    const std::uint8_t* getRunCode() const { return m_runCode; }
    int getByteCodeLength() const { return m_byteCodeLength; }
    int getMaxStackSize() const { return m_maxStackSize; }
    int getNumLocals() const { return m_numLocals; }
    int getNumParams() const { return m_numParams; }
    int getNumParamsLocals() const { return m_numParamsLocals; }
    int getNumReferences() const { return m_numReferences; }
    gmObject* getReference(int a_index) const { return m_references[a_index]; }
    const gmFunctionDebugInfo* getDebugInfo() const { return m_debugInfo; }
    const char* getDebugName() const { return m_debugInfo ? m_debugInfo->m_debugName : nullptr; }
    const char* getSymbol(int a_slot) const;

    int getLine(int a_address) const;
    std::uint32_t getSourceId() const { return m_debugInfo ? m_debugInfo->m_sourceId : 0; }

    void destruct(gmMachine* a_machine) override;
    bool trace(gmMachine* a_machine, gmGarbageCollector* a_gc, int a_workLeft, int* a_workDone) override;
    int getType() const override { return GM_FUNCTION; }

private:
    friend class gmMachine;
    friend class gmThread;  // the interpreter reads the code and counts directly
    gmFunctionObject() = default;
    void releaseCode(gmMachine* a_machine);

    gmFunctionDebugInfo* m_debugInfo = nullptr;
    const std::uint8_t* m_runCode = nullptr;
    int m_byteCodeLength = 0;
    int m_maxStackSize = 1;
    int m_numLocals = 0;
    int m_numParams = 0;
    int m_numParamsLocals = 0;
    int m_numReferences = 0;
    gmObject** m_references = nullptr;
};

class gmStringObject;

// The member names a script function's code reads or writes of `this` (getThis, setThis), each
// once, in code order, at most a_capacity of them; returns how many. For hosts that call one method
// on many tables in a row and ask for those members of the next tables early. Natives have none.
int gmThisMemberNames(const gmFunctionObject* a_function, gmStringObject** a_names, int a_capacity);
