/*
 * Serves member reads and writes on script tables by funnelling four operator callbacks into one
 * read and one write routine. The callbacks unpack the operand array, whose layout differs between
 * them, and answer null or do nothing when the left operand is not a table. Both routines look for
 * a behaviour under hostBehavior first and behavior second, and treat a table that is its own
 * behaviour as having none. A read can change the table, because some computed values are stored
 * back into it.
 */
#include "world/member_access.h"

#include "app/script/call_helpers.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"
#include "world/entity_methods.h"
#include "world/entity_records.h"
#include "world/vectors.h"
#include "world/world_model.h"
#include "world/world_names.h"

namespace {

// A script function, or the entity forwarder: a behaviour's member of the name wins over either.
bool isDelegatingFunction(const gmVariable& a_value) {
    gmFunctionObject* function = a_value.getFunctionObject();
    if (!function) return false;
    // A function without a native pointer is script code; a native other than the forwarder stays
    // the table's own answer.
    gmNativeFunction native = function->getNativeFunction();
    return !native || native == forwardToBehavior;
}

// The loading-screen dimension members a table without them reads as the default texture or bar.
gmVariable dimensionDefault(gmMachine* a_machine, const WorldNames& a_names, const gmVariable& a_key) {
    // Both axes end up divided by 720, since 1.7777778 is 1280/720: 512 by 256 gives about 0.711
    // by 0.356, and 400 by 32 about 0.556 by 0.044.
    const bool texture = gmSameKey(a_key, a_names.textureDimensions);
    const float w = texture ? 512.0f : 400.0f;
    const float h = texture ? 256.0f : 32.0f;
    return newPlainVector(a_machine, w / 1280.0f * 1.7777778f, h / 720.0f);
}

// The behaviour's member wins even over plain data held by the table: with 1 here and 2 there the
// read gives 2. Own data survives only where the behaviour has null.
void read(gmMachine* a_machine, const WorldNames& a_names, gmTableObject* a_table, const gmVariable& a_key,
          gmVariable* a_out) {
    gmVariable value = a_table->get(a_key);
    gmTableObject* behavior = a_table->get(a_names.hostBehavior).getTableObject();
    if (!behavior) behavior = a_table->get(a_names.behavior).getTableObject();
    if (behavior && behavior != a_table) {
        const bool delegating = isDelegatingFunction(value);
        if (delegating || !value.isFunction()) {
            const gmVariable inherited = behavior->get(a_key);
            // A delegating function is dropped even when the behaviour has nothing, so the read
            // gives null and not the forwarder itself.
            if (!inherited.isNull() || delegating) value = inherited;
        }
    }
    if (a_key.isString()) {
        if (value.isNull()) {
            const bool dimension =
                gmSameKey(a_key, a_names.textureDimensions) || gmSameKey(a_key, a_names.barDimensions);
            const bool coordinate = gmSameKey(a_key, a_names.x) || gmSameKey(a_key, a_names.y);
            if ((dimension || coordinate || gmSameKey(a_key, a_names.texture)) &&
                (a_table->get(a_names.texturePath).isString() || a_table->get(a_names.tooltip).isString())) {
                if (dimension) {
                    value = dimensionDefault(a_machine, a_names, a_key);
                    // Once stored, later reads find this vector instead of allocating another.
                    a_table->set(a_machine, a_key, value);
                } else if (coordinate) {
                    // The size is handed out without being stored, so an unset x or y keeps
                    // following w or h.
                    const gmVariable size = a_table->get(gmSameKey(a_key, a_names.x) ? a_names.w : a_names.h);
                    if (size.isNumber()) value = size;
                }
            }
            if (value.isNull() && gmSameKey(a_key, a_names.gameProcess)) {
                gmTableObject* candidate = gameProcessOf(a_machine, a_names);
                // The game process does not become its own gameProcess; there the member stays
                // null.
                if (candidate && candidate != a_table) value = gmVariable(candidate);
            }
        } else if (value.isString() && gmSameKey(a_key, a_names.bestWalkDir)) {
            value = newContactTangentVector(a_machine);
            a_table->set(a_machine, a_key, value);
        }
    }
    *a_out = value;
}

void write(gmMachine* a_machine, const WorldNames& a_names, gmTableObject* a_table, const gmVariable& a_key,
           gmVariable a_value) {
    if (a_value.isString() && gmSameKey(a_key, a_names.bestWalkDir)) a_value = newContactTangentVector(a_machine);
    gmGarbageCollector& gc = a_machine->getGC();
    if (a_table->isWatched() || !a_table->overwrite(a_machine, gc, a_key, a_value))
        a_table->set(a_machine, a_key, a_value);
    // Looked up after the store, so assigning hostBehavior already mirrors into the new table.
    // That table then names itself as behaviour, which the self test below takes as none.
    gmTableObject* behavior = a_table->get(a_names.hostBehavior).getTableObject();
    if (!behavior) behavior = a_table->get(a_names.behavior).getTableObject();
    if (behavior && behavior != a_table) {
        if (behavior->isWatched() || !behavior->overwrite(a_machine, gc, a_key, a_value))
            behavior->set(a_machine, a_key, a_value);
        return;
    }
    if (!gmSameKey(a_key, a_names.physicsData) && !gmSameKey(a_key, a_names.configureData)) return;
    gmTableObject* entity = a_table->get(a_names.entity).getTableObject();
    // Only an entity that points back at this behaviour receives the value, so a stale entity link
    // changes nothing.
    if (entity && entity->get(a_names.hostBehavior).getTableObject() == a_table) entity->set(a_machine, a_key, a_value);
}

}  // namespace

void memberGetDot(gmThread* a_thread, gmVariable* a_operands) {
    gmTableObject* table = a_operands[0].getTableObject();
    if (!table) {
        a_operands[0].setNull();
        return;
    }
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = worldModel(machine).names(machine);
    // Every answer of read() other than null or a string is the machine's in-place read; from
    // now on the interpreter makes those itself.
    if (machine->getDelegatedRead().m_getdot != memberGetDot)
        machine->setDelegatedRead({memberGetDot, {names.hostBehavior, names.behavior}, forwardToBehavior});
    read(machine, names, table, a_operands[1], &a_operands[0]);
}

// The value is operand 1 and the key operand 2, the reverse of memberSetInd().
void memberSetDot(gmThread* a_thread, gmVariable* a_operands) {
    gmTableObject* table = a_operands[0].getTableObject();
    if (!table) return;
    gmMachine* machine = a_thread->getMachine();
    write(machine, worldModel(machine).names(machine), table, a_operands[2], a_operands[1]);
}

void memberGetInd(gmThread* a_thread, gmVariable* a_operands) {
    gmTableObject* table = a_operands[0].getTableObject();
    if (!table) {
        a_operands[0].setNull();
        return;
    }
    // Keys that are not strings, such as array indices, bypass the behaviour and the computed
    // names.
    if (!a_operands[1].isString()) {
        a_operands[0] = table->get(a_operands[1]);
        return;
    }
    gmMachine* machine = a_thread->getMachine();
    read(machine, worldModel(machine).names(machine), table, a_operands[1], &a_operands[0]);
}

void memberSetInd(gmThread* a_thread, gmVariable* a_operands) {
    gmTableObject* table = a_operands[0].getTableObject();
    if (!table) return;
    gmMachine* machine = a_thread->getMachine();
    // As in memberGetInd(), an index write stays in this table and is not mirrored.
    if (!a_operands[1].isString()) {
        table->set(machine, a_operands[1], a_operands[2]);
        return;
    }
    write(machine, worldModel(machine).names(machine), table, a_operands[1], a_operands[2]);
}
