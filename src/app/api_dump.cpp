/*
 * Writes a script machine's global table to a file as one JSON object, keyed by global name. Each
 * value becomes a small object naming its type, with the value itself for ints, floats and
 * strings. A global table also lists its members, but tables inside it are named by type only, so
 * tables that refer to each other cannot make the dump endless.
 */
#include "app/api_dump.h"

#include <cerrno>
#include <cstring>

#include "script/machine.h"
#include "script/string_object.h"

// Bytes below 0x20 are dropped, so "a", newline, "b" comes out as "ab"; bytes from 0x80 up pass
// unchanged. Reading through unsigned char matters: as negative chars, those high bytes would fail
// the 0x20 test and vanish.
void writeJsonEscaped(std::FILE* a_file, const char* a_text) {
    std::fputc('"', a_file);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(a_text); *p; ++p) {
        if (*p < 0x20) continue;
        if (*p == '"' || *p == '\\') std::fputc('\\', a_file);
        std::fputc(*p, a_file);
    }
    std::fputc('"', a_file);
}

void dumpScriptValueJson(std::FILE* a_file, gmMachine*, const gmVariable& a_value) {
    switch (a_value.m_type) {
        case GM_INT:
            std::fprintf(a_file, "{\"type\":\"int\",\"value\":%d}", a_value.getInt());
            break;
        case GM_FLOAT:
            std::fprintf(a_file, "{\"type\":\"float\",\"value\":%.9g}",
                         static_cast<double>(a_value.getFloat()));
            break;
        case GM_STRING:
            std::fputs("{\"type\":\"string\",\"value\":", a_file);
            writeJsonEscaped(a_file, a_value.getCString());
            std::fputs("}", a_file);
            break;
        case GM_FUNCTION:
            std::fputs("{\"type\":\"function\"}", a_file);
            break;
        case GM_TABLE:
            std::fputs("{\"type\":\"table\"}", a_file);
            break;
        default:
            std::fprintf(a_file, "{\"type\":\"other%d\"}", a_value.m_type);
            break;
    }
}

void dumpScriptTableJson(std::FILE* a_file, gmMachine* a_machine, gmTableObject* a_table) {
    std::fputc('{', a_file);
    bool first = true;
    int cursor = -2;
    while (gmTableNode* node = a_table->nextNode(&cursor)) {
        // Skipped before the comma is written, so a non-string key leaves no stray separator.
        if (!node->m_key.isString()) continue;
        if (!first) std::fputc(',', a_file);
        first = false;
        writeJsonEscaped(a_file, node->m_key.getCString());
        std::fputc(':', a_file);
        dumpScriptValueJson(a_file, a_machine, node->m_value);
    }
    std::fputc('}', a_file);
}

void dumpScriptGlobalsJson(std::FILE* a_file, gmMachine* a_machine) {
    std::fputc('{', a_file);
    bool first = true;
    // This walk keeps its own cursor, apart from the one used for each member table.
    int cursor = -2;
    while (gmTableNode* node = a_machine->getGlobals()->nextNode(&cursor)) {
        if (!node->m_key.isString()) continue;
        if (!first) std::fputs(",\n", a_file);
        first = false;
        writeJsonEscaped(a_file, node->m_key.getCString());
        std::fputc(':', a_file);
        if (gmTableObject* table = node->m_value.getTableObject()) {
            std::fputs("{\"type\":\"table\",\"members\":", a_file);
            dumpScriptTableJson(a_file, a_machine, table);
            std::fputs("}", a_file);
        } else {
            dumpScriptValueJson(a_file, a_machine, node->m_value);
        }
    }
    std::fputs("}\n", a_file);
}

bool writeApiDump(gmMachine* a_machine, const std::string& a_path, std::string& a_error) {
    std::FILE* file = std::fopen(a_path.c_str(), "w");
    if (!file) {
        // Read at once, before another library call can change errno.
        a_error = std::strerror(errno);
        return false;
    }
    dumpScriptGlobalsJson(file, a_machine);
    // A dump cut short by a full disk must not pass for a complete one.
    bool written = !std::ferror(file);
    // Closing flushes what is still buffered, so a write error may first show here.
    if (std::fclose(file) != 0) written = false;
    if (!written) a_error = "write failed";
    return written;
}
