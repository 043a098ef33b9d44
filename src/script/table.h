// The script machine's one container: an open hash of fixed nodes with coalesced chaining in one
// power-of-two node array. Keys compare by identity; every table carries a 64-bit change stamp.
#pragma once

#include <cstdint>
#include <vector>

#include "script/collector.h"
#include "script/object.h"
#include "script/value.h"

class gmTableObject;

struct gmTableNode {
    gmTableNode* m_next;
    gmVariable m_key;  // type null marks a free node
    gmVariable m_value;
};

// The machine's hook for watched tables, called after a change and, with destroyed set, when the
// collector frees a watched table. It gets the machine so that whoever watches finds its own state.
using gmTableWatchFunction = void (*)(gmMachine* a_machine, gmTableObject* a_table, bool a_destroyed);

class gmTableObject : public gmObject {
public:
    // Inline: the interpreter's member, index and global reads all land here. An object key is
    // its reference, so its chain is walked on the payload alone before the type is looked at.
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    gmVariable get(const gmVariable& a_key) const {
        if (!m_nodes) return gmVariable();
        if (a_key.m_type > GM_FLOAT) {
            const std::uint64_t payload = a_key.m_payload;
            for (const gmTableNode* node = mainPosition(a_key); node; node = node->m_next) {
                if (node->m_key.m_payload == payload && node->m_key.m_type == a_key.m_type) return node->m_value;
            }
            return gmVariable();
        }
        if (a_key.isNull()) return gmVariable();
        for (const gmTableNode* node = mainPosition(a_key); node; node = node->m_next) {
            if (gmSameKey(node->m_key, a_key)) return node->m_value;
        }
        return gmVariable();
    }
    gmVariable get(int a_key) const { return get(gmVariable::makeInt(a_key)); }
    // Interns the text first, so an absent key still creates or revives the string.
    gmVariable getByString(gmMachine* a_machine, const char* a_key) const;

    // Inserts, overwrites or, for a null value, removes. A null key is ignored.
    // a_noBarrier is for the table's own rebuild only.
    void set(gmMachine* a_machine, const gmVariable& a_key, const gmVariable& a_value,
             bool a_noBarrier = false);
    void set(gmMachine* a_machine, int a_key, const gmVariable& a_value) {
        set(a_machine, gmVariable::makeInt(a_key), a_value);
    }
    void setByString(gmMachine* a_machine, const char* a_key, const gmVariable& a_value);
    // The overwrite step of set, inline for the interpreter's member writes: a present
    // key and a value that is not null. False, with nothing done, for anything else.
    bool overwrite(gmMachine* a_machine, gmGarbageCollector& a_gc, const gmVariable& a_key,
                   const gmVariable& a_value) {
        if (!m_nodes || a_value.isNull()) return false;
        for (gmTableNode* node = mainPosition(a_key); node; node = node->m_next) {
            if (!gmSameKey(node->m_key, a_key)) continue;
            if (node->m_value.isReference()) a_gc.barrier(node->m_value.getObject());
            bool changed = !gmSameKey(node->m_value, a_value);
            // Field by field: the value is often an int whose payload was written just before.
            node->m_value.m_type = a_value.m_type;
            node->m_value.m_payload = a_value.m_payload;
            if (changed) noteChange(a_machine, a_key);
            return true;
        }
        return false;
    }
    // The index of the node holding a_key, or -1. The key stays there until an insertion or a
    // removal, each of which changes the stamp.
    int nodeIndexOf(const gmVariable& a_key) const {
        if (!m_nodes) return -1;
        for (const gmTableNode* node = mainPosition(a_key); node; node = node->m_next) {
            if (gmSameKey(node->m_key, a_key)) return static_cast<int>(node - m_nodes);
        }
        return -1;
    }
    // overwrite() at the node nodeIndexOf gave for a_key, known to hold a_held still: the node is
    // written without being read first, so a walk writing many tables waits on none of them.
    void overwriteAt(gmMachine* a_machine, gmGarbageCollector& a_gc, int a_index, const gmVariable& a_key,
                     const gmVariable& a_value, const gmVariable& a_held) {
        gmTableNode* node = &m_nodes[a_index];
        if (a_held.isReference()) a_gc.barrier(a_held.getObject());
        const bool changed = !gmSameKey(a_held, a_value);
        node->m_value.m_type = a_value.m_type;
        node->m_value.m_payload = a_value.m_payload;
        if (changed) noteChange(a_machine, a_key);
    }
    // One overwriteAt of a run: the node, its key, the value and the value the node still holds.
    struct NodeWrite {
        int index;
        const gmVariable* key;
        gmVariable value;
        const gmVariable* held;
    };
    // overwriteAt of each in turn, for a table neither watched nor change-logged: nobody hears of
    // the writes one by one, so the table takes the stamps they would take and keeps the last.
    // False, with nothing done, for a watched or logged table.
    bool overwriteEachAt(gmMachine* a_machine, gmGarbageCollector& a_gc, const NodeWrite* a_writes,
                         int a_count);
    void remove(gmMachine* a_machine, const gmVariable& a_key) { set(a_machine, a_key, gmVariable()); }
    void removeByString(gmMachine* a_machine, const char* a_key) {
        setByString(a_machine, a_key, gmVariable());
    }

