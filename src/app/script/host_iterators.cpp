/*
 * Walks a list for scripts through a cursor kept in the iterator table, so the functions here hold
 * no state of their own between calls. isValid, goToNext and get each look up the list and
 * _hostIdx afresh, and therefore see changes made since the last call. A script loop tests
 * isValid, reads with get and advances with goToNext, while reset returns to the first accepted
 * position. Iterators built here carry their own items; one without them walks a global entity
 * list and may skip entries.
 */
#include "app/script/host_iterators.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/thread.h"

namespace {

// A number member as an int (a float cut toward zero); missing or another type is 0.
int numberMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_name) {
    gmVariable value = a_table->getByString(a_machine, a_name);
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) {
        const float number = std::trunc(value.getFloat());
        // NaN fails this test too; casting NaN or a value outside the int range would be undefined
        // behaviour. So -2.7 becomes -2, while 3e9 gives 0.
        if (!(number > -2147483648.0f && number < 2147483648.0f)) return 0;
        return static_cast<int>(number);
    }
    return 0;
}

gmTableObject* thisIterator(gmThread* a_thread) {
    return a_thread->getThis()->getTableObject();
}

gmTableObject* itemsOf(gmMachine* a_machine, gmTableObject* a_iterator) {
    return a_iterator->getByString(a_machine, "_hostItems").getTableObject();
}

// The list walked: _hostItems, else __qb_entityOrder or __qb_all; null when that is no table.
gmTableObject* iterationList(gmMachine* a_machine, gmTableObject* a_iterator) {
    // An empty _hostItems table still wins, so an iterator over no items does not fall through to
    // the globals.
    if (gmTableObject* items = itemsOf(a_machine, a_iterator)) return items;
    const char* global =
        numberMember(a_machine, a_iterator, "_hostEntityOrder") != 0 ? "__qb_entityOrder" : "__qb_all";
    return a_machine->getGlobals()->getByString(a_machine, global).getTableObject();
}

const char* filterOf(gmMachine* a_machine, gmTableObject* a_iterator) {
    gmVariable filter = a_iterator->getByString(a_machine, "_hostFilter");
    return filter.isString() ? filter.getCString() : "";
}

bool counts(gmMachine* a_machine, gmTableObject* a_iterator, const gmVariable& a_item, const char* a_type) {
    return hostContext(a_machine).services().entities->matchesPlayersOnlyFilter(a_machine, a_iterator, a_item,
                                                                                a_type);
}

void bindIteratorMethods(gmMachine* a_machine, gmTableObject* a_iterator) {
    registerNativeMethod(a_machine, a_iterator, "isValid", iteratorIsValid);
    registerNativeMethod(a_machine, a_iterator, "goToNext", iteratorGoToNext);
    registerNativeMethod(a_machine, a_iterator, "reset", iteratorReset);
    registerNativeMethod(a_machine, a_iterator, "get", iteratorGet);
}

}  // namespace

int iteratorIsValid(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* iterator = thisIterator(a_thread);
    int valid = 0;
    if (gmTableObject* list = iterator ? iterationList(machine, iterator) : nullptr) {
        const int position = numberMember(machine, iterator, "_hostIdx");
        if (position >= 0 && position < list->count()) {
            const char* filter = filterOf(machine, iterator);
            const gmVariable item = list->get(position);
            // A non-empty filter decides here without a look at _hostPlayersOnly; that flag counts
            // only when there is no filter, and the type passed on is then null.
            if (*filter)
                valid = counts(machine, iterator, item, filter);
            else
                valid = numberMember(machine, iterator, "_hostPlayersOnly") == 0 ||
                        counts(machine, iterator, item, nullptr);
        }
    }
    a_thread->pushInt(valid ? 1 : 0);
    return GM_OK;
}

int iteratorGoToNext(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* iterator = thisIterator(a_thread);
    if (!iterator) return GM_OK;
    const int position = numberMember(machine, iterator, "_hostIdx");
    int next = position + 1;
    // An iterator with its own items gets a null list here and so moves exactly one step,
    // unfiltered.
    gmTableObject* list = itemsOf(machine, iterator) ? nullptr : iterationList(machine, iterator);
    if (list) {
        const char* filter = filterOf(machine, iterator);
        if (*filter || numberMember(machine, iterator, "_hostPlayersOnly") != 0) {
            // With five entries, position 1 and the only later match at 4, next starts at 2,
            // passes 3 and stops at 4. Without a match it ends at 5, where isValid gives 0.
            const int length = list->count();
            while (next < length && !counts(machine, iterator, list->get(next), *filter ? filter : nullptr))
                ++next;
            // Matters when next started past the end: from position 9 of a five-entry list it
            // comes back to 5.
            next = std::min(next, length);
        }
    }
    iterator->setByString(machine, "_hostIdx", gmVariable::makeInt(next));
    return GM_OK;
}

int iteratorReset(gmThread* a_thread) {
    gmTableObject* iterator = thisIterator(a_thread);
    if (!iterator) return GM_OK;
    // Standing one before the start lets goToNext do the search, so a filtered walk begins at its
    // first match.
    iterator->setByString(a_thread->getMachine(), "_hostIdx", gmVariable::makeInt(-1));
    return iteratorGoToNext(a_thread);
}

int iteratorGet(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* iterator = thisIterator(a_thread);
    gmTableObject* list = iterator ? iterationList(machine, iterator) : nullptr;
    if (!list) return GM_OK;
    const int position = numberMember(machine, iterator, "_hostIdx");
    // Out of range, nothing is pushed. The filter is not tested here, so a script has to ask
    // isValid first.
    if (position < 0 || position >= list->count()) return GM_OK;
    gmVariable item = list->get(position);
    if (numberMember(machine, iterator, "_hostEntityOrder") != 0 && item.isTable())
        item = gmVariable(behaviorOf(machine, item.getTableObject()));
    a_thread->push(item);
    return GM_OK;
}

// The guard here ends on return, while the new table is still held only by the returned pointer,
// so callers keep a guard of their own until it is pushed.
gmTableObject* newHostIterator(gmMachine* a_machine, gmTableObject* a_items) {
    gmCollectionGuard hold(a_machine);
    gmTableObject* iterator = a_machine->allocTableObject();
    iterator->setByString(a_machine, "_hostItems", gmVariable(a_items));
    iterator->setByString(a_machine, "_hostIdx", gmVariable::makeInt(0));
    bindIteratorMethods(a_machine, iterator);
    return iterator;
}

void pushEmptyHostIterator(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    // The item table is allocated before newHostIterator opens its guard, which is why this
    // function needs one too.
    a_thread->push(gmVariable(newHostIterator(machine, machine->allocTableObject())));
}

void newListIterator(gmThread* a_thread, gmTableObject* a_table) {
    gmMachine* machine = a_thread->getMachine();
    std::vector<int> keys;
    if (a_table) {
        int cursor = -2;
        while (gmTableNode* node = a_table->nextNode(&cursor)) {
            // The iterator yields the keys, not their tables: {3: table, 1: table, 2: 5} gives the
            // items 1 and 3.
            if (node->m_key.isInt() && node->m_value.isTable()) keys.push_back(node->m_key.getInt());
        }
    }
    std::sort(keys.begin(), keys.end());
    gmCollectionGuard hold(machine);
    gmTableObject* items = machine->allocTableObject();
    for (int key : keys) items->set(machine, items->count(), gmVariable::makeInt(key));
    a_thread->push(gmVariable(newHostIterator(machine, items)));
}
