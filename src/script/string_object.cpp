// Interned strings: a hash of sorted chains, 8192 or more as the strings grow, keeps one object per
// text; a cache keyed by the address of the caller's text lets a literal interned again cost one
// comparison.

#include "script/string_object.h"

#include <cstring>
#include <new>

#include "script/machine.h"

namespace {

// Byte-wise order of (text, length): shorter sorts first on a common prefix.
int compareText(const char* a, int aLength, const char* b, int bLength) {
    int common = aLength < bLength ? aLength : bLength;
    int result = std::memcmp(a, b, static_cast<std::size_t>(common));
    if (result != 0) return result;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

// Folds an address into one of 4096 slots. Both shifts drop the low three bits, so addresses in
// the same 8-byte group share a slot: 0x8008 gives 1 ^ 0x1001 = 0x1000, masked to slot 0.
int cacheSlotFor(const char* a_text) {
    auto a = reinterpret_cast<std::uintptr_t>(a_text);
    return static_cast<int>(((a >> 15) ^ (a >> 3)) & 0xFFF);
}

}  // namespace

unsigned gmStringHash(const char* a_text, int a_length) {
    unsigned h = 0;
    for (int i = 0; i < a_length; ++i) {
        // Going through signed char gives the same hash whether plain char is signed or not; byte
        // 0xFF counts as -1.
        h = h * 33u + static_cast<unsigned>(static_cast<int>(static_cast<signed char>(a_text[i])));
    }
    return h;
}

bool gmStringObject::trace(gmMachine*, gmGarbageCollector*, int, int* a_workDone) {
    ++*a_workDone;
    return true;
}

void gmStringObject::destruct(gmMachine* a_machine) {
    if (m_cacheSlot >= 0) {
        auto& entry = a_machine->m_stringCache[m_cacheSlot];
        // The slot is cleared only while it still names this string, so that a later probe cannot
        // reach a destroyed object.
        if (entry.m_string == this) entry = {};
        m_cacheSlot = -1;
    }
    a_machine->unlinkString(this);
    a_machine->freeSmall(m_string);
    a_machine->freeObject(this);
}

void gmMachine::initStrings() {
    // Chain numbers are taken with a mask, so the count must be a power of two; doubling and
    // halving keep it one.
    m_strings.assign(kStringChains, nullptr);
    m_strings.shrink_to_fit();
    m_numStrings = 0;
    for (auto& entry : m_stringCache) entry = {};
}

void gmMachine::unlinkString(gmStringObject* a_string) {
    gmStringObject** link = &m_strings[a_string->m_hash & (m_strings.size() - 1)];
    while (*link && *link != a_string) link = &(*link)->m_nextInChain;
    if (*link) {
        *link = a_string->m_nextInChain;
        --m_numStrings;
    }
    a_string->m_nextInChain = nullptr;
    // Shrinking waits for fewer than one string per eight chains, while growth needs more than two
    // per chain. The wide gap keeps the array from flipping between sizes: 16384 chains halve only
    // below 2048 strings.
    if (m_numStrings < static_cast<int>(m_strings.size() / 8) && m_strings.size() > kStringChains)
        shrinkStrings();
}

// Chain i splits into i and i + n by the next hash bit; each keeps its strings in order.
void gmMachine::growStrings() {
    std::size_t n = m_strings.size();
    m_strings.resize(2 * n, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        gmStringObject** low = &m_strings[i];
        gmStringObject** high = &m_strings[i + n];
        for (gmStringObject* string = m_strings[i]; string;) {
            gmStringObject* next = string->m_nextInChain;
            // With n = 8192, hash 5 stays in chain 5, while hash 8197 has the new bit set and
            // moves to chain 8192 + 5. Appending at the tail keeps the text order that the probe
            // relies on.
            gmStringObject*** tail = string->m_hash & n ? &high : &low;
            **tail = string;
            *tail = &string->m_nextInChain;
            string = next;
        }
        *low = nullptr;
        *high = nullptr;
    }
}

// Chains i and i + n merge into chain i in text order.
void gmMachine::shrinkStrings() {
    std::size_t n = m_strings.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        gmStringObject* a = m_strings[i];
        gmStringObject* b = m_strings[i + n];
        gmStringObject** tail = &m_strings[i];
        while (a && b) {
            // Two interned strings never have equal text, so the comparison always names one side
            // as the smaller.
            gmStringObject** first = compareText(a->m_string, a->m_length, b->m_string, b->m_length) < 0 ? &a : &b;
            *tail = *first;
            tail = &(*first)->m_nextInChain;
            *first = (*first)->m_nextInChain;
        }
        *tail = a ? a : b;
    }
    // The upper half is cut off only after all its chains have been merged into the lower half.
    m_strings.resize(n);
}

