// Interned strings: a hash of 8192 sorted chains keeps one object per text; a cache keyed by the
// address of the caller's text lets a literal interned again cost one comparison.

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

int cacheSlotFor(const char* a_text) {
    auto a = reinterpret_cast<std::uintptr_t>(a_text);
    return static_cast<int>(((a >> 15) ^ (a >> 3)) & 0xFFF);
}

}  // namespace

unsigned gmStringHash(const char* a_text, int a_length) {
    unsigned h = 0;
    for (int i = 0; i < a_length; ++i) {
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
        if (entry.m_string == this) entry = {};
        m_cacheSlot = -1;
    }
    a_machine->unlinkString(this);
    a_machine->freeSmall(m_string);
    a_machine->freeObject(this);
}

void gmMachine::initStrings() {
    for (auto& chain : m_strings) chain = nullptr;
    for (auto& entry : m_stringCache) entry = {};
}

void gmMachine::unlinkString(gmStringObject* a_string) {
    unsigned chain = gmStringHash(a_string->m_string, a_string->m_length) & (kStringChains - 1);
    gmStringObject** link = &m_strings[chain];
    while (*link && *link != a_string) link = &(*link)->m_nextInChain;
    if (*link) *link = a_string->m_nextInChain;
    a_string->m_nextInChain = nullptr;
}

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
    if (entry.m_text == a_text && entry.m_string &&
        compareText(entry.m_string->m_string, entry.m_string->m_length, a_text, a_length) == 0) {
        gmStringObject* found = entry.m_string;
        if (!found->m_permanent) m_gc.revive(found);
        return found;
    }

    // 2. Hash probe: chains are sorted ascending.
    unsigned chain = gmStringHash(a_text, a_length) & (kStringChains - 1);
    gmStringObject** link = &m_strings[chain];
    while (*link) {
        int order = compareText((*link)->m_string, (*link)->m_length, a_text, a_length);
        if (order == 0) {
            gmStringObject* found = *link;
            if (!found->m_permanent) m_gc.revive(found);
            takeCacheEntry(slot, a_text, found);
            return found;
        }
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
    string->m_nextInChain = *link;
    *link = string;
    m_gc.allocate(string);
    m_objectBytes += gmStringPoolSize.m_elementBytes;
    takeCacheEntry(slot, a_text, string);
    return string;
}

gmStringObject* gmMachine::allocPermanentString(const char* a_text, int a_length) {
    gmStringObject* string = allocStringObject(a_text, a_length);
    m_gc.makePermanent(string);
    return string;
}
