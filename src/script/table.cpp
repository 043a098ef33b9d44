// Tables: coalesced chaining inside one node array. A key lives at its main position unless that
// node was taken first; collisions go to the free node, which only moves towards index 0, and the
// array is resized only when no free node is left.

#include "script/table.h"

#include <cstring>
#include <new>

#include "script/machine.h"

namespace {

bool sameValue(const gmVariable& a, const gmVariable& b) {
    return gmSameKey(a, b);
}

}  // namespace

gmTableObject::gmTableObject(gmMachine* a_machine) {
    restamp(a_machine);
}

void gmTableObject::restamp(gmMachine* a_machine) {
    m_changeStamp = a_machine->takeTableStamp();
}

void gmTableObject::noteChange(gmMachine* a_machine, const gmVariable& a_key) {
    const std::uint64_t previous = m_changeStamp;
    restamp(a_machine);
    a_machine->noteKeyChange(a_key);
    if (m_watched) a_machine->reportTableChange(this, a_key, previous, false);
}

void gmTableObject::allocNodes(gmMachine* a_machine, int a_size) {
    int bytes = a_size * static_cast<int>(sizeof(gmTableNode));
    // All-zero bytes are a free node: no next, null key, null value.
    m_nodes = static_cast<gmTableNode*>(a_machine->getSmallAllocator().allocZeroed(bytes));
    m_tableSize = a_size;
    m_slotsUsed = 0;
    m_firstFree = &m_nodes[a_size - 1];
}

void gmTableObject::reserveAppends(gmMachine* a_machine, int a_count) {
    if (m_nodes || a_count <= 0) return;
    // Dense keys sit at their main positions; the array doubles when the last node is taken.
    int size = 4;
    while (size <= a_count) size *= 2;
    allocNodes(a_machine, size);
}

void gmTableObject::appendTables(gmMachine* a_machine, gmTableObject* const* a_tables, int a_count) {
    if (m_nodes || m_watched || a_count <= 0) {
        for (int i = 0; i < a_count; ++i) {
            if (a_tables[i]) set(a_machine, count(), gmVariable(a_tables[i]));
        }
        return;
    }
    int entries = 0;
    for (int i = 0; i < a_count; ++i) entries += a_tables[i] ? 1 : 0;
    if (entries == 0) return;
    int size = 4;
    while (size <= entries) size *= 2;
    m_nodes = static_cast<gmTableNode*>(
        a_machine->getSmallAllocator().alloc(size * static_cast<int>(sizeof(gmTableNode))));
    m_tableSize = size;
    // Key i at its main position, node i; the free node stays the last one, which no key reaches.
    int used = 0;
    for (int i = 0; i < a_count; ++i) {
        if (!a_tables[i]) continue;
        gmTableNode& node = m_nodes[used];
        node.m_next = nullptr;
        node.m_key = gmVariable::makeInt(used);
        node.m_value = gmVariable(a_tables[i]);
        ++used;
    }
    std::memset(static_cast<void*>(m_nodes + used), 0,
                sizeof(gmTableNode) * static_cast<std::size_t>(size - used));
    m_slotsUsed = used;
    m_firstFree = &m_nodes[size - 1];
    restamp(a_machine);  // never watched here: nobody to report to
}

gmVariable gmTableObject::getByString(gmMachine* a_machine, const char* a_key) const {
    return get(gmVariable(a_machine->allocStringObject(a_key)));
}

void gmTableObject::setByString(gmMachine* a_machine, const char* a_key, const gmVariable& a_value) {
    gmStringObject* key;
    {
        gmCollectionGuard hold(a_machine);
        key = a_machine->allocStringObject(a_key);
    }
    set(a_machine, gmVariable(key), a_value);
}

void gmTableObject::set(gmMachine* a_machine, const gmVariable& a_key, const gmVariable& a_value,
                        bool a_noBarrier) {
    // 1. First use: four zeroed nodes.
    if (!m_nodes) allocNodes(a_machine, 4);
    if (a_key.isNull()) return;

    // 2. Walk the chain from the key's main position.
    gmTableNode* mainNode = mainPosition(a_key);
    gmTableNode* prev = nullptr;
    gmTableNode* node = mainNode->m_key.isNull() ? nullptr : mainNode;
    while (node && !gmSameKey(node->m_key, a_key)) {
        prev = node;
        node = node->m_next;
    }

    bool changed = false;
    if (node) {
        if (!a_value.isNull()) {
            // 3. Overwrite.
            if (!a_noBarrier) a_machine->writeBarrier(node->m_value);
            changed = !sameValue(node->m_value, a_value);
            node->m_value = a_value;
        } else {
            // 4. Removal.
            if (!a_noBarrier) {
                a_machine->writeBarrier(node->m_key);
                a_machine->writeBarrier(node->m_value);
            }
            if (prev) {
                prev->m_next = node->m_next;
                node->m_key.setNull();
                node->m_value.setNull();
                node->m_next = nullptr;
            } else if (node->m_next) {
                gmTableNode* successor = node->m_next;
                *node = *successor;
                successor->m_key.setNull();
                successor->m_value.setNull();
                successor->m_next = nullptr;
            } else {
                node->m_key.setNull();
                node->m_value.setNull();
            }
            --m_slotsUsed;
            changed = true;
        }
    } else {
        // 5. Absent key, null value: nothing.
        if (a_value.isNull()) return;
        // 6. Insertion.
        if (mainNode->m_key.isNull()) {
            mainNode->m_key = a_key;
            mainNode->m_value = a_value;
            mainNode->m_next = nullptr;
        } else {
            gmTableNode* freeNode = m_firstFree;
            gmTableNode* occupantMain = mainPosition(mainNode->m_key);
            if (occupantMain != mainNode) {
                // The occupant was placed here by another chain: move it to the free node.
                gmTableNode* walk = occupantMain;
                while (walk->m_next != mainNode) walk = walk->m_next;
                walk->m_next = freeNode;
                *freeNode = *mainNode;
                mainNode->m_key = a_key;
                mainNode->m_value = a_value;
                mainNode->m_next = nullptr;
            } else {
                freeNode->m_key = a_key;
                freeNode->m_value = a_value;
                freeNode->m_next = mainNode->m_next;
                mainNode->m_next = freeNode;
            }
        }
        ++m_slotsUsed;
        changed = true;

        // 7. Keep the free pointer on a free node, resizing when none is left below it.
        while (!m_firstFree->m_key.isNull()) {
            if (m_firstFree == m_nodes) {
                resize(a_machine);
                break;
            }
            --m_firstFree;
        }
    }

    // The table's own rebuild is not a change anyone can observe.
    if (!changed || a_noBarrier) return;
    noteChange(a_machine, a_key);
}

