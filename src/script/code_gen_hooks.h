// What the code generator needs of a machine: function objects, strings and a place to hand
// finished functions to. The machine implements it; tests use a recording fake.
#pragma once

struct gmGeneratedFunction;
class gmFunctionObject;
class gmStringObject;

class gmCodeGenHooks {
public:
    virtual ~gmCodeGenHooks() = default;
    virtual bool begin(bool a_debug) = 0;
    virtual bool addFunction(gmGeneratedFunction& a_info) = 0;
    virtual bool end(int a_errors) = 0;
    virtual gmFunctionObject* createFunctionObject() = 0;
    // Member and global names: never collected.
    virtual gmStringObject* permanentString(const char* a_text) = 0;
    // String literals: ordinary collected strings.
    virtual gmStringObject* string(const char* a_text) = 0;
    // Whether code is to be written byte-swapped.
    virtual bool swapEndian() const { return false; }
};
