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
    if (m_changeLogged) a_machine->logTableChange(this);
}

void gmTableObject::noteChange(gmMachine* a_machine, const gmVariable& a_key) {
    // Saved before restamp replaces it, because the report passes on the stamp from before the
    // change.
    const std::uint64_t previous = m_changeStamp;
    restamp(a_machine);
    a_machine->noteKeyChange(a_key);
    if (m_watched) a_machine->reportTableChange(this, a_key, previous, false);
}

// Overwrites values at known node indexes without any key lookup. It returns false, with nothing
// written, for a watched or logged table, since it does neither kind of reporting. The caller
// vouches that each index still belongs to its key, that held equals the value now in the node,
// and that no new value is null, as m_slotsUsed is not touched.
bool gmTableObject::overwriteEachAt(gmMachine* a_machine, gmGarbageCollector& a_gc, const NodeWrite* a_writes,
                                    int a_count) {
    if (m_watched || m_changeLogged) return false;
    for (int i = 0; i < a_count; ++i) {
        const NodeWrite& write = a_writes[i];
        if (write.held->isReference()) a_gc.barrier(write.held->getObject());
        gmTableNode* node = &m_nodes[write.index];
        node->m_value.m_type = write.value.m_type;
        node->m_value.m_payload = write.value.m_payload;
        // held is compared after the node was written, so it must not point into the node itself.
        // An equal value takes no new stamp, just as in set.
        if (gmSameKey(*write.held, write.value)) continue;
        m_changeStamp = a_machine->takeTableStamp();
        a_machine->noteKeyChange(*write.key);
    }
    return true;
}

// Replaces m_nodes without freeing it, so a caller with an existing array must keep the old
// pointer, as resize does. Counters start afresh, and the search for free nodes begins at the top.
void gmTableObject::allocNodes(gmMachine* a_machine, int a_size) {
    int bytes = a_size * static_cast<int>(sizeof(gmTableNode));
    // All-zero bytes are a free node: no next, null key, null value.
    m_nodes = static_cast<gmTableNode*>(a_machine->getSmallAllocator().allocZeroed(bytes));
    m_tableSize = a_size;
    m_slotsUsed = 0;
    m_firstFree = &m_nodes[a_size - 1];
}

// Sizes the first array for a_count keys plus at least one free node: 3 keys get 4 nodes, while 4
// keys get 8. A table that already has an array is left alone.
void gmTableObject::reserveAppends(gmMachine* a_machine, int a_count) {
    if (m_nodes || a_count <= 0) return;
    // Dense keys sit at their main positions; the array doubles when the last node is taken.
    int size = 4;
    while (size <= a_count) size *= 2;
    allocNodes(a_machine, size);
}

