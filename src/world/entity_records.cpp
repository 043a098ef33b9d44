/*
 * Finds the entity, behaviour or process table behind a given script table, and reads or writes
 * the flags, type names and ids kept there. behaviorTableOf is the base step: entityOf and
 * entityOrProcessOf go through it and then look for a member of the behaviour, while the deletion,
 * player and type queries look at the given table directly. What is learned or assigned, such as
 * an object id or a vehicle answer, is stored back in script tables, so later calls find it there.
 */
#include "world/entity_records.h"

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/table.h"
#include "script/thread.h"
#include "world/world_model.h"
#include "world/world_names.h"

namespace {

// An empty string counts as missing, so that entityTypeNameOf moves on to its next candidate.
const char* nonEmptyText(const gmVariable& a_value) {
    if (!a_value.isString()) return nullptr;
    const char* text = a_value.getCString();
    return *text ? text : nullptr;
}

bool textEquals(const gmVariable& a_value, const char* a_text) {
    return a_value.isString() && std::string_view(a_value.getCString()) == a_text;
}

}  // namespace

void setFlag(gmMachine* a_machine, gmTableObject* a_table, const gmVariable& a_name, bool a_value) {
    if (a_table) a_table->set(a_machine, a_name, gmVariable::makeInt(a_value ? 1 : 0));
}

// Takes one step only, which is why EntityPositionCache::readHead calls it twice. The result is
// null only for a null table, and callers rely on that.
gmTableObject* behaviorTableOf(const WorldNames& a_names, gmTableObject* a_table) {
    if (!a_table) return nullptr;
    if (gmTableObject* behavior = a_table->get(a_names.hostBehavior).getTableObject()) return behavior;
    if (gmTableObject* behavior = a_table->get(a_names.behavior).getTableObject()) return behavior;
    return a_table;
}

gmTableObject* entityOf(const WorldNames& a_names, gmTableObject* a_table) {
    gmTableObject* behavior = behaviorTableOf(a_names, a_table);
    if (!behavior) return nullptr;
    if (gmTableObject* entity = behavior->get(a_names.entity).getTableObject()) return entity;
    return behavior;
}

gmTableObject* entityOrProcessOf(const WorldNames& a_names, gmTableObject* a_table) {
    gmTableObject* behavior = behaviorTableOf(a_names, a_table);
    if (!behavior) return nullptr;
    if (gmTableObject* entity = behavior->get(a_names.entity).getTableObject()) return entity;
    if (gmTableObject* process = behavior->get(a_names.process).getTableObject()) return process;
    return behavior;
}

// Unlike entityOf, this does not fall back to just any table: without an entity member, the table
// must carry a string hostEntType, so null means it is not an entity.
gmTableObject* entityTableOf(const WorldNames& a_names, gmTableObject* a_table) {
    if (!a_table) return nullptr;
    if (gmTableObject* entity = a_table->get(a_names.entity).getTableObject()) return entity;
    return a_table->get(a_names.hostEntType).isString() ? a_table : nullptr;
}

// Either flag counts, on the table or on its entity: a behaviour with no flags whose entity has
// hostDelete set to 1 is deleted.
bool isEntityDeleted(const WorldNames& a_names, gmTableObject* a_table) {
    if (!a_table) return false;
    if (flagOf(a_table, a_names.hostDeleted) || flagOf(a_table, a_names.hostDelete)) return true;
    gmTableObject* entity = a_table->get(a_names.entity).getTableObject();
    return entity && entity != a_table && (flagOf(entity, a_names.hostDeleted) || flagOf(entity, a_names.hostDelete));
}

// Where there is an entity member its flag alone decides, and the table's own is ignored.
bool entityIsPlayer(const WorldNames& a_names, gmTableObject* a_table) {
    if (!a_table) return false;
    gmTableObject* entity = a_table->get(a_names.entity).getTableObject();
    return flagOf(entity ? entity : a_table, a_names.hostPlayer);
}

bool entityIsOfType(gmMachine*, const WorldNames& a_names, gmTableObject* a_table, const char* a_typeName) {
    if (!a_table || !a_typeName || !*a_typeName) return false;
    if (textEquals(a_table->get(a_names.hostProc), a_typeName)) return true;
    gmTableObject* configure = a_table->get(a_names.configureData).getTableObject();
    return configure && textEquals(configure->get(a_names.entType), a_typeName);
}