void gmTableObject::resize(gmMachine* a_machine) {
    int n = m_tableSize;
    int q = n / 4;
    int newSize = n;
    if (m_slotsUsed >= n - q) {
        newSize = 2 * n;
    } else if (m_slotsUsed <= q && n > 4) {
        newSize = n / 2;
    } else {
        for (int i = n - 1; i >= 0; --i) {
            if (m_nodes[i].m_key.isNull()) {
                m_firstFree = &m_nodes[i];
                return;
            }
        }
    }
    gmTableNode* oldNodes = m_nodes;
    allocNodes(a_machine, newSize);
    for (int i = 0; i < n; ++i) {
        if (!oldNodes[i].m_key.isNull()) set(a_machine, oldNodes[i].m_key, oldNodes[i].m_value, true);
    }
    a_machine->freeSmall(oldNodes);
}

gmTableNode* gmTableObject::nextNode(int* a_cursor) const {
    if (*a_cursor == -1) return nullptr;
    int index = *a_cursor == -2 ? 0 : *a_cursor;
    if (index >= 0) {
        for (; index < m_tableSize; ++index) {
            if (!m_nodes[index].m_key.isNull()) {
                *a_cursor = index + 1;
                return &m_nodes[index];
            }
        }
    }
    *a_cursor = -1;
    return nullptr;
}

gmTableObject* gmTableObject::duplicate(gmMachine* a_machine) const {
    gmTableObject* copy = a_machine->allocTableObject();
    if (!m_nodes) return copy;
    copy->allocNodes(a_machine, m_tableSize);
    for (int i = 0; i < m_tableSize; ++i) {
        if (!m_nodes[i].m_key.isNull()) copy->set(a_machine, m_nodes[i].m_key, m_nodes[i].m_value);
    }
    return copy;
}

gmTableObject* gmTableObject::clone(gmMachine* a_machine) const {
    gmTableObject* copy = a_machine->allocTableObject();
    if (!m_nodes) return copy;
    const int bytes = m_tableSize * static_cast<int>(sizeof(gmTableNode));
    copy->m_nodes = static_cast<gmTableNode*>(a_machine->getSmallAllocator().alloc(bytes));
    std::memcpy(static_cast<void*>(copy->m_nodes), m_nodes, static_cast<std::size_t>(bytes));
    for (int i = 0; i < m_tableSize; ++i) {
        if (m_nodes[i].m_next) copy->m_nodes[i].m_next = copy->m_nodes + (m_nodes[i].m_next - m_nodes);
    }
    copy->m_tableSize = m_tableSize;
    copy->m_slotsUsed = m_slotsUsed;
    copy->m_firstFree = copy->m_nodes + (m_firstFree - m_nodes);
    return copy;
}

bool gmTableObject::trace(gmMachine*, gmGarbageCollector* a_gc, int, int* a_workDone) {
    int work = 1;
    for (int i = 0; i < m_tableSize; ++i) {
        const gmTableNode& node = m_nodes[i];
        if (node.m_key.isReference()) {
            a_gc->markObject(node.m_key.getObject());
            ++work;
        }
        if (node.m_value.isReference()) {
            a_gc->markObject(node.m_value.getObject());
            ++work;
        }
    }
    *a_workDone += work;
    return true;
}

void gmTableObject::destruct(gmMachine* a_machine) {
    if (m_watched) a_machine->reportTableChange(this, gmVariable(), m_changeStamp, true);
    m_watched = 0;
    restamp(a_machine);
    if (m_nodes) a_machine->freeSmall(m_nodes);
    m_nodes = nullptr;
    m_firstFree = nullptr;
    m_tableSize = m_slotsUsed = 0;
    a_machine->freeObject(this);
}

gmTableObject* gmMachine::allocTableObject() {
    gmTableObject* table = new (m_tablePool.alloc()) gmTableObject(this);
    m_gc.allocate(table);
    m_objectBytes += gmTablePoolSize.m_elementBytes;
    return table;
}
