// Maps and sets keyed by object addresses or identities, with open addressing and linear probing,
// for what a step collects: clearing keeps the slots, so a step that fills them to the size of the
// last one allocates nothing. A key of zero (the null pointer, identity 0) marks a free slot, so
// it is kept in a slot of its own. The subset of the standard containers' interface the step
// uses; an erase closes its gap by moving later keys of the run back, so no tombstones build up.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "physics/host/prefetch.h"

template <typename Key, typename Value>
class FlatMap {
public:
    struct Slot {
        Key first{};
        Value second{};
    };
    using iterator = Slot*;
    using const_iterator = const Slot*;

    std::size_t size() const { return m_count + (m_hasZero ? 1 : 0); }
    bool empty() const { return size() == 0; }
    void clear() {
        m_hasZero = false;
        if (m_count == 0) return;
        std::fill(m_slots.begin(), m_slots.end(), Slot());
        m_count = 0;
    }
    iterator end() { return nullptr; }
    const_iterator end() const { return nullptr; }
    iterator find(Key a_key) {
        if (!a_key) return m_hasZero ? &m_zero : nullptr;
        if (m_count == 0) return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = slotOf(a_key) & mask; m_slots[i].first; i = (i + 1) & mask) {
            if (m_slots[i].first == a_key) return &m_slots[i];
        }
        return nullptr;
    }
    const_iterator find(Key a_key) const { return const_cast<FlatMap*>(this)->find(a_key); }
    // A hint that the key is looked up soon: its home slot is asked for.
    void prefetch(Key a_key) const {
#if defined(__GNUC__)
        // Not through prefetchObject: the compiler dropped the hint behind its null test here.
        if (a_key && !m_slots.empty()) __builtin_prefetch(&m_slots[slotOf(a_key) & (m_slots.size() - 1)]);
#else
        static_cast<void>(a_key);
#endif
    }
    std::size_t count(Key a_key) const { return find(a_key) ? 1 : 0; }
    // The slot of the key, made with a default value when missing; the bool says it was made.
    std::pair<iterator, bool> try_emplace(Key a_key) {
        if (!a_key) {
            const bool made = !m_hasZero;
            if (made) m_zero.second = Value();
            m_hasZero = true;
            return {&m_zero, made};
        }
        if ((m_count + 1) * 2 > m_slots.size()) grow();
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = slotOf(a_key) & mask;; i = (i + 1) & mask) {
            if (m_slots[i].first == a_key) return {&m_slots[i], false};
            if (!m_slots[i].first) {
                m_slots[i].first = a_key;
                m_slots[i].second = Value();
                ++m_count;
                return {&m_slots[i], true};
            }
        }
    }
    // Like the standard emplace: an existing key keeps its value.
    std::pair<iterator, bool> emplace(Key a_key, const Value& a_value) {
        auto [slot, made] = try_emplace(a_key);
        if (made) slot->second = a_value;
        return {slot, made};
    }
    Value& operator[](Key a_key) { return try_emplace(a_key).first->second; }
    // Removes the key; the count removed (0 or 1).
    std::size_t erase(Key a_key) {
        if (!a_key) {
            const bool had = m_hasZero;
            m_hasZero = false;
            return had ? 1 : 0;
        }
        iterator found = find(a_key);
        if (!found) return 0;
        const std::size_t mask = m_slots.size() - 1;
        std::size_t gap = static_cast<std::size_t>(found - m_slots.data());
        for (std::size_t next = (gap + 1) & mask; m_slots[next].first; next = (next + 1) & mask) {
            // A key whose home lies cyclically in (gap, next] is still reachable where it is.
            const std::size_t home = slotOf(m_slots[next].first) & mask;
            const bool reachable = gap <= next ? (gap < home && home <= next) : (gap < home || home <= next);
            if (reachable) continue;
            m_slots[gap] = std::move(m_slots[next]);
            gap = next;
        }
        m_slots[gap] = Slot();
        --m_count;
        return 1;
    }
    // Every key with its value, in slot order.
    template <typename Visit>
    void forEach(Visit&& a_visit) const {
        if (m_hasZero) a_visit(m_zero.first, m_zero.second);
        if (m_count == 0) return;
        for (const Slot& slot : m_slots) {
            if (slot.first) a_visit(slot.first, slot.second);
        }
    }

private:
    static std::size_t slotOf(Key a_key) {
        std::uint64_t bits;
        if constexpr (std::is_pointer_v<Key>)
            bits = reinterpret_cast<std::uintptr_t>(a_key);
        else
            bits = static_cast<std::uint64_t>(a_key);
        return static_cast<std::size_t>((bits ^ (bits >> 29)) * 0x9E3779B97F4A7C15ull >> 20);
    }
    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(64, m_slots.size() * 2));
        old.swap(m_slots);
        m_count = 0;
        for (Slot& slot : old) {
            if (slot.first) try_emplace(slot.first).first->second = std::move(slot.second);
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
    Slot m_zero;
    bool m_hasZero = false;
};

template <typename Key>
class FlatSet {
public:
    std::size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    void clear() {
        m_map.clear();
        m_stale = true;
    }
    std::size_t count(Key a_key) const { return m_map.count(a_key); }
    void prefetch(Key a_key) const { m_map.prefetch(a_key); }
    // True when the key was not in the set yet.
    bool insert(Key a_key) {
        const bool added = m_map.try_emplace(a_key).second;
        m_stale = m_stale || added;
        return added;
    }
    std::size_t erase(Key a_key) {
        const std::size_t erased = m_map.erase(a_key);
        m_stale = m_stale || erased != 0;
        return erased;
    }
    // Never 0, and unlike any stamp this or another set gave before whenever the keys may have
    // changed since: an answer of count() noted with the stamp holds while the stamp stays.
    std::uint64_t stamp() const {
        if (m_stale) {
            static std::atomic<std::uint64_t> s_next{1};
            m_stamp = s_next.fetch_add(1, std::memory_order_relaxed);
            m_stale = false;
        }
        return m_stamp;
    }
    // Every key, in slot order.
    template <typename Visit>
    void forEach(Visit&& a_visit) const {
        m_map.forEach([&](Key a_key, std::uint8_t) { a_visit(a_key); });
    }

private:
    FlatMap<Key, std::uint8_t> m_map;
    mutable std::uint64_t m_stamp = 0;
    mutable bool m_stale = true;
};