// With an empty entType and a hostProc of "Car" the result is "Car"; the result is never empty.
std::string entityTypeNameOf(const WorldNames& a_names, gmTableObject* a_table) {
    if (!a_table) return "entity";
    if (gmTableObject* configure = a_table->get(a_names.configureData).getTableObject()) {
        if (const char* text = nonEmptyText(configure->get(a_names.entType))) return text;
    }
    for (const gmVariable* name : {&a_names.hostProc, &a_names.hostEntType, &a_names.name}) {
        if (const char* text = nonEmptyText(a_table->get(*name))) return text;
    }
    return "entity";
}

// Asks the script function once and keeps the answer. hostVehicleQuery remembers which function
// was asked, so replacing the function asks again, but a changed answer from the same function
// goes unnoticed.
bool entityIsVehicle(gmMachine* a_machine, const WorldNames& a_names, gmTableObject* a_table) {
    if (!a_table) return false;
    const gmVariable query = a_table->get(a_names.getIsVehicle);
    gmFunctionObject* function = query.getFunctionObject();
    if (!function) return false;
    if (a_table->get(a_names.hostVehicleQuery).getFunctionObject() != function) {
        gmVariable result;
        const int status = callScriptFunction(a_machine, function, gmVariable(a_table), nullptr, 0, &result);
        // Nothing is stored after a failed call, so the next query calls the function again.
        if (status == CALL_EXCEPTION || status == CALL_FAILED) {
            printScriptErrors(a_machine);
            return false;
        }
        a_table->set(a_machine, a_names.hostVehicleQuery, query);
        // Only numbers can say yes: 2 and 0.5 give true, 0 and 0.0 false, and a string, table or
        // null false. A NaN counts as true.
        const bool set = result.isInt() ? result.getInt() != 0 : result.isFloat() && !(result.getFloat() == 0.0f);
        setFlag(a_machine, a_table, a_names.hostIsVehicle, set);
    }
    return flagOf(a_table, a_names.hostIsVehicle);
}

// An integer hostObjectID is final, whatever objectID becomes later. Otherwise an integer objectID
// is adopted without moving the counter, and only a table with neither draws a new id: with the
// counter at 7 it gets 7 and the counter becomes 8. A missing counter starts at 1.
gmVariable assignObjectID(gmMachine* a_machine, const WorldNames& a_names, gmTableObject* a_table) {
    if (!a_table) return gmVariable();
    const gmVariable present = a_table->get(a_names.hostObjectID);
    if (present.isInt()) return present;
    gmVariable id = a_table->get(a_names.objectID);
    if (!id.isInt()) {
        gmTableObject* globals = a_machine->getGlobals();
        const gmVariable next = globals->get(a_names.gNextObjectID);
        id = next.isInt() ? next : gmVariable::makeInt(1);
        globals->set(a_machine, a_names.gNextObjectID, gmVariable::makeInt(id.getInt() + 1));
    }
    a_table->set(a_machine, a_names.hostObjectID, id);
    a_table->set(a_machine, a_names.objectID, id);
    return id;
}

// The bottom of the process stack comes first; gActive answers only when the stack is empty or its
// bottom entry is not a table.
gmTableObject* gameProcessOf(gmMachine* a_machine, const WorldNames& a_names) {
    const ProcessStack& stack = hostContext(a_machine).processes().stack;
    if (!stack.empty()) {
        if (gmTableObject* bottom = stack.entries().front().getTableObject()) return bottom;
    }
    return a_machine->getGlobals()->get(a_names.gActive).getTableObject();
}

int entityFlagMethod(gmThread* a_thread, const char* a_member, bool a_setMode) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = worldModel(machine).names(machine);
    // The flag is read and written on the resolved entity, so a call through a table and one
    // through its behaviour reach the same flag.
    gmTableObject* entity = entityOf(names, a_thread->getThis()->getTableObject());
    const gmVariable member(machine->allocStringObject(a_member));
    if (!a_setMode) {
        a_thread->pushInt(flagOf(entity, member) ? 1 : 0);
        return GM_OK;
    }
    // Set mode pushes no result. A missing argument reads as 0 and clears the flag, while any
    // nonzero number, such as 0.5, stores 1.
    if (entity) setFlag(machine, entity, member, a_thread->paramFloatOrInt(0, 0.0f) != 0.0f);
    return GM_OK;
}
