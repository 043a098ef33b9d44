/*
 * Turns script values into JSON text along two separate paths. gmValueToJson recurses through
 * writeTableValue and is driven by a stack of states: the top state decides which separator comes
 * first and whether a value may stand there at all, and each written item moves it on.
 * writeTableJson recurses through writeSaveTable and needs no states, since the recursion itself
 * places commas and colons. Both put a table on the nesting path through TablePathEntry before
 * walking its entries, and both append to a string that keeps whatever was written before a
 * failure.
 */
#include "data/script/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "script/string_object.h"
#include "script/table.h"

namespace {

// Where the next item of gmValueToJson goes.
enum : int32_t {
    // kTop must stay 0, because JsonWriterState starts its stack with a literal 0. Writing {"a":1}
    // moves the top through kObjectFirstKey, kObjectValue and kObjectNextKey, and that last state
    // is what puts a comma before a second key.
    kTop = 0,
    kObjectFirstKey = 1,
    kObjectNextKey = 2,
    kObjectValue = 3,
    kArrayFirst = 4,
    kArrayNext = 5,
    kTopDone = 6,
};

// Keeps a table on the nesting path while its entries are written.
class TablePathEntry {
public:
    // The search runs before the push, otherwise a table would find itself. Only tables still
    // being written are on the path, so one table used twice side by side is no cycle: its first
    // use is popped before the second is pushed.
    TablePathEntry(JsonTableSet& tables, const gmTableObject* table) : m_tables(tables) {
        m_cycle = std::find(tables.begin(), tables.end(), table) != tables.end();
        if (!m_cycle) tables.push_back(table);
    }
    ~TablePathEntry() {
        // A repeated table was never pushed, so popping for it would take off its parent's entry.
        if (!m_cycle) m_tables.pop_back();
    }
    TablePathEntry(const TablePathEntry&) = delete;
    TablePathEntry& operator=(const TablePathEntry&) = delete;

    // A cycle, or the 128th table on the path.
    bool refused() const { return m_cycle || m_tables.size() >= kJsonMaxWriteNesting; }

private:
    JsonTableSet& m_tables;
    bool m_cycle;
};

void appendInt(std::string& out, int value) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The text of printf's "%.<digits>g" for the float widened to double; to_chars is defined to match it.
std::string_view formatGeneral(char (&buffer)[64], float value, int digits) {
    // At 5 digits 123456 becomes 1.2346e+05; at 9 digits the float nearest 0.1 becomes
    // 0.100000001, enough to read the same float back. Whole floats lose their point, so 2.0 comes
    // out as 2.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                std::chars_format::general, digits);
    return std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
}

const char kHexDigits[] = "0123456789ABCDEF";

// The value of an object member writes something: members that would write nothing are left out
// whole, so no key is ever written without its value.
bool writesSomething(const gmVariable& value) {
    switch (value.m_type) {
        case GM_INT:
        case GM_STRING:
        case GM_TABLE:
            return true;
        case GM_FLOAT:
            return std::isfinite(value.getFloat());
        default:
            // A null ends up here, so a null member vanishes from an object, while a null array
            // element is written as null.
            return false;
    }
}

// True when the walk meets the keys 0, 1, 2 and so on in exactly that order. Keys walked as 1, 0
// make the table an object, whose integer keys writeTableValue then skips. An empty table passes
// and is written as [].
bool isArrayTable(gmTableObject* table) {
    int cursor = -2;
    int32_t expected = 0;
    while (gmTableNode* node = table->nextNode(&cursor)) {
        if (!node->m_key.isInt() || node->m_key.getInt() != expected) return false;
        ++expected;
    }
    return true;
}

bool writeTableValue(JsonWriterState& state, gmTableObject* table) {
    TablePathEntry entry(state.tables, table);
    if (entry.refused()) return false;
    const bool array = isArrayTable(table);

    int32_t top = state.states.back();
    bool opened = false;
    // A table standing where a key is due, or after the finished top value, opens no level; its
    // entries are then written against the current state.
    if (top != kObjectFirstKey && top != kObjectNextKey && top != kTopDone &&
        state.states.size() < kJsonMaxWriteNesting) {
        // The separator depends on the parent's state, so it must go out before the new level is
        // pushed.
        jsonWriterSeparator(state);
        state.output.push_back(array ? '[' : '{');
        state.states.push_back(array ? kArrayFirst : kObjectFirstKey);
        opened = true;
    }

    int cursor = -2;
    while (gmTableNode* node = table->nextNode(&cursor)) {
        if (array) {
            // An element that writes nothing leaves no gap: 1, infinity, 3 comes out as [1,3]. A
            // false return leaves the opened level on the state stack, so the state is not fit for
            // further writing after a failure.
            if (!gmValueToJson(state, node->m_value, false)) return false;
            continue;
        }
        if (!node->m_key.getStringObject() || !writesSomething(node->m_value)) continue;
        if (!gmValueToJson(state, node->m_key, true)) return false;
        if (!gmValueToJson(state, node->m_value, false)) return false;
    }

    // Only a level this call opened is closed, so brackets always pair.
    if (opened) {
        state.states.pop_back();
        jsonWriterAfterValue(state);
        state.output.push_back(array ? ']' : '}');
    }
    return true;
}

// Save-file strings: text up to the first zero byte; control bytes other than tab, LF, CR refuse.
bool writeSaveString(std::string& out, const gmStringObject* string) {
    const char* text = string->getString();
    const size_t length = std::strlen(text);
    out.push_back('"');
    // Plain bytes are copied in runs: runStart marks the first byte not yet copied, and each
    // escape flushes the run before it. Bytes from 0x80 up count as plain, so UTF-8 passes
    // unchanged.
    size_t runStart = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        switch (c) {
            case '\t':
                escape = "\\t";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '"':
                escape = "\\\"";
                break;
            case '\\':
                escape = "\\\\";
                break;
            default:
                if (c < 0x20) return false;
                continue;
        }
        out.append(text + runStart, i - runStart);
        out.append(escape, 2);
        runStart = i + 1;
    }
    out.append(text + runStart, length - runStart);
    out.push_back('"');
    return true;
}

