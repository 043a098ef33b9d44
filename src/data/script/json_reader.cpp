/*
 * Reads JSON by recursive descent straight into script tables, strings and numbers. readValue
 * looks at one byte and hands over to the string, number, object or array reader, and the last two
 * call it again for their members, all moving one shared cursor. The reading is lenient and
 * reports no errors: a byte that begins no value gives null and stays unread, which makes the
 * enclosing levels stop there and keep what they have. Allocated objects hang on nothing but the
 * native stack, so the entry points hold a collection guard while they read.
 */
#include "data/script/json_reader.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/utf8.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/table.h"

namespace {

// One top-level read: the text, a scratch buffer reused by every string literal, the nesting depth.
struct JsonReader {
    gmMachine* machine;
    std::string_view text;
    // Holds one literal at a time: its text must be copied into a string object before the next
    // value is read.
    std::string scratch;
    // Counts the objects and arrays open at the moment, not the total read.
    int depth = 0;
    JsonReadOptions options;
};

// Accepts vertical tab and form feed as well, which standard JSON does not count as white space.
bool isJsonSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skipSpace(std::string_view text, size_t& cursor) {
    while (cursor < text.size() && isJsonSpace(static_cast<unsigned char>(text[cursor]))) ++cursor;
}

// Tells which bytes belong to a token, not whether they form a number: "1-2" is taken whole and
// then read as 1.
bool isNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits right after "\u" at `at` (which points at the 'u'); -1 when they are not all there.
int32_t readHex4(std::string_view text, size_t at) {
    // Five bytes are the 'u' and its four digits. The subtraction cannot wrap because the callers
    // pass the position of an existing 'u'.
    if (text.size() - at < 5) return -1;
    int32_t value = 0;
    for (size_t i = 1; i <= 4; ++i) {
        int d = hexDigit(text[at + i]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

// strtoll's reading of a token that starts with '-' or a digit: longest prefix, saturating.
int64_t tokenToInt64(std::string_view token) {
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && token[i] == '-') {
        negative = true;
        ++i;
    }
    uint64_t magnitude = 0;
    // A negative number may reach 2^63, one more than a positive one.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    bool saturated = false;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        // Further digits are still walked over, but the value stays at its limit.
        if (saturated) continue;
        uint64_t digit = static_cast<uint64_t>(token[i] - '0');
        // Tests before multiplying, so the magnitude cannot overflow. For a positive token at
        // 922337203685477580, a next digit 7 still fits, as (limit - 7) / 10 is that same number;
        // for 8 the quotient is one less and the value saturates.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            saturated = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    if (!negative) return static_cast<int64_t>(magnitude);
    // 2^63 has no positive counterpart in int64_t, so it is mapped to INT64_MIN instead of being
    // negated.
    return magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

double tokenToDouble(std::string_view token) {
    // from_chars reads what strtod reads, correctly rounded, for every token that is in range; the
    // rest (overflow to infinity, underflow, no number at all) goes to strtod itself.
    double value = 0.0;
    auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec == std::errc()) return value;
    // strtod needs a terminated text and the token is a slice of a larger one. Tokens of up to 63
    // bytes are copied to the stack, longer ones to the heap.
    char local[64];
    if (token.size() < sizeof local) {
        std::memcpy(local, token.data(), token.size());
        local[token.size()] = '\0';
        return std::strtod(local, nullptr);
    }
    std::string copy(token);
    return std::strtod(copy.c_str(), nullptr);
}

// The spelling decides the type: "1000" is an integer, "1e3" and "1000.0" are floats.
gmVariable readNumber(JsonReader& r, size_t& cursor) {
    const size_t start = cursor;
    bool isFloat = false;
    while (cursor < r.text.size() && isNumberByte(r.text[cursor])) {
        char c = r.text[cursor];
        if (c == '.' || c == 'e' || c == 'E') isFloat = true;
        ++cursor;
    }
    std::string_view token = r.text.substr(start, cursor - start);
    if (isFloat) return gmVariable::makeFloat(static_cast<float>(tokenToDouble(token)));
    int64_t value = tokenToInt64(token);
    // With the option set, an integer that fits neither a signed nor an unsigned 32-bit number
    // keeps its digits as a string. Without it the low 32 bits remain, so 4294967296 becomes 0.
    if (r.options.largeIntegersAsText && (value < INT64_C(-2147483648) || value > INT64_C(4294967295))) {
        r.scratch.assign(token);
        return gmVariable(
            r.machine->allocStringObject(r.scratch.c_str(), static_cast<int>(r.scratch.size())));
    }
    // Values above 2147483647 wrap to negative ones: 4294967295 is stored as -1, with the same
    // bits.
    return gmVariable::makeInt(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))));
}