// Keeps slot and string paired one to one: the string that held this slot forgets it, and the slot
// a_string held before is emptied. destruct depends on this, as it clears just the one slot the
// string remembers.
void gmMachine::takeCacheEntry(int a_slot, const char* a_text, gmStringObject* a_string) {
    StringCacheEntry& entry = m_stringCache[a_slot];
    if (entry.m_string && entry.m_string != a_string) entry.m_string->m_cacheSlot = -1;
    if (a_string->m_cacheSlot >= 0 && a_string->m_cacheSlot != a_slot)
        m_stringCache[a_string->m_cacheSlot] = {};
    entry.m_text = a_text;
    entry.m_string = a_string;
    a_string->m_cacheSlot = a_slot;
}

gmStringObject* gmMachine::allocStringObject(const char* a_text, int a_length) {
    if (!a_text) a_text = "";
    if (a_length < 0) a_length = static_cast<int>(std::strlen(a_text));

    // 1. Cache probe by the text's address.
    int slot = cacheSlotFor(a_text);
    StringCacheEntry& entry = m_stringCache[slot];
    // The same address may hold different text by now, so an address match counts only after the
    // texts compare equal.
    if (entry.m_text == a_text && entry.m_string &&
        compareText(entry.m_string->m_string, entry.m_string->m_length, a_text, a_length) == 0) {
        gmStringObject* found = entry.m_string;
        if (!found->m_permanent) m_gc.revive(found);
        return found;
    }

    // 2. Hash probe: chains are sorted ascending.
    unsigned hash = gmStringHash(a_text, a_length);
    gmStringObject** link = &m_strings[hash & (m_strings.size() - 1)];
    while (*link) {
        int order = compareText((*link)->m_string, (*link)->m_length, a_text, a_length);
        if (order == 0) {
            gmStringObject* found = *link;
            if (!found->m_permanent) m_gc.revive(found);
            takeCacheEntry(slot, a_text, found);
            return found;
        }
        // Every later text in the chain is greater still, so the search can stop, and link is
        // already the place to insert at.
        if (order > 0) break;
        link = &(*link)->m_nextInChain;
    }

    // 3. Absent: a new object, black, linked before the first greater text.
    char* text = static_cast<char*>(allocSmall(a_length + 1));
    std::memcpy(text, a_text, static_cast<std::size_t>(a_length));
    text[a_length] = '\0';
    gmStringObject* string = new (m_stringPool.alloc()) gmStringObject();
    string->m_string = text;
    string->m_length = a_length;
    string->m_cacheSlot = -1;
    string->m_hash = hash;
    // link points into m_strings or into a neighbour's field, so the chains must not be resized
    // between the probe and this point.
    string->m_nextInChain = *link;
    *link = string;
    m_gc.allocate(string);
    m_objectBytes += gmStringPoolSize.m_elementBytes;
    takeCacheEntry(slot, a_text, string);
    // Growth comes last, when link is no longer needed. With 8192 chains it is the 16385th string
    // that triggers it.
    if (++m_numStrings > static_cast<int>(2 * m_strings.size())) growStrings();
    return string;
}

gmStringObject* gmMachine::allocPermanentString(const char* a_text, int a_length) {
    gmStringObject* string = allocStringObject(a_text, a_length);
    m_gc.makePermanent(string);
    return string;
}