// Writes an array when there is at least one key and all keys are integers from 0 up, in whatever
// order they are walked. Otherwise it writes an object, where a key that is not a string fails the
// whole write. An empty table becomes {}.
bool writeSaveTable(std::string& out, gmTableObject* table, JsonTableSet& tables) {
    TablePathEntry entry(tables, table);
    if (entry.refused()) return false;

    bool array = false;
    int32_t maxKey = -1;
    {
        int cursor = -2;
        bool allIndexes = true;
        bool any = false;
        while (gmTableNode* node = table->nextNode(&cursor)) {
            any = true;
            if (!node->m_key.isInt() || node->m_key.getInt() < 0) {
                allIndexes = false;
                break;
            }
            maxKey = std::max(maxKey, static_cast<int32_t>(node->m_key.getInt()));
        }
        array = any && allIndexes;
    }

    if (array) {
        // A lone key of 2000000000 would otherwise write two billion nulls; the bound also keeps i
        // from running past the largest int.
        if (maxKey > 1000000) return false;
        out.push_back('[');
        for (int32_t i = 0; i <= maxKey; ++i) {
            if (i > 0) out.push_back(',');
            // Gaps are filled so that each element keeps its index: keys 0 and 2 give [a,null,b].
            gmVariable value = table->get(gmVariable::makeInt(i));
            if (value.isNull()) {
                out.append("null");
            } else if (!writeTableJson(out, value, tables)) {
                return false;
            }
        }
        out.push_back(']');
        return true;
    }

    out.push_back('{');
    int cursor = -2;
    bool first = true;
    while (gmTableNode* node = table->nextNode(&cursor)) {
        const gmStringObject* key = node->m_key.getStringObject();
        if (!key) return false;
        if (!first) out.push_back(',');
        first = false;
        if (!writeSaveString(out, key)) return false;
        out.push_back(':');
        if (!writeTableJson(out, node->m_value, tables)) return false;
    }
    out.push_back('}');
    return true;
}

}  // namespace