// Expects the cursor on the opening quote and leaves it behind the closing one, or at the end of
// an unterminated text, which is accepted. Decoding goes on after a zero byte even though the
// result is cut there, because the cursor still has to find the closing quote.
gmVariable readString(JsonReader& r, size_t& cursor) {
    std::string_view text = r.text;
    std::string& out = r.scratch;
    out.clear();
    // The script string is a terminated text: it ends at the first zero byte, raw or escaped.
    size_t length = std::string::npos;
    ++cursor;  // the opening quote
    while (cursor < text.size()) {
        // Copy the run up to the next quote or backslash in one go.
        size_t run = cursor;
        while (run < text.size() && text[run] != '"' && text[run] != '\\') {
            // out does not hold this run yet, so the offset inside the run is added to its present
            // size.
            if (text[run] == '\0' && length == std::string::npos) length = out.size() + (run - cursor);
            ++run;
        }
        out.append(text.data() + cursor, run - cursor);
        cursor = run;
        if (cursor >= text.size()) break;
        if (text[cursor] == '"') {
            ++cursor;
            break;
        }
        if (cursor + 1 >= text.size()) {  // a backslash as the very last byte stays itself
            out.push_back('\\');
            ++cursor;
            break;
        }
        char e = text[cursor + 1];
        cursor += 2;
        switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'u': {
                // The cursor already stands behind the escape's two bytes, so the 'u' is one back.
                int32_t cp = readHex4(text, cursor - 1);
                if (cp < 0) {
                    out.push_back('u');  // the bytes after it are read again as plain text
                    break;
                }
                cursor += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    int32_t low = -1;
                    if (cursor + 1 < text.size() && text[cursor] == '\\' && text[cursor + 1] == 'u')
                        low = readHex4(text, cursor + 1);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cursor += 6;
                        appendUtf8(out, 0x10000u + static_cast<uint32_t>(cp - 0xD800) * 1024u +
                                            static_cast<uint32_t>(low - 0xDC00));
                    } else {
                        // Whatever follows the lone high surrogate has not been consumed, so a
                        // second escape there is decoded on its own in the next round.
                        appendUtf8(out, 0xFFFD);
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    appendUtf8(out, 0xFFFD);
                } else {
                    if (cp == 0 && length == std::string::npos) length = out.size();
                    appendUtf8(out, static_cast<uint32_t>(cp));
                }
                break;
            }
            default:
                // Covers the escaped quote, backslash and slash, and also unknown escapes: each
                // keeps the byte after the backslash.
                if (e == '\0' && length == std::string::npos) length = out.size();
                out.push_back(e);
                break;
        }
    }
    if (length == std::string::npos) length = out.size();
    return gmVariable(r.machine->allocStringObject(out.c_str(), static_cast<int>(length)));
}

// Declared ahead because the object and array readers call it and it calls them.
gmVariable readValue(JsonReader& r, size_t& cursor);

// Expects the cursor on '{'. A missing colon is tolerated, and a text that ends early gives the
// table filled so far.
gmVariable readObject(JsonReader& r, size_t& cursor) {
    std::string_view text = r.text;
    ++cursor;
    gmTableObject* table = r.machine->allocTableObject();
    skipSpace(text, cursor);
    if (cursor >= text.size()) return gmVariable(table);
    if (text[cursor] == '}') {
        ++cursor;
        return gmVariable(table);
    }
    for (;;) {
        skipSpace(text, cursor);
        gmVariable key = readValue(r, cursor);
        skipSpace(text, cursor);
        if (cursor < text.size() && text[cursor] == ':') ++cursor;
        gmVariable value = readValue(r, cursor);
        // A key that is no string is replaced by the number of entries so far: {5:7} stores 7
        // under 0.
        if (!key.isString()) key = gmVariable::makeInt(table->count());
        table->set(r.machine, key, value);

        skipSpace(text, cursor);
        if (cursor >= text.size()) break;
        if (text[cursor] == ',') {
            ++cursor;
            if (cursor >= text.size()) break;
            continue;
        }
        // Any other byte also ends the object but stays unread, so the enclosing level meets it
        // next.
        if (text[cursor] == '}') ++cursor;
        break;
    }
    return gmVariable(table);
}

// Commas, not values, advance the index: in [1,,3] the middle reads as null without moving the
// cursor, and 3 lands at index 2.
gmVariable readArray(JsonReader& r, size_t& cursor) {
    std::string_view text = r.text;
    ++cursor;
    gmTableObject* table = r.machine->allocTableObject();
    skipSpace(text, cursor);
    if (cursor >= text.size()) return gmVariable(table);
    if (text[cursor] == ']') {
        ++cursor;
        return gmVariable(table);
    }
    uint32_t index = 0;  // unsigned: a text of 2^31 commas must not overflow it
    for (;;) {
        gmVariable value = readValue(r, cursor);
        table->set(r.machine, static_cast<int32_t>(index), value);

        skipSpace(text, cursor);
        if (cursor >= text.size()) break;
        if (text[cursor] == ',') {
            ++cursor;
            ++index;
            if (cursor >= text.size()) break;
            continue;
        }
        if (text[cursor] == ']') ++cursor;
        break;
    }
    return gmVariable(table);
}

