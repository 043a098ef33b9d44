/*
 * Holds script triggers in slots ordered by key and runs their actions when a slot fires. A
 * trigger is a script table whose hidden fields the native getters read back; append roots it and
 * files it under a key, and fire takes one-shot entries out and calls execute on each action.
 * Removal has two steps: a script tags the action, then purge drops the entries whose action
 * carries the tag. The name keys must be attached to the machine before fire, purge or a tag check
 * uses them. Slots left empty are erased, which the lookups rely on.
 */
#include "audio/trigger_schedule.h"

#include <cmath>
#include <cstdint>

#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/thread.h"

namespace {

// A field read as a number; missing or not a number gives 0.
double numberField(gmTableObject* a_table, gmMachine* a_machine, const char* a_name) {
    if (!a_table) return 0.0;
    const gmVariable value = a_table->getByString(a_machine, a_name);
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) return value.getFloat();
    return 0.0;
}

// Truncation that saturates: a field holding a NaN or a huge float still reads as an int.
int truncatedField(gmTableObject* a_table, gmMachine* a_machine, const char* a_name) {
    // The bounds are tested before the cast because converting an out-of-range double to int is
    // undefined. So 3e9 gives INT32_MAX, and -2.7 gives -2.
    const double value = numberField(a_table, a_machine, a_name);
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<int>(value);
}

// Script truth for flags: a NaN counts as set, since it does not equal zero, while null, strings
// and tables count as unset.
bool nonZero(const gmVariable& a_value) {
    if (a_value.isInt()) return a_value.getInt() != 0;
    if (a_value.isFloat()) return !(a_value.getFloat() == 0.0f);
    return false;
}

int triggerGetPattern(gmThread* a_thread) {
    a_thread->pushInt(
        truncatedField(a_thread->getThis()->getTableObject(), a_thread->getMachine(), "_hostPattern"));
    return GM_OK;
}

int triggerGetStep(gmThread* a_thread) {
    a_thread->pushInt(
        truncatedField(a_thread->getThis()->getTableObject(), a_thread->getMachine(), "_hostStep"));
    return GM_OK;
}

int triggerGetLooped(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    const gmVariable looped = self ? self->getByString(a_thread->getMachine(), "_hostLooped") : gmVariable();
    a_thread->pushInt(nonZero(looped) ? 1 : 0);
    return GM_OK;
}

int triggerGetAction(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    // When this is not a table nothing is pushed, unlike the other getters, which push 0.
    if (self) a_thread->push(self->getByString(a_thread->getMachine(), "_hostAction"));
    return GM_OK;
}

// The tag is a field on the action, not on the trigger, so triggers sharing one action are all
// tagged together. Nothing leaves a slot here; that waits for purge.
int actionTagForRemoval(gmThread* a_thread) {
    if (gmTableObject* self = a_thread->getThis()->getTableObject())
        self->setByString(a_thread->getMachine(), "_hostSeqRemove", gmVariable::makeInt(1));
    return GM_OK;
}

int actionIsTaggedForRemoval(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    const gmVariable tag = self ? self->getByString(a_thread->getMachine(), "_hostSeqRemove") : gmVariable();
    a_thread->pushInt(nonZero(tag) ? 1 : 0);
    return GM_OK;
}

// A function the script already supplies under this name is kept. Purge reads the tag field
// itself, so a script's own tagForRemoval has an effect only if it sets that field.
void bindUnlessFunction(gmMachine* a_machine, gmTableObject* a_table, const char* a_name,
                        gmNativeFunction a_native) {
    if (!a_table->getByString(a_machine, a_name).isFunction())
        registerNativeMethod(a_machine, a_table, a_name, a_native);
}

// Two tables hold the references, either of which may be null: keepAlive maps the trigger's id to
// the trigger, and roots maps the trigger to its action. What is entered here must be undone by
// leave.
void enter(gmMachine* a_machine, const ScheduleTables& a_tables, const TriggerEntry& a_entry) {
    if (a_tables.keepAlive) a_tables.keepAlive->set(a_machine, a_entry.triggerId, a_entry.trigger);
    if (a_tables.roots) a_tables.roots->set(a_machine, a_entry.trigger, a_entry.action);
}

