// Script values: a type id and a 64-bit payload, copied by value everywhere.
// Ints and floats live in the low 32 bits; object types carry a reference to a collected object.
#pragma once

#include <bit>
#include <cstdint>

class gmMachine;
class gmThread;
class gmObject;
class gmStringObject;
class gmTableObject;
class gmFunctionObject;
class gmUserObject;

// Built-in type ids; user types are handed out from GM_USER upward.
enum gmType : int {
    GM_NULL = 0,
    GM_INT = 1,
    GM_FLOAT = 2,
    GM_STRING = 3,
    GM_TABLE = 4,
    GM_FUNCTION = 5,
    GM_USER = 6,
};

// Operator ids: indexes into a type record's operator arrays; 0..25 double as opcodes.
enum gmOperator : int {
    O_GETDOT = 0,
    O_SETDOT,
    O_GETIND,
    O_SETIND,
    O_ADD,
    O_SUB,
    O_MUL,
    O_DIV,
    O_REM,
    O_INC,
    O_DEC,
    O_BIT_OR,
    O_BIT_XOR,
    O_BIT_AND,
    O_BIT_SHIFTLEFT,
    O_BIT_SHIFTRIGHT,
    O_BIT_INV,
    O_LT,
    O_GT,
    O_LTE,
    O_GTE,
    O_EQ,
    O_NEQ,
    O_NEG,
    O_POS,
    O_NOT,
    O_BOOL,
    O_MAXOPERATORS,  // 27
};

// Status codes of native functions.
enum gmNativeStatus : int {
    GM_OK = 0,
    GM_EXCEPTION = -1,
    GM_SYS_YIELD = -2,
    GM_SYS_BLOCK = -3,
    GM_SYS_SLEEP = -4,
    GM_SYS_KILL = -5,
    GM_SYS_STATE = -6,  // call again: the native replaced its call on the stack
};

using gmNativeFunction = int (*)(gmThread* a_thread);

// One row of a binding table.
struct gmFunctionEntry {
    const char* m_name;
    gmNativeFunction m_function;
    const void* m_userData;
};

struct gmVariable {
    int m_type = GM_NULL;
    std::uint64_t m_payload = 0;

    constexpr gmVariable() = default;
    constexpr gmVariable(int a_type, std::uint64_t a_payload) : m_type(a_type), m_payload(a_payload) {}
    explicit gmVariable(gmStringObject* a_string) { setString(a_string); }
    explicit gmVariable(gmTableObject* a_table) { setTable(a_table); }
    explicit gmVariable(gmFunctionObject* a_function) { setFunction(a_function); }

    static constexpr gmVariable makeInt(int a_value) {
        return gmVariable(GM_INT, static_cast<std::uint32_t>(a_value));
    }
    static constexpr gmVariable makeFloat(float a_value) {
        return gmVariable(GM_FLOAT, std::bit_cast<std::uint32_t>(a_value));
    }

    void setNull() { m_type = GM_NULL, m_payload = 0; }
    void setInt(int a_value) { m_type = GM_INT, m_payload = static_cast<std::uint32_t>(a_value); }
    void setFloat(float a_value) { m_type = GM_FLOAT, m_payload = std::bit_cast<std::uint32_t>(a_value); }
    void setString(gmStringObject* a_string) { setObject(GM_STRING, reinterpret_cast<gmObject*>(a_string)); }
    void setString(gmMachine* a_machine, const char* a_text);
    void setTable(gmTableObject* a_table) { setObject(GM_TABLE, reinterpret_cast<gmObject*>(a_table)); }
    void setFunction(gmFunctionObject* a_function) {
        setObject(GM_FUNCTION, reinterpret_cast<gmObject*>(a_function));
    }
    void setUser(gmUserObject* a_user);
    void setObject(int a_type, gmObject* a_object) {
        m_type = a_type, m_payload = reinterpret_cast<std::uintptr_t>(a_object);
    }

    bool isNull() const { return m_type == GM_NULL; }
    bool isInt() const { return m_type == GM_INT; }
    bool isFloat() const { return m_type == GM_FLOAT; }
    bool isNumber() const { return m_type == GM_INT || m_type == GM_FLOAT; }
    bool isString() const { return m_type == GM_STRING; }
    bool isTable() const { return m_type == GM_TABLE; }
    bool isFunction() const { return m_type == GM_FUNCTION; }
    // Every type from string upward carries an object reference.
    bool isReference() const { return m_type >= GM_STRING; }

    std::uint32_t low32() const { return static_cast<std::uint32_t>(m_payload); }
    int getInt() const { return static_cast<int>(low32()); }
    float getFloat() const { return std::bit_cast<float>(low32()); }
    // An int or a float read as a float; anything else gives 0.
    float getFloatOrInt() const {
        return m_type == GM_FLOAT ? getFloat() : m_type == GM_INT ? static_cast<float>(getInt()) : 0.0f;
    }
    gmObject* getObject() const {
        return reinterpret_cast<gmObject*>(static_cast<std::uintptr_t>(m_payload));
    }
    gmStringObject* getStringObject() const {
        return m_type == GM_STRING ? reinterpret_cast<gmStringObject*>(getObject()) : nullptr;
    }
    gmTableObject* getTableObject() const {
        return m_type == GM_TABLE ? reinterpret_cast<gmTableObject*>(getObject()) : nullptr;
    }
    gmFunctionObject* getFunctionObject() const {
        return m_type == GM_FUNCTION ? reinterpret_cast<gmFunctionObject*>(getObject()) : nullptr;
    }
    gmUserObject* getUserObject() const {
        return m_type >= GM_USER ? reinterpret_cast<gmUserObject*>(getObject()) : nullptr;
    }

    // Condition test of the interpreter. Numbers and null test their low 32 bits; an object is
    // true by being a reference at all, so an address with zero low bits cannot read as false.
    bool isTrue() const { return m_type >= GM_STRING ? m_payload != 0 : low32() != 0; }

    // The value as text: own text for strings, otherwise written into the buffer (cut to its size).
    const char* asString(gmMachine* a_machine, char* a_buffer, int a_size) const;
    // The text of a string value, "" for any other type.
    const char* getCString() const;
};

// Key identity of tables and wait keys: numbers by their 32 bits, objects by reference.
inline bool gmSameKey(const gmVariable& a, const gmVariable& b) {
    if (a.m_type != b.m_type) return false;
    return a.m_type <= GM_FLOAT ? a.low32() == b.low32() : a.m_payload == b.m_payload;
}

// Float to int conversion for the whole machine: NaN gives 0, out-of-range values saturate.
int gmFloatToInt(float a_value);
