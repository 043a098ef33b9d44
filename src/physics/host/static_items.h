// What the static pass found for each entity of the last step, in entity order, and which of those
// entities had a table change since. Every table an entity's finding was read from is marked for
// the machine's change log, so an entity nobody wrote to is passed over without reading any of its
// tables again: its bodies' stored descriptions are appended as they were.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/host/flat_map.h"

class gmMachine;
class gmTableObject;
struct StaticDescriptionEntry;
struct StaticEntityMemo;

// A body of the entity: one the step lists as moving (no entry), or one described from `entry`.
struct StaticItemBody {
    gmTableObject* body = nullptr;
    StaticDescriptionEntry* entry = nullptr;
};

struct StaticItem {
    std::int32_t index = -1;
    gmTableObject* entity = nullptr;
    StaticEntityMemo* memo = nullptr;
    // The log position when the entity was read: a change noted later makes the item stale.
    std::uint64_t readAt = 0;
    std::uint32_t firstBody = 0, bodyCount = 0;
    // Passed over by this pass, unchanged since an earlier one.
    bool passedOver = false;
};

class StaticItems {
public:
    // The start of a pass: what the last one found becomes the list to take items from. `epoch`
    // names the memos and stored descriptions the items point at; another one drops every item.
    void begin(gmMachine* machine, std::uint64_t memoEpoch, std::uint64_t descriptionEpoch,
               std::uint64_t round);
    // The last pass's item of the entity at the index, when nothing of it changed since; items of
    // lower indices are passed over for good.
    const StaticItem* unchanged(gmMachine* machine, std::int32_t index, gmTableObject* entity);
    // Whether the item found unchanged still is, after what the pass wrote since.
    bool stillUnchanged(gmMachine* machine, const StaticItem& item);
    const StaticItemBody* bodies(const StaticItem& item) const {
        return m_lastBodies.data() + item.firstBody;
    }
    // This pass's item of the entity at the index, when the pass ran in the description round
    // given and nothing of the entity changed since it was read; asked in rising index order.
    const StaticItem* current(gmMachine* machine, std::int32_t index, std::uint64_t round);
    // Keeps an item of the last pass for the next.
    void keep(const StaticItem& item);
    // A fresh item; its bodies and tables follow.
    void start(gmMachine* machine, std::int32_t index, gmTableObject* entity, StaticEntityMemo* memo);
    void addBody(gmTableObject* body, StaticDescriptionEntry* entry);
    // The started item's last body turned out to be described from the entry.
    void setLastEntry(StaticDescriptionEntry* entry) {
        if (m_started) m_bodies.back().entry = entry;
    }
    // A table the started item was read from.
    void watch(gmTableObject* table);
    // The started item cannot be taken as it is: it is dropped.
    void abandon();
    // Between passes, for a search that leaves out entities the next pass would pass over: the last
    // pass's item of the entity at the index, when nothing of it changed since, asked in any order.
    const StaticItem* lastItem(gmMachine* machine, std::int32_t index, gmTableObject* entity);
    // The same as it stands, unchecked, for hints.
    const StaticItem* peekLastItem(std::int32_t index);
    const StaticItemBody* lastItemBodies(const StaticItem& item) const {
        return m_bodies.data() + item.firstBody;
    }
    // The item lastItem gave goes into the next pass as it is, its entity not walked.
    void carry(const StaticItem& item);
    // In the pass: keeps the carried items of indices below `index`, in order (all of them for
    // INT32_MAX); or forgets them, when their entities are walked after all.
    void keepCarried(std::int32_t below);
    void dropCarried();
    // The item of the last pass a few ahead of the walk, for hints.
    const StaticItem* ahead(size_t distance) const {
        return m_next + distance < m_last.size() ? &m_last[m_next + distance] : nullptr;
    }
    // Bounds what is kept for tables and changes no item needs any more.
    void end();
    void clear();

private:
    void readLog(gmMachine* machine);

    gmMachine* m_machine = nullptr;
    std::uint64_t m_memoEpoch = 0, m_descriptionEpoch = 0;
    std::vector<StaticItem> m_items, m_last;
    std::vector<StaticItemBody> m_bodies, m_lastBodies;
    size_t m_next = 0, m_current = 0;
    std::uint64_t m_round = 0;
    bool m_started = false;
    // Each marked table's entity, null for a table read for several.
    FlatMap<gmTableObject*, gmTableObject*> m_readFor;
    // Each entity's latest change, as a log position; the latest change of a shared table.
    FlatMap<gmTableObject*, std::uint64_t> m_changedAt;
    std::uint64_t m_anyChangedAt = 0;
    std::uint64_t m_position = 1;
    size_t m_logRead = 0;
    // Each index's item position in m_items, for lastItem; made once between passes.
    std::vector<std::int32_t> m_positionOf;
    bool m_positionsMade = false;
    static constexpr size_t kSearchesBeforePositions = 64;
    size_t m_searches = 0;
    void makePositions();
    // A bit per carried item, by its position: in m_items between passes, in m_last during one.
    std::vector<std::uint64_t> m_carried;
    size_t m_carriedCount = 0, m_carryNext = 0;
    // The index of the carried item the walk has yet to reach (INT32_MAX past the last one).
    std::int32_t m_carryWaiting = INT32_MIN;
};
