/*
 * Turns colour text into entries grouped by scheme, looks entries up, and converts single colours
 * to bytes, to JSON or from hex. Loading reads the bytes, inflates them when they open like a zlib
 * stream, and hands the text to the parser, which cuts it into lines and words and puts each
 * colour under its scheme or in the named list. The lookups work on the table passed in and keep
 * nothing between calls, so a table has to be filled first.
 */
#include "tools/assets/colour_table.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "tools/assets/game_files.h"
#include "tools/assets/zlib_codec.h"

namespace {

// Carriage return counts as blank, so lines ending in CR LF parse like those ending in LF; the
// line feed itself is removed by the line splitting.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The next blank-delimited word of the line, or an empty view at its end.
std::string_view nextWord(std::string_view line, std::size_t& at) {
    while (at < line.size() && isBlank(line[at])) ++at;
    std::size_t start = at;
    while (at < line.size() && !isBlank(line[at])) ++at;
    return line.substr(start, at - start);
}

// Plain decimal only: the words nan and inf and hex floats are no colour channel.
bool readChannel(std::string_view word, float& out) {
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and "+"
    // are refused.
    std::size_t i = 0, digits = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    while (i < word.size() && isDigit(word[i])) ++i, ++digits;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && isDigit(word[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < word.size() && isDigit(word[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    if (i != word.size()) return false;
    // The view is not null-terminated, hence the copy. The syntax check sets no range: "1e99"
    // passes, becomes infinity and ends as 255 in channelByte.
    out = std::strtof(std::string(word).c_str(), nullptr);
    return true;
}

// s<N>_<role>: N without a leading zero (0 alone allowed) and within int, role not empty.
bool splitSchemeName(std::string_view name, int& scheme, std::string_view& role) {
    if (name.size() < 4 || name[0] != 's') return false;
    std::size_t i = 1;
    long long value = 0;
    while (i < name.size() && isDigit(name[i])) {
        value = value * 10 + (name[i] - '0');
        // Checking after each digit keeps value within int before the next multiplication, so a
        // long run of digits cannot overflow the long long.
        if (value > INT_MAX) return false;
        ++i;
    }
    std::size_t digits = i - 1;
    // A name refused here is no error: "s01_fill" simply lands in the named list under its full
    // name.
    if (digits == 0 || (name[1] == '0' && digits > 1)) return false;
    if (i >= name.size() || name[i] != '_' || i + 1 >= name.size()) return false;
    scheme = static_cast<int>(value);
    // The role is a view into name's characters, so the caller must copy it to keep it.
    role = name.substr(i + 1);
    return true;
}

std::uint8_t channelByte(float value) {
    float clamped = std::clamp(value, 0.0f, 1.0f);
    // clamp hands NaN back unchanged since its comparisons are false; NaN must become 0 before the
    // integer cast, which is undefined for it.
    if (!(clamped == clamped)) clamped = 0.0f;
    // The cast truncates: 0.5 gives 127.5 and so 127, and 255 needs a full 1.0.
    return static_cast<std::uint8_t>(clamped * 255.0f);
}

}  // namespace

bool loadColoursFile(GameFiles& files, const std::string& path, ColourTable& table, std::string& error,
                     std::size_t maxOutput) {
    Bytes bytes;
    if (!readInput(files, path, bytes)) {
        error = "cannot read " + path;
        if (!files.error.empty()) error += " (" + files.error + ")";
        return false;
    }
    // The view borrows the vector's bytes. That is enough because the table stores its names as
    // strings of its own.
    auto asText = [](const Bytes& data) {
        return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
    };
    Bytes inflated;
    if (!hasZlibHeader(bytes)) return parseColoursDat(asText(bytes), table, error);
    // Once inflating succeeds the parser's verdict is final, and its message with the line number
    // reaches the caller.
    if (zlibInflate(bytes, inflated, maxOutput)) return parseColoursDat(asText(inflated), table, error);
    // A text file may begin with two bytes that look like a zlib header; anything else that fails
    // both ways is a damaged stream or one too large to inflate, and is named so.
    if (parseColoursDat(asText(bytes), table, error)) return true;
    error = path + ": corrupt zlib stream";
    return false;
}

bool parseColoursDat(std::string_view text, ColourTable& table, std::string& error) {
    // Old contents go first, so a failed parse leaves the entries read before the bad line, not
    // the previous table.
    table = ColourTable();
    std::size_t lineStart = 0;
    for (std::size_t number = 1; lineStart <= text.size(); ++number) {
        // Without a further line feed, find gives npos and the minimum ends the line at the text's
        // end; lineStart then passes text.size() and stops the loop.
        std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        std::size_t at = 0;
        std::string_view name = nextWord(line, at);
        if (name.empty()) continue;
        ColourEntry entry;
        // A missing word arrives as an empty view, which readChannel refuses. Words after the
        // third channel are ignored.
        if (!readChannel(nextWord(line, at), entry.r) || !readChannel(nextWord(line, at), entry.g) ||
            !readChannel(nextWord(line, at), entry.b)) {
            error = "colours.dat line " + std::to_string(number) + ": expected <name> <r> <g> <b>";
            return false;
        }
        int scheme = 0;
        std::string_view role;
        if (splitSchemeName(name, scheme, role)) {
            entry.name = role;
            table.schemes[scheme].push_back(std::move(entry));
        } else {
            entry.name = name;
            table.named.push_back(std::move(entry));
        }
    }
    if (table.schemes.empty()) {
        error = "colours.dat has no s<N>_ scheme entries";
        return false;
    }
    return true;
}

// The first entry wins when a role is listed twice. The pointer refers into the table and is valid
// until that scheme's list changes.
const ColourEntry* findSchemeColour(const ColourTable& table, int scheme, std::string_view role) {
    auto found = table.schemes.find(scheme);
    if (found == table.schemes.end()) return nullptr;
    for (const ColourEntry& entry : found->second) {
        if (entry.name == role) return &entry;
    }
    return nullptr;
}

std::vector<std::string> listPairRoles(const ColourTable& table, int scheme) {
    std::vector<std::string> roles;
    auto found = table.schemes.find(scheme);
    if (found == table.schemes.end()) return roles;
    for (const ColourEntry& entry : found->second) {
        // The underscore is part of the match: "s1_panel_fill" has role "panel_fill" and yields
        // "panel", while "s1_fill" has role "fill" and is passed over.
        if (!endsWith(entry.name, "_fill")) continue;
        std::string role = entry.name.substr(0, entry.name.size() - 5);
        // A fill listed twice is still one pair: its palette files are written once.
        if (std::find(roles.begin(), roles.end(), role) != roles.end()) continue;
        if (findSchemeColour(table, scheme, role + "_out")) roles.push_back(std::move(role));
    }
    return roles;
}

RgbBytes colourToBytes(const ColourEntry& colour) {
    return {channelByte(colour.r), channelByte(colour.g), channelByte(colour.b)};
}

// Going through colourToBytes keeps the JSON numbers equal to the bytes, whole and within 0..255.
JsonValue colourToJson(const ColourEntry& colour) {
    RgbBytes bytes = colourToBytes(colour);
    JsonValue array;
    array.kind = JsonKind::array;
    array.items.push_back(jsonNumber(bytes.r));
    array.items.push_back(jsonNumber(bytes.g));
    array.items.push_back(jsonNumber(bytes.b));
    return array;
}

std::optional<RgbBytes> parseHexColour(std::string_view text) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    Bytes bytes;
    // The length is checked after one '#' is dropped, so "#ff8000" gives 255, 128, 0 and
    // "##ff8000" is refused.
    if (text.size() != 6 || !hexToBytes(text, bytes)) return std::nullopt;
    return RgbBytes{bytes[0], bytes[1], bytes[2]};
}