    // Cursor -2 starts, -1 means finished; on success the cursor is the node's index + 1.
    gmTableNode* nextNode(int* a_cursor) const;
    // For a table that never held an entry and is about to get exactly the int keys 0 .. a_count - 1
    // in that order: the node array those insertions would end with, made at once.
    void reserveAppends(gmMachine* a_machine, int a_count);
    // Appends the tables (null ones skipped) as set(count(), table) one by one would, and for a table
    // that never held an entry writes the nodes those appends end with in one pass.
    void appendTables(gmMachine* a_machine, gmTableObject* const* a_tables, int a_count);
    // Scratch for insertFresh, kept by the caller so that its storage is reused.
    struct FreshScratch {
        struct Node {
            std::int32_t next;
            gmVariable key, value;
        };
        std::vector<std::vector<Node>> levels;
    };
    // For a table that never held an entry: the node array that set(keys[i], values[i]) for i in
    // order would end with, worked out in the scratch and written at once. Values must not be null
    // and keys not null; false, with nothing done, otherwise.
    bool insertFresh(gmMachine* a_machine, const gmVariable* a_keys, const gmVariable* a_values, int a_count,
                     FreshScratch& a_scratch);
    gmTableObject* duplicate(gmMachine* a_machine) const;
    // A copy whose node array is this one's, node for node, so it iterates in the same order: the
    // table a fresh one would become by the same insertions as this one.
    gmTableObject* clone(gmMachine* a_machine) const;

    // Asks for the line of the node where a_key's chain starts, for walks that are about to read the
    // same key of many tables: their waits on memory then overlap.
    void prefetchKey(const gmVariable& a_key) const {
#if defined(__GNUC__)
        if (m_nodes) __builtin_prefetch(mainPosition(a_key));
#else
        static_cast<void>(a_key);
#endif
    }

    int count() const { return m_slotsUsed; }
    int getSlotCount() const { return m_tableSize; }
    // Changes with every insertion, removal or value change, and at creation and destruction.
    std::uint64_t changeStamp() const { return m_changeStamp; }
    bool isWatched() const { return m_watched != 0; }
    // Watching again keeps the watcher's marks; ending the watch drops them.
    void setWatched(bool a_watched) { m_watched = a_watched ? (m_watched | 1) : 0; }
    // Bits (above the first) a watcher keeps on a watched table for itself.
    bool hasWatchMark(std::uint8_t a_mark) const { return (m_watched & a_mark) != 0; }
    void setWatchMark(std::uint8_t a_mark, bool a_on) {
        if (m_watched) m_watched = static_cast<std::uint8_t>(a_on ? (m_watched | a_mark) : (m_watched & ~a_mark));
    }
    // Whether every change of the table, its destruction included, goes into the machine's table
    // change log. A new table is not logged.
    bool isChangeLogged() const { return m_changeLogged != 0; }
    void setChangeLogged(bool a_logged) { m_changeLogged = a_logged ? 1 : 0; }
    // A hint that the node where the key would be found is read soon.
    void prefetch(const gmVariable& a_key) const {
        if (m_nodes) __builtin_prefetch(mainPosition(a_key));
    }

    void destruct(gmMachine* a_machine) override;
    bool trace(gmMachine* a_machine, gmGarbageCollector* a_gc, int a_workLeft, int* a_workDone) override;
    int getType() const override { return GM_TABLE; }

private:
    friend class gmMachine;
    explicit gmTableObject(gmMachine* a_machine);

    static std::uint32_t keyHash(const gmVariable& a_key) {
        if (a_key.m_type <= GM_FLOAT) return a_key.low32();
        const std::uint64_t p = a_key.m_payload;
        return static_cast<std::uint32_t>(((p ^ (p >> 31)) * 0x9E3779B97F4A7C15ull) >> 32);
    }
    gmTableNode* mainPosition(const gmVariable& a_key) const {
        return &m_nodes[keyHash(a_key) & static_cast<std::uint32_t>(m_tableSize - 1)];
    }
    void allocNodes(gmMachine* a_machine, int a_size);
    void resize(gmMachine* a_machine);
    void restamp(gmMachine* a_machine);
    // A value changed: a new stamp, and the machine's watch hook for a watched table.
    void noteChange(gmMachine* a_machine, const gmVariable& a_key);

    // One cache line, as the pool hands them out: a read of the table waits on a single line. The
    // flags fill the base's tail.
    std::uint8_t m_watched = 0;
    std::uint8_t m_changeLogged = 0;
    int m_tableSize = 0;
    gmTableNode* m_nodes = nullptr;
    gmTableNode* m_firstFree = nullptr;
    std::uint64_t m_changeStamp = 0;
    int m_slotsUsed = 0;
};
