/*
 * Parses JSON text into a tree of JsonValue nodes and writes such a tree back as text. parseJson
 * drives a recursive descent whose methods share one position, one nesting depth and one error
 * message, and a failure ends the whole parse. Strings are decoded on reading and escaped again on
 * writing, whereas a number's text passes through unchanged. jsonToText measures the tree with
 * writtenSize before writeJson fills the string, so a change to the layout has to be made in both.
 */
#include "tools/assets/tool_json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Bounds the recursion of parseValue, and with it the stack that a deeply nested input can use.
constexpr int maxDepth = 512;

// Reads bytes it does not own, so they must outlive the parse. Position never passes length, which
// is why the methods can compute length - position without wrapping.
struct JsonParser {
    const char* data = nullptr;
    std::size_t length = 0;
    std::size_t position = 0;
    std::string error;
    int depth = 0;

    // Keeps the first message and returns false, so callers can return its result directly. The
    // byte reported is the position at the time of the call.
    bool fail(const char* message) {
        if (error.empty()) error = std::string(message) + " at byte " + std::to_string(position);
        return false;
    }
    bool atEnd() const { return position >= length; }
    void skipWhitespace() {
        while (position < length) {
            char c = data[position];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++position;
        }
    }
    // Moves the position only on a match. What follows the word is left to the caller: in "truex"
    // the word matches, and the x is then refused as trailing data at byte 4.
    bool literal(const char* word, std::size_t size) {
        if (length - position < size || std::memcmp(data + position, word, size) != 0) return false;
        position += size;
        return true;
    }

