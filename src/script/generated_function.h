// What the code generator hands the compile hooks for every finished function; the code and
// the debug arrays belong to the generator and are valid only during the hooks' call.
#pragma once

#include <cstdint>

#include "script/function_object.h"

struct gmGeneratedFunction {
    gmFunctionObject* m_functionObject;
    bool m_root;  // the main function of the compiled text
    const std::uint8_t* m_byteCode;
    std::uint32_t m_byteCodeLength;
    int m_numParams;
    int m_numLocals;  // not counting the parameters
    int m_maxStackSize;
    const char* m_debugName;       // debug only, else none
    const char* const* m_symbols;  // debug only: one name per frame slot
    int m_lineInfoCount;           // debug only
    const gmLineInfo* m_lineInfo;  // debug only: sorted by code offset
};