// execute with this = the action, wherever the function was found.
bool runExecute(gmMachine* a_machine, const gmVariable& a_action, const TriggerNames& a_names) {
    gmTableObject* action = a_action.getTableObject();
    if (!action) return true;
    gmFunctionObject* function = action->get(a_names.execute).getFunctionObject();
    if (!function) {
        // The action's own execute wins over its behavior's. Having no function at all counts as
        // success, so false means the call itself failed.
        gmTableObject* behavior = behaviorOf(a_machine, action);
        if (behavior && behavior != action) function = behavior->get(a_names.execute).getFunctionObject();
    }
    if (!function) return true;
    const int status = callScriptFunction(a_machine, function, a_action, nullptr, 0);
    return status != CALL_EXCEPTION && status != CALL_FAILED;
}

}  // namespace

void TriggerNames::attach(gmMachine* a_machine) {
    machine = a_machine;
    // This key must spell the same name as the field the tagging natives write, or tags would go
    // unseen.
    seqRemove = gmVariable(a_machine->allocPermanentString("_hostSeqRemove"));
    execute = gmVariable(a_machine->allocPermanentString("execute"));
}

bool actionIsTagged(const gmVariable& a_action, const TriggerNames& a_names) {
    gmTableObject* action = a_action.getTableObject();
    return action && nonZero(action->get(a_names.seqRemove));
}

// Gives null when the action is not a table. The trigger is not yet in a schedule or rooted by
// one; append does both.
gmVariable newSequencerTrigger(gmMachine* a_machine, std::int32_t a_pattern, std::int32_t a_step,
                               const gmVariable& a_action, bool a_looped) {
    gmTableObject* action = a_action.getTableObject();
    if (!action) return gmVariable();
    bindUnlessFunction(a_machine, action, "tagForRemoval", actionTagForRemoval);
    bindUnlessFunction(a_machine, action, "isTaggedForRemoval", actionIsTaggedForRemoval);

    gmTableObject* trigger = a_machine->allocTableObject();
    trigger->setByString(a_machine, "_hostPattern", gmVariable::makeInt(a_pattern));
    trigger->setByString(a_machine, "_hostStep", gmVariable::makeInt(a_step));
    trigger->setByString(a_machine, "_hostLooped", gmVariable::makeInt(a_looped ? 1 : 0));
    trigger->setByString(a_machine, "_hostAction", a_action);
    registerNativeMethod(a_machine, trigger, "getPattern", triggerGetPattern);
    registerNativeMethod(a_machine, trigger, "getStep", triggerGetStep);
    registerNativeMethod(a_machine, trigger, "getLooped", triggerGetLooped);
    registerNativeMethod(a_machine, trigger, "getAction", triggerGetAction);
    return gmVariable(trigger);
}

// Summed in size_t and clamped, so a huge count cannot turn negative.
int TriggerSchedule::size() const {
    std::size_t count = 0;
    for (const auto& [key, slot] : m_slots) count += slot.size();
    return count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
}

// Releases the references only; the caller takes the entry out of its slot.
void TriggerSchedule::leave(gmMachine* a_machine, const ScheduleTables& a_tables,
                            const TriggerEntry& a_entry) {
    if (a_tables.keepAlive) a_tables.keepAlive->set(a_machine, a_entry.triggerId, gmVariable());
    if (!a_tables.roots) return;
    // While a slot fires, what left stays rooted until the last action has run.
    if (m_firing)
        m_leftWhileFiring.push_back(a_entry.trigger);
    else
        a_tables.roots->set(a_machine, a_entry.trigger, gmVariable());
}

void TriggerSchedule::append(gmMachine* a_machine, const ScheduleTables& a_tables, SlotKey a_key,
                             const TriggerEntry& a_entry) {
    enter(a_machine, a_tables, a_entry);
    m_slots[a_key].push_back(a_entry);
}

void TriggerSchedule::clear(gmMachine* a_machine, const ScheduleTables& a_tables) {
    for (const auto& [key, slot] : m_slots) {
        for (const TriggerEntry& entry : slot) leave(a_machine, a_tables, entry);
    }
    m_slots.clear();
}

void TriggerSchedule::purge(gmMachine* a_machine, const ScheduleTables& a_tables,
                            const TriggerNames& a_names) {
    for (auto slot = m_slots.begin(); slot != m_slots.end();) {
        Slot& entries = slot->second;
        // Compacts in place, keeping the order: with B tagged, [A, B, C] becomes [A, C] and kept
        // ends at 2.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (actionIsTagged(entries[i].action, a_names)) {
                leave(a_machine, a_tables, entries[i]);
            } else {
                if (kept != i) entries[kept] = entries[i];
                ++kept;
            }
        }
        entries.resize(kept);
        slot = entries.empty() ? m_slots.erase(slot) : std::next(slot);
    }
}

