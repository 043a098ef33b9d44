/*
 * Carries each entity's static finding from one pass to the next while the tables it was read from
 * stay unwritten. A pass calls begin, then in rising index order keeps an old item or starts a
 * fresh one with its bodies and watched tables, then calls end. Logged writes become numbers on a
 * rising counter, and an item goes stale once a change of its entity, or of a table shared between
 * entities, is numbered higher than its reading. Between passes the finished list can be searched
 * and items carried into the next pass.
 */
#include "physics/host/static_items.h"

#include <algorithm>
#include <cstdint>

#include "script/machine.h"
#include "script/table.h"

void StaticItems::begin(gmMachine* a_machine, std::uint64_t a_memoEpoch, std::uint64_t a_descriptionEpoch,
                        std::uint64_t a_round) {
    if (a_machine != m_machine || a_memoEpoch != m_memoEpoch || a_descriptionEpoch != m_descriptionEpoch) {
        clear();
        m_machine = a_machine;
        m_memoEpoch = a_memoEpoch;
        m_descriptionEpoch = a_descriptionEpoch;
    }
    // The log is read before it is cleared, or writes made since the last look would be lost and
    // stale items would pass as unchanged.
    readLog(a_machine);
    a_machine->clearTableChangeLog();
    m_logRead = 0;
    m_positionsMade = false;
    m_searches = 0;
    // The carried bits stay set: they are positions in m_items, and the swap below turns that list
    // into m_last with its positions intact.
    m_carryNext = 0;
    m_carryWaiting = INT32_MIN;
    m_last.swap(m_items);
    m_lastBodies.swap(m_bodies);
    m_items.clear();
    m_bodies.clear();
    m_next = 0;
    m_current = 0;
    m_round = a_round;
    m_started = false;
}

void StaticItems::readLog(gmMachine* a_machine) {
    const std::vector<gmTableObject*>& log = a_machine->tableChangeLog();
    // An overflowed log has lost entries, so every item goes stale. While the overflow lasts each
    // check comes back here and raises the position again, so even an item started meanwhile
    // fails.
    if (a_machine->tableChangeLogOverflowed()) {
        m_anyChangedAt = ++m_position;
        m_logRead = log.size();
        return;
    }
    for (size_t i = m_logRead; i < log.size(); ++i) {
        auto found = m_readFor.find(log[i]);
        if (!found) continue;
        ++m_position;
        // A table read for one entity dates that entity alone; a shared one, stored as null, dates
        // all items at once, as its readers are not listed.
        if (found->second) {
            m_changedAt[found->second] = m_position;
        } else {
            m_anyChangedAt = m_position;
        }
    }
    m_logRead = log.size();
}

const StaticItem* StaticItems::unchanged(gmMachine* a_machine, std::int32_t a_index,
                                         gmTableObject* a_entity) {
    while (m_next < m_last.size() && m_last[m_next].index < a_index) ++m_next;
    if (m_next == m_last.size() || m_last[m_next].index != a_index) return nullptr;
    const StaticItem& item = m_last[m_next];
    if (item.entity != a_entity) return nullptr;
    return stillUnchanged(a_machine, item) ? &item : nullptr;
}

bool StaticItems::stillUnchanged(gmMachine* a_machine, const StaticItem& a_item) {
    // Whatever the pass wrote so far counts as well.
    if (a_machine->tableChangeLog().size() != m_logRead || a_machine->tableChangeLogOverflowed())
        readLog(a_machine);
    if (m_anyChangedAt > a_item.readAt) return false;
    auto changed = m_changedAt.find(a_item.entity);
    // Equal counts as unchanged, since start reads the log before it takes the position. An entity
    // changed at 7 and then read has readAt 7 and is good; a later logged write gets at least 8
    // and makes it stale.
    return !changed || changed->second <= a_item.readAt;
}

const StaticItem* StaticItems::current(gmMachine* a_machine, std::int32_t a_index, std::uint64_t a_round) {
    if (a_round != m_round || a_machine != m_machine) return nullptr;
    if (m_current >= m_items.size() || m_items[m_current].index > a_index) m_current = 0;
    while (m_current < m_items.size() && m_items[m_current].index < a_index) ++m_current;
    if (m_current == m_items.size() || m_items[m_current].index != a_index) return nullptr;
    // The item still being noted is not one yet.
    if (m_started && m_current + 1 == m_items.size()) return nullptr;
    const StaticItem& item = m_items[m_current];
    return stillUnchanged(a_machine, item) ? &item : nullptr;
}

// The item must come from m_last, because its firstBody is an offset into m_lastBodies; here it is
// rebased to the end of m_bodies. readAt is copied as it was, so a write after the original
// reading still makes the kept item stale.
void StaticItems::keep(const StaticItem& a_item) {
    m_items.push_back(a_item);
    m_items.back().firstBody = static_cast<std::uint32_t>(m_bodies.size());
    m_items.back().passedOver = true;
    const StaticItemBody* bodies = m_lastBodies.data() + a_item.firstBody;
    m_bodies.insert(m_bodies.end(), bodies, bodies + a_item.bodyCount);
    m_started = false;
}

void StaticItems::start(gmMachine* a_machine, std::int32_t a_index, gmTableObject* a_entity,
                        StaticEntityMemo* a_memo) {
    // Catches up with the log first, so that writes made before this reading get positions no
    // higher than readAt.
    if (a_machine->tableChangeLog().size() != m_logRead || a_machine->tableChangeLogOverflowed())
        readLog(a_machine);
    StaticItem item;
    item.index = a_index;
    item.entity = a_entity;
    item.memo = a_memo;
    item.readAt = m_position;
    item.firstBody = static_cast<std::uint32_t>(m_bodies.size());
    m_items.push_back(item);
    m_started = true;
}