// Null can mean a literal null, the end of the text or a byte that begins no value; only the
// cursor tells them apart. Booleans become the integers 1 and 0.
gmVariable readValue(JsonReader& r, size_t& cursor) {
    std::string_view text = r.text;
    skipSpace(text, cursor);
    if (cursor >= text.size()) return gmVariable();
    switch (text[cursor]) {
        case '"':
            return readString(r, cursor);
        case '{':
        case '[': {
            // Too deep: read it as a byte that begins no value, so every open level stops right here.
            if (r.depth >= kJsonMaxDepth) return gmVariable();
            // Raised for the nested read and lowered after it, so siblings do not add up; only
            // nesting counts against kJsonMaxDepth.
            ++r.depth;
            gmVariable v = text[cursor] == '{' ? readObject(r, cursor) : readArray(r, cursor);
            --r.depth;
            return v;
        }
        case 't':
            if (!text.substr(cursor).starts_with("true")) break;
            cursor += 4;
            return gmVariable::makeInt(1);
        case 'f':
            if (!text.substr(cursor).starts_with("false")) break;
            cursor += 5;
            return gmVariable::makeInt(0);
        case 'n':
            if (!text.substr(cursor).starts_with("null")) break;
            cursor += 4;
            return gmVariable();
        default:
            if (text[cursor] == '-' || (text[cursor] >= '0' && text[cursor] <= '9'))
                return readNumber(r, cursor);
            break;
    }
    return gmVariable();
}

// "%d" of a key's prefix before '_': optional '-', at least one digit, nothing else, fits 32 bits.
bool parseIndexPrefix(std::string_view s, int32_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == s.size()) return false;
    int64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        magnitude = magnitude * 10 + (s[i] - '0');
        // Stopping at 2^31 keeps the magnitude from overflowing and still admits -2147483648; the
        // test after the loop turns down the positive 2147483648.
        if (magnitude > INT64_C(2147483648)) return false;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

void skipJsonWhitespace(std::string_view text, size_t& cursor) {
    skipSpace(text, cursor);
}

// The cursor ends behind the value, so a caller can read on from there. The guard ends on return:
// the caller has to push or store the result before a collection can run.
gmVariable parseJsonToTable(gmMachine* machine, std::string_view text, size_t& cursor,
                            JsonReadOptions options) {
    gmCollectionGuard hold(machine);
    JsonReader reader{machine, text, {}, 0, options};
    return readValue(reader, cursor);
}

// The cursor must stand on the opening quote, which readString skips without looking at it. At the
// end of the text the result is an empty string.
gmVariable parseJsonString(gmMachine* machine, std::string_view text, size_t& cursor) {
    if (cursor >= text.size()) return gmVariable(machine->allocStringObject(""));
    gmCollectionGuard hold(machine);
    JsonReader reader{machine, text, {}, 0, {}};
    return readString(reader, cursor);
}

// Regroups flat keys by their number: {"3_hp":5,"3_max_mp":2} gives result[3] the fields hp = 5
// and max_mp = 2, since the split is at the first underscore. Keys without a valid number in front
// are skipped. The text must start with '{' at its very first byte.
void indexedJsonToTables(gmMachine* machine, gmTableObject* result, std::string_view text) {
    if (!result || text.empty() || text[0] != '{') return;
    // The parsed table is held by nothing but this frame until its entries are moved over.
    gmCollectionGuard hold(machine);
    size_t cursor = 0;
    gmTableObject* source = parseJsonToTable(machine, text, cursor).getTableObject();
    if (!source) return;
    int iter = -2;
    while (gmTableNode* node = source->nextNode(&iter)) {
        const gmStringObject* name = node->m_key.getStringObject();
        if (!name) continue;
        std::string_view k(name->getString(), static_cast<size_t>(name->getLength()));
        size_t underscore = k.find('_');
        if (underscore == std::string_view::npos) continue;
        int32_t index;
        if (!parseIndexPrefix(k.substr(0, underscore), index)) continue;
        // A table already in result is extended, so fields from an earlier call remain beside the
        // new ones.
        gmTableObject* target = result->get(index).getTableObject();
        if (!target) {
            target = machine->allocTableObject();
            result->set(machine, index, gmVariable(target));
        }
        // The field is the key's tail, so it is terminated already.
        std::string_view field = k.substr(underscore + 1);
        gmVariable fieldKey(machine->allocStringObject(field.data(), static_cast<int>(field.size())));
        target->set(machine, fieldKey, node->m_value);
    }
}

// Searches the raw text instead of parsing it, so the first match at whatever depth wins and no
// blank may stand before the colon. The default applies only when the field is absent; one that
// holds no number, such as "hp":null, gives 0.
float jsonNumberField(std::string_view text, std::string_view name, float defaultValue) {
    std::string pattern;
    pattern.reserve(name.size() + 3);
    // The opening quote keeps "hp" from matching the end of "maxhp".
    pattern.push_back('"');
    pattern.append(name);
    pattern.append("\":");
    size_t at = text.find(pattern);
    if (at == std::string_view::npos) return defaultValue;
    size_t p = at + pattern.size();
    // strtof skips leading blanks and reads the longest number it can; hand it a terminated copy of
    // the bytes that can belong to one.
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    size_t end = p;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                 text[end] == '+' || text[end] == '-'))
        ++end;
    std::string number(text.substr(p, end - p));
    return std::strtof(number.c_str(), nullptr);
}