// Reorders within the trigger's own slot, so [A, B, C] with C moved becomes [C, A, B]. The key and
// the references stay as they are, and an unknown trigger changes nothing.
void TriggerSchedule::moveToFront(const gmTableObject* a_trigger) {
    SlotKey key;
    std::size_t index = 0;
    if (!find(a_trigger, &key, &index)) return;
    Slot& entries = m_slots[key];
    // Copied first, because the erase overwrites or destroys the element.
    TriggerEntry entry = entries[index];
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    entries.insert(entries.begin(), entry);
}

void TriggerSchedule::fire(gmMachine* a_machine, const ScheduleTables& a_tables, const TriggerNames& a_names,
                           SlotKey a_key, int* a_errorReports) {
    auto slot = m_slots.find(a_key);
    // An action that fires a slot of this same schedule gets no effect, which protects the shared
    // snapshot while it is being walked.
    if (slot == m_slots.end() || m_firing) return;
    m_firing = true;
    // Actions may append, purge or clear while they run, so the calls walk this copy. Tags are
    // also read up front: an action tagged by an earlier one in the same firing still runs.
    m_snapshot = slot->second;
    m_alive.resize(m_snapshot.size());
    for (std::size_t i = 0; i < m_snapshot.size(); ++i)
        m_alive[i] = !actionIsTagged(m_snapshot[i].action, a_names);

    Slot& entries = slot->second;
    // One-shot entries go before any action runs, so scripts already see the slot without them.
    // Take [A looped, B one-shot, C looped and tagged]: the slot becomes [A, C], A and B run, and
    // C stays until purge.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].looped) {
            leave(a_machine, a_tables, entries[i]);
        } else {
            if (kept != i) entries[kept] = entries[i];
            ++kept;
        }
    }
    entries.resize(kept);
    // From here on neither slot nor entries may be used: the erase, or a script changing the
    // schedule, can invalidate both.
    if (entries.empty()) m_slots.erase(slot);

    for (std::size_t i = 0; i < m_snapshot.size(); ++i) {
        if (!m_alive[i]) continue;
        if (runExecute(a_machine, m_snapshot[i].action, a_names)) continue;
        // Failures do not stop the remaining actions. The caller's counter limits printing to the
        // first four across calls that share it, and saturates instead of overflowing.
        if (*a_errorReports < 4) printScriptErrors(a_machine);
        if (*a_errorReports < INT32_MAX) ++*a_errorReports;
    }

    // Cleared before the deferred triggers lose their roots, so a later leave releases at once
    // again.
    m_firing = false;
    m_snapshot.clear();
    for (const gmVariable& trigger : m_leftWhileFiring) a_tables.roots->set(a_machine, trigger, gmVariable());
    m_leftWhileFiring.clear();
}

// A linear search by object identity; the outputs are written only on success.
bool TriggerSchedule::find(const gmTableObject* a_trigger, SlotKey* a_key, std::size_t* a_index) const {
    if (!a_trigger) return false;
    for (const auto& [key, slot] : m_slots) {
        for (std::size_t i = 0; i < slot.size(); ++i) {
            if (slot[i].trigger.getTableObject() == a_trigger) {
                *a_key = key;
                *a_index = i;
                return true;
            }
        }
    }
    return false;
}

gmVariable TriggerSchedule::first() const {
    return m_slots.empty() ? gmVariable() : triggerAt(m_slots.begin()->first, 0);
}

// Reads a position as a cursor that rolls on to the next slot. With [A, B] under one key and [C]
// under the next, index 1 of the first gives B and index 2 gives C. A key with no slot starts at
// the front of the next higher one, ignoring the index; past the last slot the result is null.
gmVariable TriggerSchedule::triggerAt(SlotKey a_key, std::size_t a_index) const {
    auto slot = m_slots.lower_bound(a_key);
    if (slot != m_slots.end() && slot->first == a_key) {
        if (a_index < slot->second.size()) return slot->second[a_index].trigger;
        ++slot;
    }
    for (; slot != m_slots.end(); ++slot) {
        if (!slot->second.empty()) return slot->second.front().trigger;
    }
    return gmVariable();
}