void StaticItems::addBody(gmTableObject* a_body, StaticDescriptionEntry* a_entry) {
    if (!m_started) return;
    m_bodies.push_back({a_body, a_entry});
    ++m_items.back().bodyCount;
}

void StaticItems::watch(gmTableObject* a_table) {
    if (!m_started || !a_table) return;
    gmTableObject* entity = m_items.back().entity;
    auto [slot, made] = m_readFor.try_emplace(a_table);
    // An unmarked table under a known address is a new table where a collected one was.
    if (made || !a_table->isChangeLogged()) {
        slot->second = entity;
        a_table->setChangeLogged(true);
    } else if (slot->second != entity) {
        // A second entity reads the same table: null marks it as shared, and a later write to it
        // makes every item stale.
        slot->second = nullptr;
    }
}

void StaticItems::abandon() {
    if (!m_started) return;
    // The started item's bodies are the tail of m_bodies, so cutting at its firstBody removes
    // exactly those.
    m_bodies.resize(m_items.back().firstBody);
    m_items.pop_back();
    m_started = false;
}

void StaticItems::end() {
    m_started = false;
    // Whatever was carried and not kept yet goes now, in order.
    keepCarried(INT32_MAX);
    dropCarried();
    // Forgetting changes or tables only costs the items their next pass over.
    if (m_changedAt.size() > 4096) {
        m_changedAt.clear();
        // Stands in for the forgotten changes: items read before the present position go stale,
        // while those read at it have had no change since and stay good.
        m_anyChangedAt = m_position;
    }
    if (m_readFor.size() > 16 * m_items.size() + 65536) clear();
}

void StaticItems::clear() {
    m_positionsMade = false;
    m_searches = 0;
    dropCarried();
    m_items.clear();
    m_last.clear();
    m_bodies.clear();
    m_lastBodies.clear();
    m_next = 0;
    m_started = false;
    m_readFor.clear();
    m_changedAt.clear();
    m_anyChangedAt = ++m_position;
}

void StaticItems::makePositions() {
    m_positionsMade = true;
    std::int32_t largest = -1;
    for (const StaticItem& item : m_items) largest = std::max(largest, item.index);
    m_positionOf.assign(static_cast<size_t>(largest + 1), -1);
    for (size_t position = 0; position < m_items.size(); ++position) {
        if (m_items[position].index >= 0)
            m_positionOf[static_cast<size_t>(m_items[position].index)] = static_cast<std::int32_t>(position);
    }
}

const StaticItem* StaticItems::peekLastItem(std::int32_t a_index) {
    if (!m_positionsMade) {
        // A few look-ups search the items, in index order; many make a table of them first.
        if (++m_searches <= kSearchesBeforePositions) {
            // The search relies on m_items being in rising index order, as a pass in that order
            // leaves it. The 65th look-up since begin or clear is the first to build the table.
            auto found = std::lower_bound(
                m_items.begin(), m_items.end(), a_index,
                [](const StaticItem& item, std::int32_t index) { return item.index < index; });
            return found != m_items.end() && found->index == a_index ? &*found : nullptr;
        }
        makePositions();
    }
    if (a_index < 0 || static_cast<size_t>(a_index) >= m_positionOf.size()) return nullptr;
    const std::int32_t position = m_positionOf[static_cast<size_t>(a_index)];
    return position < 0 ? nullptr : &m_items[static_cast<size_t>(position)];
}

const StaticItem* StaticItems::lastItem(gmMachine* a_machine, std::int32_t a_index, gmTableObject* a_entity) {
    if (a_machine != m_machine || m_started) return nullptr;
    const StaticItem* item = peekLastItem(a_index);
    if (!item || item->entity != a_entity) return nullptr;
    return stillUnchanged(a_machine, *item) ? item : nullptr;
}

void StaticItems::carry(const StaticItem& a_item) {
    // The position comes from the address, so the item must be the one in m_items itself, not a
    // copy. Position 70 becomes bit 6 of word 1.
    const size_t position = static_cast<size_t>(&a_item - m_items.data());
    if (position >= m_items.size()) return;
    if (m_carried.size() < (m_items.size() + 63) / 64) m_carried.resize((m_items.size() + 63) / 64, 0);
    std::uint64_t& word = m_carried[position / 64];
    const std::uint64_t bit = 1ull << (position % 64);
    if (!(word & bit)) ++m_carriedCount;
    word |= bit;
}

void StaticItems::keepCarried(std::int32_t a_below) {
    // The walk asks at every index: until it passes the next carried item, nothing is looked at.
    if (m_carriedCount == 0 || a_below <= m_carryWaiting) return;
    const size_t words = std::min(m_carried.size(), (m_last.size() + 63) / 64);
    for (size_t w = m_carryNext / 64; w < words; ++w) {
        std::uint64_t word = m_carried[w] & (w == m_carryNext / 64 ? ~0ull << (m_carryNext % 64) : ~0ull);
        for (; word; word &= word - 1) {
            const size_t position = w * 64 + static_cast<size_t>(__builtin_ctzll(word));
            if (position >= m_last.size()) break;
            // With carried items at 10 and 40, a call for 11 keeps the first and waits at 40;
            // calls up to 40 then return at once, and 41 resumes here.
            if (m_last[position].index >= a_below) {
                m_carryNext = position;
                m_carryWaiting = m_last[position].index;
                return;
            }
            keep(m_last[position]);
            m_carryNext = position + 1;
        }
    }
    m_carryNext = m_last.size();
    m_carryWaiting = INT32_MAX;
}

void StaticItems::dropCarried() {
    std::fill(m_carried.begin(), m_carried.end(), 0);
    m_carriedCount = 0;
    m_carryNext = 0;
    m_carryWaiting = INT32_MIN;
}