void gmTableObject::appendTables(gmMachine* a_machine, gmTableObject* const* a_tables, int a_count) {
    // A table in use or watched takes the ordinary path through set, so that collisions and
    // reports are handled for each entry.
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
    // Uncleared memory is enough here: the loop writes the used nodes in full and the memset
    // clears the rest.
    m_nodes = static_cast<gmTableNode*>(
        a_machine->getSmallAllocator().alloc(size * static_cast<int>(sizeof(gmTableNode))));
    m_tableSize = size;
    // Key i at its main position, node i; the free node stays the last one, which no key reaches.
    int used = 0;
    for (int i = 0; i < a_count; ++i) {
        // Null tables are skipped without using up an index, so the keys stay dense from 0.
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
    // The key is interned first, so even a lookup can create a string object.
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
    // A null key is the mark of a free node, so it can never be stored.
    if (a_key.isNull()) return;

    // 2. Walk the chain from the key's main position.
    gmTableNode* mainNode = mainPosition(a_key);
    gmTableNode* prev = nullptr;
    // The head of a key's chain always sits at its main position, so an empty main node means the
    // key is absent. If a node of another chain sits there, the walk follows that chain's
    // remainder and finds no match, which is right as well.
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
            // Compared before the assignment; storing an equal value is not reported as a change.
            changed = !sameValue(node->m_value, a_value);
            node->m_value = a_value;
        } else {
            // 4. Removal.
            if (!a_noBarrier) {
                // Key and value both leave the table, so the barrier has to see both before they
                // are cleared.
                a_machine->writeBarrier(node->m_key);
                a_machine->writeBarrier(node->m_value);
            }
            if (prev) {
                prev->m_next = node->m_next;
                node->m_key.setNull();
                node->m_value.setNull();
                node->m_next = nullptr;
            } else if (node->m_next) {
                // The head must stay at the main position or lookups would miss the rest of the
                // chain, so the second node is copied into it and the second node's place is
                // freed. An entry thus changes its index on a removal, and node indexes held
                // elsewhere go stale.
                gmTableNode* successor = node->m_next;
                *node = *successor;
                successor->m_key.setNull();
                successor->m_value.setNull();
                successor->m_next = nullptr;
            } else {
                node->m_key.setNull();
                node->m_value.setNull();
            }
            // m_firstFree does not move up to a freed node. Such a node is used again when a key
            // has its main position there, or after resize scans for it.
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
            // Step 7 of the previous insertion left this pointer on a free node, so it can be used
            // without a check.
            gmTableNode* freeNode = m_firstFree;
            gmTableNode* occupantMain = mainPosition(mainNode->m_key);
            if (occupantMain != mainNode) {
                // The occupant was placed here by another chain: move it to the free node.
                gmTableNode* walk = occupantMain;
                while (walk->m_next != mainNode) walk = walk->m_next;
                // The moved entry keeps its m_next, so its chain stays whole. With 8 nodes, hashes
                // 1 and 9 meet at node 1 and 9 goes to node 7. When hash 7 arrives, 9 moves on to
                // node 6, node 1 links to 6, and the new key gets node 7 as a chain of its own.
                walk->m_next = freeNode;
                *freeNode = *mainNode;
                mainNode->m_key = a_key;
                mainNode->m_value = a_value;
                mainNode->m_next = nullptr;
            } else {
                freeNode->m_key = a_key;
                freeNode->m_value = a_value;
                // The new entry goes right behind the head; the head's old link must be copied
                // before the next line replaces it.
                freeNode->m_next = mainNode->m_next;
                mainNode->m_next = freeNode;
            }
        }
        ++m_slotsUsed;
        changed = true;

        // 7. Keep the free pointer on a free node, resizing when none is left below it.
        while (!m_firstFree->m_key.isNull()) {
            // Node 0 is taken and nothing is left below. Four keys that fill nodes 0 to 3 of a
            // 4-node array end up here on the fourth insertion, and the array doubles to 8.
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

// Runs when the free pointer has run out, which does not mean the array is full, since removals
// leave holes above it. With n = 8, six or more entries double the array, two or fewer halve it,
// and three to five keep it and rescan from the top. Four nodes is the smallest size.
void gmTableObject::resize(gmMachine* a_machine) {
    int n = m_tableSize;
    int q = n / 4;
    int newSize = n;
    if (m_slotsUsed >= n - q) {
        newSize = 2 * n;
    } else if (m_slotsUsed <= q && n > 4) {
        newSize = n / 2;
    } else {
        // Fewer than n - q nodes are used here, so the scan is sure to find a free one.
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
        // The last argument skips barriers and change notices, as the entries only move. The new
        // array has at least twice as many nodes as there are entries, so the free pointer cannot
        // run out and no further resize starts. m_slotsUsed is counted up again by these calls.
        if (!oldNodes[i].m_key.isNull()) set(a_machine, oldNodes[i].m_key, oldNodes[i].m_value, true);
    }
    // Freed only now, because set was reading keys and values from it by reference.
    a_machine->freeSmall(oldNodes);
}

namespace {

// The node array of a fresh table worked out by index, step for step as set() and resize() do it,
// one array per level of resizes still in progress.
class FreshFill {
public:
    using Node = gmTableObject::FreshScratch::Node;

    // a_hash must be the hash that the table's own lookups use, or entries would land where they
    // cannot be found. The scratch belongs to the caller, so its vectors can be reused from one
    // fill to the next.
    FreshFill(gmMachine* a_machine, gmTableObject::FreshScratch& a_scratch,
              std::uint32_t (*a_hash)(const gmVariable&))
        : m_machine(a_machine), m_scratch(a_scratch), m_hash(a_hash) {}

    // Mirrors gmTableObject::set for non-null keys and values, with indexes in place of pointers
    // and -1 for no node. Any change to the placement rules has to be made in both.
    void set(const gmVariable& a_key, const gmVariable& a_value, bool a_noBarrier) {
        if (m_size == 0) alloc(4);
        std::vector<Node>& nodes = current();
        const std::int32_t main = mainOf(a_key);
        std::int32_t node = nodes[static_cast<size_t>(main)].key.isNull() ? -1 : main;
        while (node >= 0 && !gmSameKey(nodes[static_cast<size_t>(node)].key, a_key))
            node = nodes[static_cast<size_t>(node)].next;
        if (node >= 0) {
            Node& found = nodes[static_cast<size_t>(node)];
            // Reached when the same key occurs twice in the input: the later value replaces the
            // earlier one.
            if (!a_noBarrier) m_machine->writeBarrier(found.value);
            found.value = a_value;
            return;
        }
        Node& mainNode = nodes[static_cast<size_t>(main)];
        if (mainNode.key.isNull()) {
            mainNode = {-1, a_key, a_value};
        } else {
            const std::int32_t freeNode = m_firstFree;
            const std::int32_t occupantMain = mainOf(mainNode.key);
            if (occupantMain != main) {
                std::int32_t walk = occupantMain;
                while (nodes[static_cast<size_t>(walk)].next != main)
                    walk = nodes[static_cast<size_t>(walk)].next;
                nodes[static_cast<size_t>(walk)].next = freeNode;
                nodes[static_cast<size_t>(freeNode)] = mainNode;
                mainNode = {-1, a_key, a_value};
            } else {
                nodes[static_cast<size_t>(freeNode)] = {mainNode.next, a_key, a_value};
                mainNode.next = freeNode;
            }
        }
        ++m_used;
        // current() is fetched anew here, because a resize can move the vectors that the earlier
        // reference points into.
        while (!current()[static_cast<size_t>(m_firstFree)].key.isNull()) {
            if (m_firstFree == 0) {
                resize();
                break;
            }
            --m_firstFree;
        }
    }

    std::vector<Node>& current() { return m_scratch.levels[m_level]; }
    std::int32_t size() const { return m_size; }
    std::int32_t used() const { return m_used; }
    std::int32_t firstFree() const { return m_firstFree; }

private:
    std::int32_t mainOf(const gmVariable& a_key) const {
        return static_cast<std::int32_t>(m_hash(a_key) & static_cast<std::uint32_t>(m_size - 1));
    }
    void alloc(std::int32_t a_size) {
        if (m_scratch.levels.size() <= m_level) m_scratch.levels.resize(m_level + 1);
        // assign also wipes whatever an earlier fill left in this level's vector.
        current().assign(static_cast<size_t>(a_size), Node{-1, gmVariable(), gmVariable()});
        m_size = a_size;
        m_used = 0;
        m_firstFree = a_size - 1;
    }
    void resize() {
        const std::int32_t n = m_size, q = n / 4;
        std::int32_t newSize = n;
        if (m_used >= n - q) {
            newSize = 2 * n;
        } else if (m_used <= q && n > 4) {
            newSize = n / 2;
        } else {
            for (std::int32_t i = n - 1; i >= 0; --i) {
                if (current()[static_cast<size_t>(i)].key.isNull()) {
                    m_firstFree = i;
                    return;
                }
            }
        }
        // The old array stays at its level while the new one, one level up, is filled from it.
        const size_t oldLevel = m_level++;
        alloc(newSize);
        for (std::int32_t i = 0; i < n; ++i) {
            const Node& old = m_scratch.levels[oldLevel][static_cast<size_t>(i)];
            if (!old.key.isNull()) set(old.key, old.value, true);
        }
        // The finished array is swapped down to the level it replaces, so the outermost result is
        // always at level 0. m_size, m_used and m_firstFree already describe it.
        std::swap(m_scratch.levels[oldLevel], current());
        m_level = oldLevel;
    }

    gmMachine* m_machine;
    gmTableObject::FreshScratch& m_scratch;
    std::uint32_t (*m_hash)(const gmVariable&);
    size_t m_level = 0;
    std::int32_t m_size = 0, m_used = 0, m_firstFree = 0;
};

}  // namespace

// Builds the whole array in scratch memory first, so the table allocates once, at the final size,
// however often the fill grew. It returns false with the table untouched if there is already an
// array or if any key or value is null; the caller must then insert another way.
bool gmTableObject::insertFresh(gmMachine* a_machine, const gmVariable* a_keys, const gmVariable* a_values,
                                int a_count, FreshScratch& a_scratch) {
    if (m_nodes || a_count < 0) return false;
    for (int i = 0; i < a_count; ++i) {
        if (a_keys[i].isNull() || a_values[i].isNull()) return false;
    }
    // Nothing to insert counts as success, with no array allocated and no new stamp.
    if (a_count == 0) return true;
    FreshFill fill(a_machine, a_scratch, &gmTableObject::keyHash);
    for (int i = 0; i < a_count; ++i) fill.set(a_keys[i], a_values[i], false);
    const std::vector<FreshScratch::Node>& nodes = fill.current();
    allocNodes(a_machine, fill.size());
    for (std::int32_t i = 0; i < fill.size(); ++i) {
        const FreshScratch::Node& from = nodes[static_cast<size_t>(i)];
        if (from.key.isNull()) continue;
        gmTableNode& to = m_nodes[i];
        to.m_key = from.key;
        to.m_value = from.value;
        // Scratch links are indexes; they become pointers into the table's own array, where each
        // entry keeps the same index.
        to.m_next = from.next >= 0 ? m_nodes + from.next : nullptr;
    }
    // allocNodes set these for an empty array, so they are replaced by the results of the fill.
    m_slotsUsed = fill.used();
    m_firstFree = m_nodes + fill.firstFree();
    // A fresh table is watched by nobody: one new stamp stands for every insertion.
    restamp(a_machine);
    return true;
}

// Walks the used nodes in array order. A cursor of -2 starts, -1 means finished, and any other
// value is the next index to try. With nodes 0 and 2 used out of 4, the calls return node 0
// (cursor 1), node 2 (cursor 3), then null (cursor -1).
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
        // Going through set builds the chains anew, so colliding keys may sit in other nodes than
        // in the source; clone keeps the layout exactly.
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
        // The copied links still point into the source array, so each is rebased by its index: a
        // link to source node 7 becomes one to node 7 of the copy.
        if (m_nodes[i].m_next) copy->m_nodes[i].m_next = copy->m_nodes + (m_nodes[i].m_next - m_nodes);
    }
    copy->m_tableSize = m_tableSize;
    copy->m_slotsUsed = m_slotsUsed;
    copy->m_firstFree = copy->m_nodes + (m_firstFree - m_nodes);
    return copy;
}

// Marks everything in a single step, whatever the work limit, and reports one unit plus one per
// reference. A table without an array has size 0, so the loop never touches a null pointer.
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
    // The final report goes out first, while the entries and the last stamp are still in place.
    if (m_watched) a_machine->reportTableChange(this, gmVariable(), m_changeStamp, true);
    m_watched = 0;
    // Must come before m_changeLogged is cleared, so that a logged table also logs its end.
    restamp(a_machine);
    m_changeLogged = 0;
    if (m_nodes) a_machine->freeSmall(m_nodes);
    m_nodes = nullptr;
    m_firstFree = nullptr;
    m_tableSize = m_slotsUsed = 0;
    a_machine->freeObject(this);
}

gmTableObject* gmMachine::allocTableObject() {
    // The constructor takes a stamp but no node array; that waits for the first insertion.
    gmTableObject* table = new (m_tablePool.alloc()) gmTableObject(this);
    m_gc.allocate(table);
    m_objectBytes += gmTablePoolSize.m_elementBytes;
    return table;
}