    bool parseValue(JsonValue& out);
    bool parseObject(JsonValue& out);
    bool parseArray(JsonValue& out);
    bool parseString(std::string& out);
    bool parseNumber(JsonValue& out);
    bool parseHex4(unsigned& code);
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only gathers a candidate run, in which signs and points may stand anywhere; isWholeDecimal then
// judges it.
bool isNumberByte(char c) {
    return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Whether the whole run is what a decimal floating-point conversion accepts: a sign, digits with at
// most one point and at least one digit, then an exponent with digits. The run holds no letters but
// e and E, so the other forms such a conversion knows (inf, nan, hex) cannot occur in it.
bool isWholeDecimal(const char* text, std::size_t size) {
    std::size_t i = 0;
    if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < size && isDigit(text[i])) ++i, ++digits;
    if (i < size && text[i] == '.') {
        ++i;
        while (i < size && isDigit(text[i])) ++i, ++digits;
    }
    // Digits before and after the point count together, so "1." and "-.5" pass while "-" and "-."
    // fail.
    if (digits == 0) return false;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < size && isDigit(text[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    // A run with something left over fails here: "1-2" stops at index 1 of 3.
    return i == size;
}

// The lead byte carries the top bits and each following byte six more. For example, 0x20AC splits
// into 2, 2 and 0x2C and becomes E2 82 AC.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs a freshly constructed out: strings, items and members are appended to it, and the "false"
// branch relies on boolValue still having its default.
bool JsonParser::parseValue(JsonValue& out) {
    skipWhitespace();
    if (atEnd()) return fail("unexpected end");
    // Counts the values now open, scalars included, so 512 levels pass and the next is refused.
    // The early returns may leave depth raised because a failure ends the parse.
    if (++depth > maxDepth) return fail("nesting too deep");
    bool ok = true;
    char c = data[position];
    if (c == '{') {
        ok = parseObject(out);
    } else if (c == '[') {
        ok = parseArray(out);
    } else if (c == '"') {
        out.kind = JsonKind::string;
        ok = parseString(out.text);
    } else if (c == 't' && literal("true", 4)) {
        out.kind = JsonKind::boolean;
        out.boolValue = true;
    } else if (c == 'f' && literal("false", 5)) {
        out.kind = JsonKind::boolean;
    } else if (c == 'n' && literal("null", 4)) {
        out.kind = JsonKind::null;
    } else if (c == '-' || isDigit(c)) {
        ok = parseNumber(out);
    } else {
        ok = fail("unexpected character");
    }
    --depth;
    return ok;
}

// Entered with the position on the opening brace, which parseValue has already seen.
bool JsonParser::parseObject(JsonValue& out) {
    out.kind = JsonKind::object;
    ++position;
    skipWhitespace();
    // An empty object is accepted only here. After a comma the loop insists on a key, so {"a":1,}
    // fails with "expected string".
    if (!atEnd() && data[position] == '}') {
        ++position;
        return true;
    }
    for (;;) {
        skipWhitespace();
        if (atEnd()) return fail("expected key");
        // Added before its key is read, with no search for an equal key, so duplicates stay in
        // order. The reference remains valid during the nested parse, which adds only to the
        // vectors inside this member's value.
        JsonMember& member = out.members.emplace_back();
        if (!parseString(member.key)) return false;
        skipWhitespace();
        if (atEnd() || data[position] != ':') return fail("expected ':'");
        ++position;
        if (!parseValue(member.value)) return false;
        skipWhitespace();
        if (!atEnd() && data[position] == ',') {
            ++position;
            continue;
        }
        if (!atEnd() && data[position] == '}') {
            ++position;
            return true;
        }
        return fail("expected ',' or '}'");
    }
}

bool JsonParser::parseArray(JsonValue& out) {
    out.kind = JsonKind::array;
    ++position;
    skipWhitespace();
    if (!atEnd() && data[position] == ']') {
        ++position;
        return true;
    }
    for (;;) {
        // A value must follow each comma, so [1,] fails when parseValue meets the closing bracket.
        if (!parseValue(out.items.emplace_back())) return false;
        skipWhitespace();
        if (!atEnd() && data[position] == ',') {
            ++position;
            continue;
        }
        if (!atEnd() && data[position] == ']') {
            ++position;
            return true;
        }
        return fail("expected ',' or ']'");
    }
}

// Entered just past the u. The position moves only once all four digits are good, so an error
// names the first digit's byte; "0041" gives 65.
bool JsonParser::parseHex4(unsigned& code) {
    if (length - position < 4) return fail("bad \\u escape");
    code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        int digit = hexValue(data[position + i]);
        if (digit < 0) return fail("bad \\u escape");
        code = code * 16 + static_cast<unsigned>(digit);
    }
    position += 4;
    return true;
}

// Serves both keys and string values. Apart from escapes, bytes are copied unchanged, raw line
// breaks included, and the closing quote is consumed.
bool JsonParser::parseString(std::string& out) {
    if (atEnd() || data[position] != '"') return fail("expected string");
    ++position;
    for (;;) {
        // Plain bytes are copied a run at a time.
        std::size_t start = position;
        while (position < length && data[position] != '"' && data[position] != '\\') ++position;
        out.append(data + start, position - start);
        if (atEnd()) return fail("unterminated string");
        if (data[position] == '"') {
            ++position;
            return true;
        }
        ++position;
        if (atEnd()) return fail("unterminated string");
        char escaped = data[position++];
        switch (escaped) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                if (!parseHex4(code)) return false;
                if (code >= 0xD800 && code <= 0xDBFF && length - position >= 2 && data[position] == '\\' &&
                    data[position + 1] == 'u') {
                    position += 2;
                    unsigned second = 0;
                    if (!parseHex4(second)) return false;
                    // The second half is taken as it comes, low surrogate or not.
                    code = code * 1024 + second - 56613888u;
                }
                appendUtf8(out, code);
                break;
            }
            // Covers the quote, backslash and slash, which stand for themselves; another letter is
            // kept without its backslash, so \q gives q.
            default:
                out += escaped;
                break;
        }
    }
}

bool JsonParser::parseNumber(JsonValue& out) {
    std::size_t start = position;
    while (position < length && isNumberByte(data[position])) ++position;
    if (!isWholeDecimal(data + start, position - start)) return fail("bad number");
    out.kind = JsonKind::number;
    // Storing the text rather than a double lets 1.50 or a very long integer be written back digit
    // for digit.
    out.text.assign(data + start, position - start);
    return true;
}

