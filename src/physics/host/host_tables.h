// The physics host's reading and writing of script-table members: numbers take int or float and
// fall back to the caller's default for anything else; flags are numbers that are non-zero (NaN is).
#pragma once

#include <cstdint>

#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"

namespace physhost {

inline gmVariable member(gmMachine* a_machine, gmTableObject* a_table, const char* a_key) {
    return a_table ? a_table->getByString(a_machine, a_key) : gmVariable();
}
inline gmTableObject* tableMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_key) {
    return member(a_machine, a_table, a_key).getTableObject();
}
inline bool numberOf(const gmVariable& a_value, float* a_out) {
    if (a_value.isInt()) {
        *a_out = static_cast<float>(a_value.getInt());
        return true;
    }
    if (a_value.isFloat()) {
        *a_out = a_value.getFloat();
        return true;
    }
    return false;
}
inline float numberOr(const gmVariable& a_value, float a_default) {
    float value = a_default;
    numberOf(a_value, &value);
    return value;
}
// The low 16 bits of a number read as an integer (truncated); non-finite numbers give 0.
inline int low16(float a_value) {
    if (!(a_value > -9.0e18f && a_value < 9.0e18f)) return 0;
    return static_cast<int>(static_cast<std::int64_t>(a_value) & 0xFFFF);
}
inline float number(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, float a_default) {
    return numberOr(member(a_machine, a_table, a_key), a_default);
}
// Set when the value is a number other than 0 (a NaN counts as set); else the default.
inline bool flagOf(const gmVariable& a_value, bool a_default) {
    if (a_value.isInt()) return a_value.getInt() != 0;
    if (a_value.isFloat()) return !(a_value.getFloat() == 0.0f);
    return a_default;
}
inline bool flag(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, bool a_default) {
    return flagOf(member(a_machine, a_table, a_key), a_default);
}
inline bool isIntMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, int* a_out) {
    gmVariable value = member(a_machine, a_table, a_key);
    if (!value.isInt()) return false;
    *a_out = value.getInt();
    return true;
}
inline void setFloat(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, float a_value) {
    a_table->setByString(a_machine, a_key, gmVariable::makeFloat(a_value));
}
inline void setInt(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, int a_value) {
    a_table->setByString(a_machine, a_key, gmVariable::makeInt(a_value));
}
inline void setTable(gmMachine* a_machine, gmTableObject* a_table, const char* a_key,
                     gmTableObject* a_value) {
    a_table->setByString(a_machine, a_key, a_value ? gmVariable(a_value) : gmVariable());
}
inline void removeMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_key) {
    a_table->setByString(a_machine, a_key, gmVariable());
}
inline gmVariable global(gmMachine* a_machine, const char* a_key) {
    gmTableObject* globals = a_machine->getGlobals();
    return globals ? globals->getByString(a_machine, a_key) : gmVariable();
}
inline void setGlobal(gmMachine* a_machine, const char* a_key, const gmVariable& a_value) {
    if (gmTableObject* globals = a_machine->getGlobals()) globals->setByString(a_machine, a_key, a_value);
}
// The list entry at integer key i (null when missing).
inline gmTableObject* listTable(gmTableObject* a_list, int a_index) {
    return a_list->get(a_index).getTableObject();
}
inline gmTableObject* thisTable(gmThread* a_thread) {
    return a_thread->getThis()->getTableObject();
}
// A float as an int, truncated toward zero; out of range saturates and a NaN reads as 0.
inline int truncatedInt(float a_value) {
    if (a_value != a_value) return 0;
    if (a_value >= 2147483648.0f) return 2147483647;
    if (a_value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(a_value);
}
// Parameter i as an int (a float truncated toward zero), else the default.
inline int paramIntOrTruncated(gmThread* a_thread, int a_index, int a_default) {
    if (a_index >= a_thread->getNumParams()) return a_default;
    const gmVariable& value = a_thread->paramVar(a_index);
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) {
        return truncatedInt(value.getFloat());
    }
    return a_default;
}
// Parameter i when it is an int, else the default (a float is not accepted).
inline int paramIntOnly(gmThread* a_thread, int a_index, int a_default) {
    if (a_index >= a_thread->getNumParams()) return a_default;
    const gmVariable& value = a_thread->paramVar(a_index);
    return value.isInt() ? value.getInt() : a_default;
}
inline float paramNumber(gmThread* a_thread, int a_index, float a_default) {
    if (a_index >= a_thread->getNumParams()) return a_default;
    return numberOr(a_thread->paramVar(a_index), a_default);
}

// The body and every table its shapes are read from, in the order they hang from it: its shape
// list, then each shape, its poly and the poly's vertices. Caches keyed on change stamps watch these.
template <typename Visit>
void forEachBodyShapeTable(gmMachine* a_machine, gmTableObject* a_body, Visit&& a_visit) {
    a_visit(a_body);
    gmTableObject* shapes = tableMember(a_machine, a_body, "_hostShapes");
    if (!shapes) return;
    a_visit(shapes);
    const int count = shapes->count();
    for (int k = 0; k < count; ++k) {
        gmTableObject* shape = listTable(shapes, k);
        if (!shape) continue;
        a_visit(shape);
        gmTableObject* poly = tableMember(a_machine, shape, "poly");
        if (!poly) continue;
        a_visit(poly);
        const int vertexCount = poly->count();
        for (int v = 0; v < vertexCount; ++v) {
            if (gmTableObject* vertex = listTable(poly, v)) a_visit(vertex);
        }
    }
}

}  // namespace physhost
