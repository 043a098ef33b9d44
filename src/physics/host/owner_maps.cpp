#include "physics/host/owner_maps.h"

#include <algorithm>

#include "script/machine.h"

namespace {

bool sameList(const std::vector<gmVariable>& a_left, const std::vector<gmVariable>& a_right) {
    if (a_left.size() != a_right.size()) return false;
    for (size_t i = 0; i < a_left.size(); ++i) {
        if (!gmSameKey(a_left[i], a_right[i])) return false;
    }
    return true;
}

}  // namespace

void OwnerMaps::add(std::int32_t a_identity, gmTableObject* a_owner) {
    m_keys.push_back(gmVariable::makeInt(a_identity));
    m_values.push_back(gmVariable(a_owner));
}

gmTableObject* OwnerMaps::fillPlain(gmMachine* a_machine, gmTableObject* a_kept,
                                    const std::vector<gmVariable>& a_keys,
                                    const std::vector<gmVariable>& a_values) {
    gmTableObject* next = a_machine->allocTableObject();
    for (size_t i = 0; i < a_keys.size(); ++i) {
        a_kept->set(a_machine, a_keys[i], a_values[i]);
        next->set(a_machine, a_keys[i], a_values[i]);
    }
    return next;
}

gmTableObject* OwnerMaps::fill(gmMachine* a_machine, gmTableObject* a_kept) {
    // A stamp is unique to its machine and new after every change: a match is the table as it
    // was published, untouched since, so the same insertions again would change nothing in it.
    const bool untouched = a_machine == m_machine && m_published && a_kept == m_published &&
                           a_kept->changeStamp() == m_publishedStamp && sameList(m_keys, m_lastKeys) &&
                           sameList(m_values, m_lastValues);
    gmTableObject* next = nullptr;
    if (untouched) {
        next = a_kept->clone(a_machine);
    } else {
        for (size_t i = 0; i < m_keys.size(); ++i) a_kept->set(a_machine, m_keys[i], m_values[i]);
        next = a_machine->allocTableObject();
        if (!next->insertFresh(a_machine, m_keys.data(), m_values.data(), static_cast<int>(m_keys.size()),
                               m_scratch)) {
            for (size_t i = 0; i < m_keys.size(); ++i) next->set(a_machine, m_keys[i], m_values[i]);
        }
        m_lastKeys.swap(m_keys);
        m_lastValues.swap(m_values);
        m_machine = a_machine;
        // The same list again leaves the same array.
        m_byIdentity.clear();
        std::int32_t largest = -1;
        for (const gmVariable& key : m_lastKeys) largest = std::max(largest, key.getInt());
        if (static_cast<size_t>(largest + 1) <= 4 * m_lastKeys.size() + 64) {
            m_byIdentity.resize(static_cast<size_t>(largest + 1), nullptr);
            for (size_t i = 0; i < m_lastKeys.size(); ++i) {
                if (m_lastKeys[i].getInt() >= 0)
                    m_byIdentity[static_cast<size_t>(m_lastKeys[i].getInt())] = m_lastValues[i].getTableObject();
            }
        }
    }
    m_filled = a_kept;
    m_filledStamp = a_kept->changeStamp();
    m_built = next;
    m_builtStamp = next->changeStamp();
    m_published = nullptr;
    return next;
}

void OwnerMaps::published(gmTableObject* a_next) {
    // A handler that wrote to the next map during the step leaves it no copy of the insertions.
    const bool asBuilt = a_next == m_built && a_next->changeStamp() == m_builtStamp;
    m_published = asBuilt ? a_next : nullptr;
    m_publishedStamp = asBuilt ? a_next->changeStamp() : 0;
    m_built = nullptr;
}