void appendIndent(std::string& out, int indent, int depth) {
    // With indent 0 there is no line break either, which is what keeps the output on one line.
    if (indent == 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

// Picks the one-line layout: at most 16 items, none of them an array or object. writtenSize and
// writeJson both ask here, so the measured and written layouts agree.
bool isCompactArray(const JsonValue& array) {
    if (array.items.size() > 16) return false;
    for (const JsonValue& item : array.items) {
        if (item.kind == JsonKind::array || item.kind == JsonKind::object) return false;
    }
    return true;
}

std::size_t quotedSize(std::string_view bytes) {
    std::size_t size = 2;
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            ++size;
        } else {
            size += byte == '\t' || byte == '\n' || byte == '\r' || byte == '"' || byte == '\\' ? 2 : 6;
        }
    }
    return size;
}

// The length writeJson will produce, so the text is allocated once: growing a large text step by
// step costs more in fresh pages than the writing itself.
std::size_t writtenSize(const JsonValue& value, std::size_t indent, std::size_t depth) {
    std::size_t lineBreak = indent != 0 ? 1 : 0;
    switch (value.kind) {
        case JsonKind::null:
            return 4;
        case JsonKind::boolean:
            return value.boolValue ? 4 : 5;
        case JsonKind::number:
            return value.text.size();
        case JsonKind::string:
            return quotedSize(value.text);
        case JsonKind::array: {
            std::size_t count = value.items.size();
            if (count == 0) return 2;
            std::size_t size = 2;
            for (const JsonValue& item : value.items) size += writtenSize(item, indent, depth + 1);
            // Only the separators are added to the brackets and items: [1, 2, 3] with indent 2 is
            // 2 + 3 + 2 * 2 = 9 bytes.
            if (isCompactArray(value)) return size + (count - 1) * (indent != 0 ? 2 : 1);
            // Adds the commas, a line break and indentation before each item, and the same before
            // the closing bracket. With indent 2 at depth 0, [[1],[2]] takes 2 + 6 + 1 + 2 * 3 + 1
            // = 16 bytes.
            return size + (count - 1) + count * (lineBreak + indent * (depth + 1)) + lineBreak +
                   indent * depth;
        }
        case JsonKind::object: {
            std::size_t count = value.members.size();
            if (count == 0) return 2;
            // Also counts the colon, with its space when indented. With indent 2 at depth 0,
            // {"a":1} takes 2 + 0 + (1 + 2 + 2) here, then 3 + 1 for key and value and 1 for the
            // last line break: 12 bytes.
            std::size_t size =
                2 + (count - 1) + count * (lineBreak + indent * (depth + 1) + (indent != 0 ? 2 : 1));
            for (const JsonMember& member : value.members) {
                size += quotedSize(member.key) + writtenSize(member.value, indent, depth + 1);
            }
            return size + lineBreak + indent * depth;
        }
    }
    return 0;
}

}  // namespace

bool parseJson(std::string_view bytes, JsonValue& out, std::string& error) {
    JsonParser parser;
    parser.data = bytes.data();
    parser.length = bytes.size();
    // Skips a UTF-8 byte order mark; the size test keeps memcmp within the input. Error positions
    // still count from the first byte of the input, mark included.
    if (bytes.size() > 2 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) parser.position = 3;
    // Gives parseValue the fresh value it needs. The input must therefore not be a view of text
    // held by out, which this drops before the parser reads it.
    out = JsonValue();
    if (!parser.parseValue(out)) {
        error = parser.error;
        return false;
    }
    // White space and then a run of NUL bytes may follow the value; anything after that, even more
    // white space, is trailing data.
    parser.skipWhitespace();
    while (parser.position < parser.length && parser.data[parser.position] == '\0') ++parser.position;
    if (parser.position != parser.length) {
        error = "trailing data at byte " + std::to_string(parser.position);
        return false;
    }
    return true;
}

// Appends to out. start marks the first byte not yet copied, so ordinary bytes go over in runs and
// an escape is added between them. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text as it
// is.
void quoteJsonString(std::string& out, std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(bytes.data() + start, i - start);
        start = i + 1;
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
                break;
        }
    }
    out.append(bytes.data() + start, bytes.size() - start);
    out += '"';
}

