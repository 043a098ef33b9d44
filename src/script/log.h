// The machine's message log: formatted entries in order of writing, read back with a cursor.
#pragma once

#include "script/mem_chain.h"

class gmLog {
public:
    gmLog();
    ~gmLog();
    gmLog(const gmLog&) = delete;
    gmLog& operator=(const gmLog&) = delete;

    // printf rules; a newline is appended. A formatting failure writes nothing.
    void logEntry(const char* a_format, ...) __attribute__((format(printf, 2, 3)));
    // With *a_first set, clears it and starts at the oldest entry; none after the newest.
    const char* getEntry(bool* a_first);
    bool isEmpty() const { return m_first == nullptr; }
    void reset();       // frees the entries, keeps the block memory
    void releaseAll();  // frees the blocks too

private:
    struct Entry {
        char* m_text;
        Entry* m_next;
    };

    gmMemChain m_records;
    Entry* m_first = nullptr;
    Entry* m_last = nullptr;
    Entry* m_cursor = nullptr;
};
