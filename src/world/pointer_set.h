// A set of object addresses by identity with open addressing, for the flush's "met before" and
// "deleted" sets: clearing keeps the slots, so a steady flush allocates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class PointerSet {
public:
    void clear() {
        if (m_count == 0) return;
        std::fill(m_slots.begin(), m_slots.end(), nullptr);
        m_count = 0;
    }
    bool empty() const { return m_count == 0; }
    // True when the address was not in the set yet.
    bool insert(const void* a_pointer) {
        if ((m_count + 1) * 2 > m_slots.size()) grow();
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = slotOf(a_pointer) & mask;; i = (i + 1) & mask) {
            if (m_slots[i] == a_pointer) return false;
            if (!m_slots[i]) {
                m_slots[i] = a_pointer;
                ++m_count;
                return true;
            }
        }
    }
    bool contains(const void* a_pointer) const {
        if (m_count == 0) return false;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = slotOf(a_pointer) & mask; m_slots[i]; i = (i + 1) & mask) {
            if (m_slots[i] == a_pointer) return true;
        }
        return false;
    }

private:
    static std::size_t slotOf(const void* a_pointer) {
        const auto bits = reinterpret_cast<std::uintptr_t>(a_pointer);
        return static_cast<std::size_t>((bits ^ (bits >> 29)) * 0x9E3779B97F4A7C15ull >> 20);
    }
    void grow() {
        std::vector<const void*> old(std::max<std::size_t>(64, m_slots.size() * 2), nullptr);
        old.swap(m_slots);
        m_count = 0;
        for (const void* pointer : old) {
            if (pointer) insert(pointer);
        }
    }

    std::vector<const void*> m_slots;
    std::size_t m_count = 0;
};
