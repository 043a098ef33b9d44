/*
 * Holds the conversions of gmVariable that need the machine or complete object types: text to
 * string object, value to text, and float to int.
 */
#include "script/value.h"

#include <cmath>
#include <cstdio>

#include "script/machine.h"
#include "script/string_object.h"
#include "script/user_object.h"

void gmVariable::setString(gmMachine* a_machine, const char* a_text) {
    setString(a_machine->allocStringObject(a_text));
}

void gmVariable::setUser(gmUserObject* a_user) {
    setObject(a_user->m_userType, a_user);
}

const char* gmVariable::asString(gmMachine* a_machine, char* a_buffer, int a_size) const {
    // Returns the string's own text, so callers must use the returned pointer and not assume the
    // buffer was filled.
    if (m_type == GM_STRING) return getStringObject()->getString();
    if (a_size <= 0) return a_buffer;
    switch (m_type) {
        case GM_NULL:
            std::snprintf(a_buffer, a_size, "null");
            break;
        case GM_INT:
            std::snprintf(a_buffer, a_size, "%d", getInt());
            break;
        case GM_FLOAT:
            std::snprintf(a_buffer, a_size, "%g", static_cast<double>(getFloat()));
            break;
        default: {
            const gmTypeRecord& type = a_machine->getType(m_type);
            if (m_type >= GM_USER && type.m_asString) {
                type.m_asString(reinterpret_cast<gmUserObject*>(getObject()), a_buffer, a_size);
                // The callback may fill the whole buffer, so the last byte is forced to end the
                // text.
                a_buffer[a_size - 1] = '\0';
            } else {
                std::snprintf(a_buffer, a_size, "%s:0x%x", type.m_name ? type.m_name->getString() : "",
                              static_cast<unsigned>(m_payload));
            }
            break;
        }
    }
    return a_buffer;
}

const char* gmVariable::getCString() const {
    return m_type == GM_STRING ? getStringObject()->getString() : "";
}

int gmFloatToInt(float a_value) {
    if (std::isnan(a_value)) return 0;
    // A float cannot hold 2147483647, so the bound is 2^31. The next float below, 2147483520,
    // still converts; casting anything beyond the range is undefined.
    if (a_value >= 2147483648.0f) return 2147483647;
    if (a_value <= -2147483648.0f) return -2147483647 - 1;
    // Truncates toward zero: -2.7 gives -2.
    return static_cast<int>(a_value);
}
