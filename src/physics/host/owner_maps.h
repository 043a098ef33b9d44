// The step's two owner maps, identity to owner table: the kept one (__qb_box2dEntities) gets this
// step's owners added, the next one (__qb_box2dNextEntities) is a fresh table of exactly them, in
// the order the plain insertions would leave it. The fresh one is worked out in native scratch
// and written at once; when the step lists the same owners as the one before and nobody wrote to
// the kept map since it was published, that map already holds them and the fresh one is its copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/table.h"

class gmMachine;

class OwnerMaps {
public:
    // Starts the step's list of (owner identity, owner table) insertions.
    void begin() {
        m_keys.clear();
        m_values.clear();
    }
    void add(std::int32_t identity, gmTableObject* owner);
    // Inserts the step's owners into `kept` and returns the fresh next map holding them.
    gmTableObject* fill(gmMachine* machine, gmTableObject* kept);
    // What `kept` holds under the identity: from the step's list while nobody wrote to the map
    // since fill() gave it those owners, a line of pointers rather than the map's nodes; else read.
    gmTableObject* keptOwner(const gmTableObject* kept, std::int32_t identity) const {
        if (kept == m_filled && kept->changeStamp() == m_filledStamp && identity >= 0 &&
            static_cast<std::size_t>(identity) < m_byIdentity.size()) {
            if (gmTableObject* owner = m_byIdentity[static_cast<std::size_t>(identity)]) return owner;
        }
        return kept->get(identity).getTableObject();
    }
    // The next map becomes the kept one at the end of a completed step.
    void published(gmTableObject* next);
    // Both maps by one set() per owner, as the fast ways must leave them.
    static gmTableObject* fillPlain(gmMachine* machine, gmTableObject* kept,
                                    const std::vector<gmVariable>& keys,
                                    const std::vector<gmVariable>& values);

private:
    std::vector<gmVariable> m_keys, m_values;
    std::vector<gmVariable> m_lastKeys, m_lastValues;
    gmTableObject::FreshScratch m_scratch;
    gmMachine* m_machine = nullptr;
    // The next map as built, and its stamp then; the published map only while nobody wrote to it.
    gmTableObject* m_built = nullptr;
    std::uint64_t m_builtStamp = 0;
    gmTableObject* m_published = nullptr;
    std::uint64_t m_publishedStamp = 0;
    // The step's owners by identity (null for none listed), the kept map they were put in and its
    // stamp after; empty when the identities are too sparse for a plain array.
    std::vector<gmTableObject*> m_byIdentity;
    const gmTableObject* m_filled = nullptr;
    std::uint64_t m_filledStamp = 0;
};
