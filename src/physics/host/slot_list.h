// Records for engine objects that carry their record's number, so that finding one is an index
// rather than a look-up keyed by the object's address. Numbers start at 1 (0 is the engine's
// "none"), and a freed number is given out again before the list grows.
#pragma once

#include <cstdint>
#include <vector>

template <typename T>
class SlotList {
public:
    std::uint32_t add(const T& a_value) {
        ++m_count;
        if (!m_free.empty()) {
            const std::uint32_t slot = m_free.back();
            m_free.pop_back();
            m_entries[slot - 1] = {a_value, true};
            return slot;
        }
        m_entries.push_back({a_value, true});
        return static_cast<std::uint32_t>(m_entries.size());
    }
    // Null for 0, a freed number or one never given out. Good until the next add.
    T* find(std::uint32_t a_slot) {
        if (a_slot == 0 || a_slot > m_entries.size() || !m_entries[a_slot - 1].live) return nullptr;
        return &m_entries[a_slot - 1].value;
    }
    const T* find(std::uint32_t a_slot) const { return const_cast<SlotList*>(this)->find(a_slot); }
    void remove(std::uint32_t a_slot) {
        if (!find(a_slot)) return;
        m_entries[a_slot - 1] = Entry();
        m_free.push_back(a_slot);
        --m_count;
    }
    void clear() {
        m_entries.clear();
        m_free.clear();
        m_count = 0;
    }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Every live record, in the order of their numbers.
    template <typename Visit>
    void forEach(Visit a_visit) const {
        for (const Entry& entry : m_entries) {
            if (entry.live) a_visit(entry.value);
        }
    }

private:
    struct Entry {
        T value{};
        bool live = false;
    };
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_free;
    std::size_t m_count = 0;
};
