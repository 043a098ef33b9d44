// An allocator for node-based containers that cuts single nodes one after another from slabs
// it keeps, and hands a freed node out again first: nodes made together lie together, so a walk
// over them in the order they were made reads memory in order. Arrays (a map's buckets) come from
// the heap. Copies and rebinds share the slabs, which last as long as any of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

class NodeSlabs {
public:
    NodeSlabs() = default;
    NodeSlabs(const NodeSlabs&) = delete;
    NodeSlabs& operator=(const NodeSlabs&) = delete;
    ~NodeSlabs() {
        for (const Slab& slab : m_slabs) ::operator delete(slab.memory, std::align_val_t(m_align));
    }
    // Whether a request for this one object is served here: the first single request fixes the
    // node's size and alignment.
    bool serves(std::size_t a_size, std::size_t a_align) {
        if (m_size == 0) {
            // Every node starts on a boundary of its alignment.
            m_align = a_align < alignof(void*) ? alignof(void*) : a_align;
            m_size = (a_size + m_align - 1) / m_align * m_align;
            m_requestSize = a_size;
            m_requestAlign = a_align;
        }
        return a_size == m_requestSize && a_align == m_requestAlign;
    }
    void* take() {
        ++m_live;
        if (!m_free.empty()) {
            void* node = m_free.back();
            m_free.pop_back();
            return node;
        }
        while (m_slab < m_slabs.size() && m_cut == m_slabs[m_slab].count) {
            ++m_slab;
            m_cut = 0;
        }
        if (m_slab == m_slabs.size()) {
            const std::size_t count =
                m_slabs.empty() ? 16 : std::min<std::size_t>(m_slabs.back().count * 2, kMaxSlab);
            const std::size_t bytes = count * m_size;
            m_slabs.push_back({::operator new(bytes, std::align_val_t(m_align)), count});
            m_cut = 0;
        }
        return static_cast<char*>(m_slabs[m_slab].memory) + m_size * m_cut++;
    }
    void give(void* a_node) {
        m_free.push_back(a_node);
        // With every node back, the slabs are cut from the start again, in order.
        if (--m_live == 0) {
            m_free.clear();
            m_slab = 0;
            m_cut = 0;
        }
    }

private:
    static constexpr std::size_t kMaxSlab = 1024;
    struct Slab {
        void* memory;
        std::size_t count;
    };
    std::vector<Slab> m_slabs;
    std::vector<void*> m_free;
    std::size_t m_slab = 0, m_cut = 0, m_live = 0;
    std::size_t m_size = 0, m_align = 0, m_requestSize = 0, m_requestAlign = 0;
};

template <typename T>
class NodePool {
public:
    using value_type = T;
    NodePool() : m_slabs(std::make_shared<NodeSlabs>()) {}
    template <typename U>
    NodePool(const NodePool<U>& a_other) : m_slabs(a_other.slabs()) {}
    T* allocate(std::size_t a_count) {
        if (a_count == 1 && m_slabs->serves(sizeof(T), alignof(T))) return static_cast<T*>(m_slabs->take());
        return static_cast<T*>(::operator new(a_count * sizeof(T), std::align_val_t(alignof(T))));
    }
    void deallocate(T* a_pointer, std::size_t a_count) {
        if (a_count == 1 && m_slabs->serves(sizeof(T), alignof(T))) {
            m_slabs->give(a_pointer);
            return;
        }
        ::operator delete(a_pointer, std::align_val_t(alignof(T)));
    }
    const std::shared_ptr<NodeSlabs>& slabs() const { return m_slabs; }
    template <typename U>
    bool operator==(const NodePool<U>& a_other) const {
        return m_slabs == a_other.slabs();
    }

private:
    std::shared_ptr<NodeSlabs> m_slabs;
};
