// The ordered (pattern, step) schedule of trigger entries that the main sequencer and every
// independent sequencer carry, with the Trigger objects, tagging, purging and the firing of a slot.
// Entries hold raw script values: the schedule's tables keep every entry's trigger and action alive
// for as long as the entry is scheduled, whatever scripts do to the trigger's fields.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <vector>

#include "script/value.h"

class gmMachine;
class gmTableObject;

struct SlotKey {
    std::int32_t pattern = 0;
    std::int32_t step = 0;
    auto operator<=>(const SlotKey&) const = default;
};

struct TriggerEntry {
    gmVariable action;
    bool looped = true;
    std::int32_t triggerId = 0;
    gmVariable trigger;
};

// The member names the schedule reads on every call, interned once per machine.
struct TriggerNames {
    void attach(gmMachine* machine);
    gmMachine* machine = nullptr;
    gmVariable seqRemove, execute;
};

// Where a schedule's entries live for the collector: `keepAlive` holds trigger id -> Trigger (the
// table scripts may see), `roots` (host-held, possibly the same table) Trigger -> action. While a
// slot fires, entries that leave keep their roots until its last action has run, so everything the
// firing calls stays alive whatever the actions remove or drop.
struct ScheduleTables {
    gmTableObject* keepAlive = nullptr;
    gmTableObject* roots = nullptr;
};

class TriggerSchedule {
public:
    using Slot = std::vector<TriggerEntry>;

    std::map<SlotKey, Slot>& slots() { return m_slots; }
    const std::map<SlotKey, Slot>& slots() const { return m_slots; }
    int size() const;
    bool empty() const { return m_slots.empty(); }

    void append(gmMachine* machine, const ScheduleTables& tables, SlotKey key, const TriggerEntry& entry);
    void clear(gmMachine* machine, const ScheduleTables& tables);
    // Drops the entries whose action is tagged, keeping the order of the rest; empty slots go.
    void purge(gmMachine* machine, const ScheduleTables& tables, const TriggerNames& names);
    // The first entry (in schedule order) whose trigger is `trigger` moves to the front of its slot.
    void moveToFront(const gmTableObject* trigger);
    // Fires the slot when present: one-shots leave before any action runs, actions tagged before the
    // first call still fire, entries added meanwhile wait for the next pass. Script errors raise
    // *errorReports; the first four print the pending script errors. The tables must stay alive
    // until it returns.
    void fire(gmMachine* machine, const ScheduleTables& tables, const TriggerNames& names, SlotKey key,
              int* errorReports);

    // Position of the first entry whose trigger is `trigger`; false when none is.
    bool find(const gmTableObject* trigger, SlotKey* key, std::size_t* index) const;
    // The trigger at (key, index), else at index 0 of the following slots; null past the end.
    gmVariable triggerAt(SlotKey key, std::size_t index) const;
    gmVariable first() const;

private:
    void leave(gmMachine* machine, const ScheduleTables& tables, const TriggerEntry& entry);

    std::map<SlotKey, Slot> m_slots;
    bool m_firing = false;
    Slot m_snapshot;
    std::vector<bool> m_alive;
    std::vector<gmVariable> m_leftWhileFiring;
};

bool actionIsTagged(const gmVariable& action, const TriggerNames& names);

// The Trigger table of a new entry, with the action's tagging methods bound; null when the action
// is not a table.
gmVariable newSequencerTrigger(gmMachine* machine, std::int32_t pattern, std::int32_t step,
                               const gmVariable& action, bool looped);
