/*
 * Takes named flags and options out of an argument list, converts between text, hex, bytes and
 * numbers, and writes raw text to a stream. The option takers erase what they recognise from the
 * caller's list, so they have to run before rejectUnknownOptions, which refuses a dash argument
 * that is still there. What then remains can be read as positional arguments. The hex and number
 * readers work on plain text and leave the argument list alone.
 */
#include "tools/assets/tool_args.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

int printToolError(std::string_view message) {
    writeOut(stderr, "qb_assets: ");
    writeOut(stderr, message);
    writeOut(stderr, "\n");
    return 1;
}

bool rejectUnknownOptions(const ToolArgs& args) {
    for (const std::string& arg : args) {
        // A lone "-" passes as an ordinary argument, but a negative number such as "-5" counts as
        // an option here.
        if (arg.size() >= 2 && arg[0] == '-') {
            writeOut(stderr, "qb_assets: unknown option ");
            writeOut(stderr, arg);
            writeOut(stderr, "\n");
            return false;
        }
    }
    return true;
}

// Removes the first match only, so a repeated flag stays in args for rejectUnknownOptions to find.
bool takeFlag(ToolArgs& args, std::string_view flag) {
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it == flag) {
            args.erase(it);
            return true;
        }
    }
    return false;
}

namespace {

// One walk serves both option forms; every occurrence is removed and its value collected.
std::vector<std::string> takeAll(ToolArgs& args, std::string_view name) {
    std::vector<std::string> values;
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string& arg = args[i];
        // A name in last place has no value and stays in args. The next argument is taken as the
        // value whatever it looks like, and is copied before erase shifts the strings that arg
        // refers to.
        if (arg == name && i + 1 < args.size()) {
            values.push_back(args[i + 1]);
            args.erase(args.begin() + i, args.begin() + i + 2);
        } else if (arg.size() > name.size() && startsWith(arg, name) && arg[name.size()] == '=') {
            values.push_back(arg.substr(name.size() + 1));
            args.erase(args.begin() + i);
        } else {
            // The index moves only when nothing was erased, because an erase brings the next
            // unread argument to i.
            ++i;
        }
    }
    return values;
}

}  // namespace

std::optional<std::string> takeOption(ToolArgs& args, std::string_view name) {
    std::vector<std::string> values = takeAll(args, name);
    if (values.empty()) return std::nullopt;
    // The last occurrence wins: "--x 1 --x=2" gives "2", and both are gone from args.
    return std::move(values.back());
}

std::vector<std::string> takeOptionValues(ToolArgs& args, std::string_view name) {
    return takeAll(args, name);
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // Without the size test the subtraction would wrap and substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string bytesToHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// On a bad digit, out keeps the pairs decoded before it, so use it only after true. Empty text
// succeeds with no bytes; "4f" gives 4 * 16 + 15 = 79.
bool hexToBytes(std::string_view text, Bytes& out) {
    out.clear();
    if (text.size() % 2 != 0) return false;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigit(text[i]);
        int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

void appendU16BE(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void appendU32BE(Bytes& out, std::uint32_t value) {
    appendU16BE(out, static_cast<std::uint16_t>(value >> 16));
    appendU16BE(out, static_cast<std::uint16_t>(value));
}

void appendU16LE(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, so 0x12345678 is appended as 78 56 34 12.
void appendU32LE(Bytes& out, std::uint32_t value) {
    appendU16LE(out, static_cast<std::uint16_t>(value));
    appendU16LE(out, static_cast<std::uint16_t>(value >> 16));
}

void writeOut(std::FILE* stream, std::string_view text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

// Far out of range is still wrong, as with atoi.
long readDecimalInteger(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

// The longest leading decimal number (white space, sign, digits, fraction, exponent); 0 without one.
// Hexadecimal, "inf" and "nan" are not decimal numbers, so no NaN comes out.
double readDecimalNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    // Moves the shared index past a run of digits and returns how many it passed.
    auto digits = [&] {
        std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the point are counted together, so "-.5" is a number while "-" and
    // "." give 0.
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
        if (mantissa == 0) return 0.0;
    }
    if (mantissa == 0) return 0.0;
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // The end moves past the exponent only if it has digits: "1.5e+x" is read as 1.5.
        if (digits() > 0) end = i;
    }
    // strtod sees only the checked slice. For "0x10" that is "0", which keeps its hexadecimal form
    // out of reach.
    return std::strtod(text.substr(start, end - start).c_str(), nullptr);
}