// depth is the level of the value itself. Its first byte goes wherever out now ends, so the caller
// places the indentation before it, and depth matters only for the lines that follow.
void writeJson(std::string& out, const JsonValue& value, int indent, int depth) {
    // A negative indent would become a huge count when appendIndent casts it to size_t.
    indent = std::max(indent, 0);
    switch (value.kind) {
        case JsonKind::null:
            out += "null";
            return;
        case JsonKind::boolean:
            out += value.boolValue ? "true" : "false";
            return;
        case JsonKind::number:
            // Written as it stands, without a check, so whoever sets a number's text must supply
            // valid JSON digits.
            out += value.text;
            return;
        case JsonKind::string:
            quoteJsonString(out, value.text);
            return;
        case JsonKind::array: {
            out += '[';
            if (value.items.empty()) {
                out += ']';
                return;
            }
            if (isCompactArray(value)) {
                const char* separator = indent != 0 ? ", " : ",";
                for (std::size_t i = 0; i < value.items.size(); ++i) {
                    if (i) out += separator;
                    writeJson(out, value.items[i], indent, depth + 1);
                }
            } else {
                for (std::size_t i = 0; i < value.items.size(); ++i) {
                    if (i) out += ',';
                    appendIndent(out, indent, depth + 1);
                    writeJson(out, value.items[i], indent, depth + 1);
                }
                appendIndent(out, indent, depth);
            }
            out += ']';
            return;
        }
        case JsonKind::object: {
            out += '{';
            if (value.members.empty()) {
                out += '}';
                return;
            }
            for (std::size_t i = 0; i < value.members.size(); ++i) {
                if (i) out += ',';
                appendIndent(out, indent, depth + 1);
                quoteJsonString(out, value.members[i].key);
                out += indent != 0 ? ": " : ":";
                writeJson(out, value.members[i].value, indent, depth + 1);
            }
            appendIndent(out, indent, depth);
            out += '}';
            return;
        }
    }
}

std::string jsonToText(const JsonValue& value, int indent) {
    indent = std::max(indent, 0);
    std::string out;
    // The extra byte is room for the final line feed.
    out.reserve(writtenSize(value, static_cast<std::size_t>(indent), 0) + 1);
    writeJson(out, value, indent, 0);
    if (indent != 0) out += '\n';
    return out;
}

// The pointer leads into the object and lasts only until its members are moved or removed, as
// jsonSet may do when it adds one.
const JsonValue* jsonFind(const JsonValue& object, std::string_view key) {
    if (object.kind != JsonKind::object) return nullptr;
    for (const JsonMember& member : object.members) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

JsonValue& jsonSet(JsonValue& target, std::string_view key, JsonValue stored) {
    // Only the kind changes: old text or items stay stored, but writeJson no longer looks at them.
    // Members already present are kept and searched.
    target.kind = JsonKind::object;
    for (JsonMember& member : target.members) {
        if (member.key == key) {
            member.value = std::move(stored);
            return member.value;
        }
    }
    JsonMember& added = target.members.emplace_back();
    added.key = key;
    added.value = std::move(stored);
    // The reference is good until another member is added to target, since the vector may then
    // move its members.
    return added.value;
}

std::int64_t jsonToInteger(const JsonValue& value, std::int64_t fallback) {
    if (value.kind != JsonKind::number) return fallback;
    double number = std::strtod(value.text.c_str(), nullptr);
    if (std::isnan(number)) return fallback;
    // 2.5 becomes 3 and -2.5 becomes -3.
    double rounded = std::round(number);
    // 2^63 is the first double past the range; everything from there saturates.
    constexpr double limit = 9223372036854775808.0;
    if (rounded >= limit) return std::numeric_limits<std::int64_t>::max();
    // -2^63 is itself a valid int64, so the test is strict here but not at the upper end. Both
    // tests must precede the cast, which is undefined for a value out of range.
    if (rounded < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

JsonValue jsonNumber(std::int64_t number) {
    JsonValue value;
    value.kind = JsonKind::number;
    value.text = std::to_string(number);
    return value;
}

// Takes the plain bytes; quoteJsonString escapes them on writing, so text escaped beforehand would
// come out escaped twice.
JsonValue jsonString(std::string_view text) {
    JsonValue value;
    value.kind = JsonKind::string;
    value.text = text;
    return value;
}
