/*
 * Keeps formatted messages in a linked list whose texts come from malloc and whose records come
 * from a block chain. Clearing must therefore free the texts while the records can still be
 * walked, and only then reset the chain. Reading goes through one cursor held by the log, so two
 * readers would disturb each other.
 */
#include "script/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

gmLog::gmLog() : m_records(sizeof(Entry), 2048 / sizeof(Entry)) {}

gmLog::~gmLog() {
    releaseAll();
}

void gmLog::logEntry(const char* a_format, ...) {
    va_list args;
    va_start(args, a_format);
    // Measuring uses up a va_list, so it works on a copy.
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, a_format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        return;
    }
    // Room for the newline and the NUL.
    char* text = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 2));
    if (!text) {
        va_end(args);
        return;
    }
    std::vsnprintf(text, static_cast<std::size_t>(length) + 1, a_format, args);
    va_end(args);
    text[length] = '\n';
    text[length + 1] = '\0';

    Entry* entry = static_cast<Entry*>(m_records.allocAligned(alignof(Entry)));
    entry->m_text = text;
    entry->m_next = nullptr;
    if (m_last) {
        m_last->m_next = entry;
    } else {
        m_first = entry;
    }
    m_last = entry;
}

const char* gmLog::getEntry(bool* a_first) {
    if (*a_first) {
        *a_first = false;
        m_cursor = m_first;
    } else if (m_cursor) {
        m_cursor = m_cursor->m_next;
    }
    return m_cursor ? m_cursor->m_text : nullptr;
}

void gmLog::reset() {
    for (Entry* entry = m_first; entry; entry = entry->m_next) std::free(entry->m_text);
    m_first = m_last = m_cursor = nullptr;
    m_records.reset();
}

void gmLog::releaseAll() {
    reset();
    m_records.free();
}