void jsonWriterSeparator(JsonWriterState& state) {
    switch (state.states.back()) {
        case kObjectNextKey:
        case kArrayNext:
            state.output.push_back(',');
            break;
        case kObjectValue:
            state.output.push_back(':');
            break;
        default:
            break;
    }
}

// Keys and values share this call: after a key the top moves to kObjectValue, after its value to
// kObjectNextKey. Each written item needs exactly one call, or the next item gets the wrong
// separator.
void jsonWriterAfterValue(JsonWriterState& state) {
    int32_t& top = state.states.back();
    switch (top) {
        case kTop:
            top = kTopDone;
            break;
        case kObjectFirstKey:
        case kObjectNextKey:
            top = kObjectValue;
            break;
        case kObjectValue:
            top = kObjectNextKey;
            break;
        case kArrayFirst:
            top = kArrayNext;
            break;
        default:
            break;
    }
}

void jsonWriterValue(JsonWriterState& state, std::string_view text) {
    int32_t top = state.states.back();
    if (top == kObjectFirstKey || top == kObjectNextKey || top == kTopDone) return;
    jsonWriterSeparator(state);
    state.output.append(text);
    jsonWriterAfterValue(state);
}

void writeJsonString(JsonWriterState& state, const gmStringObject* string) {
    if (state.states.back() == kTopDone) return;
    jsonWriterSeparator(state);
    std::string& out = state.output;
    const char* text = string->getString();
    const size_t length = static_cast<size_t>(string->getLength());
    out.push_back('"');
    size_t runStart = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
            case '\b':
                out.append("\\b");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            default: {
                char escape[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
                out.append(escape, sizeof escape);
                break;
            }
        }
    }
    out.append(text + runStart, length - runStart);
    out.push_back('"');
    jsonWriterAfterValue(state);
}

// False comes from a null string or table reference, a cycle or too deep nesting, and passes
// straight up. A value that writes nothing still counts as success.
bool gmValueToJson(JsonWriterState& state, const gmVariable& value, bool asKey) {
    switch (value.m_type) {
        case GM_NULL: {
            int32_t top = state.states.back();
            if (top != kObjectFirstKey && top != kObjectNextKey && top != kTopDone) {
                jsonWriterSeparator(state);
                state.output.append("null");
                jsonWriterAfterValue(state);
            }
            return true;
        }
        case GM_INT: {
            if (asKey) return true;
            char buffer[16];
            auto result = std::to_chars(buffer, buffer + sizeof buffer, value.getInt());
            jsonWriterValue(state, std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
            return true;
        }
        case GM_FLOAT: {
            if (asKey || !std::isfinite(value.getFloat())) return true;
            char buffer[64];
            jsonWriterValue(state, formatGeneral(buffer, value.getFloat(), 5));
            return true;
        }
        case GM_STRING: {
            // A null reference is refused like a null table, never followed.
            const gmStringObject* string = value.getStringObject();
            if (!string) return false;
            writeJsonString(state, string);
            return true;
        }
        case GM_TABLE: {
            gmTableObject* table = value.getTableObject();
            return table != nullptr && writeTableValue(state, table);
        }
        default:
            return true;
    }
}

// The caller passes the path of the enclosing tables, empty at the top. TablePathEntry unwinds it,
// so it has its earlier content again on return, after a failure too.
bool writeTableJson(std::string& output, const gmVariable& value, JsonTableSet& tables) {
    switch (value.m_type) {
        case GM_NULL:
            output.append("null");
            return true;
        case GM_INT:
            appendInt(output, value.getInt());
            return true;
        case GM_FLOAT: {
            if (!std::isfinite(value.getFloat())) return false;
            char buffer[64];
            output.append(formatGeneral(buffer, value.getFloat(), 9));
            return true;
        }
        case GM_STRING: {
            const gmStringObject* string = value.getStringObject();
            return string != nullptr && writeSaveString(output, string);
        }
        case GM_TABLE: {
            gmTableObject* table = value.getTableObject();
            return table != nullptr && writeSaveTable(output, table, tables);
        }
        default:
            return false;
    }
}
