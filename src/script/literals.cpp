/*
 * Turns the source text of a literal, quotes or prefix included, into the value of the constant.
 * Each decoder gets a pointer and a length, since the lexeme has no terminator of its own. None of
 * them reports a syntax error: they stop, clamp or keep a character as it stands. Character and
 * string constants share one escape table, and strings alone also take decimal codes.
 */
#include "script/literals.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The ten escapes shared by character and string constants; anything else stands for itself.
char escaped(char c) {
    switch (c) {
        case 'a':
            return 7;
        case 'b':
            return 8;
        case 'f':
            return 12;
        case 'n':
            return 10;
        case 'r':
            return 13;
        case 't':
            return 9;
        case 'v':
            return 11;
        default:
            return c;  // '"', '\'', '\\' and the rest
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Stops at the first non-digit, so empty text gives 0. Clamping inside the loop keeps the 64-bit
// value from overflowing on a lexeme of any length.
std::int32_t gmDecodeInt(const char* a_text, std::size_t a_length) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < a_length && isDigit(a_text[i]); ++i) {
        value = value * 10 + static_cast<unsigned>(a_text[i] - '0');
        if (value > 2147483647u) return 2147483647;
    }
    return static_cast<std::int32_t>(value);
}

// Starts at index 2 to skip the prefix. "0x1F" in base 16 goes 1, then 1 * 16 + 15 = 31;
// "0xFFFFFFFF" comes back as -1.
std::int32_t gmDecodeRadix(const char* a_text, std::size_t a_length, unsigned a_base) {
    std::uint64_t value = 0;
    for (std::size_t i = 2; i < a_length; ++i) {
        char c = a_text[i];
        unsigned digit = isDigit(c)               ? static_cast<unsigned>(c - '0')
                         : (c >= 'a' && c <= 'f') ? static_cast<unsigned>(c - 'a' + 10)
                         : (c >= 'A' && c <= 'F') ? static_cast<unsigned>(c - 'A' + 10)
                                                  : a_base;
        // A character that is no hex digit was given the value a_base, so this one test also ends
        // the number there.
        if (digit >= a_base) break;
        value = value * a_base + digit;
        if (value > 0xFFFFFFFFu) {
            value = 0xFFFFFFFFu;
            break;
        }
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Packs the characters with the first one highest: 'ab' gives 97 * 256 + 98 = 24930. Past four,
// the earliest are shifted out and the last four remain.
std::int32_t gmDecodeChar(const char* a_text, std::size_t a_length, bool* a_truncated) {
    std::uint32_t value = 0;
    int count = 0;
    for (std::size_t i = 1; i + 1 < a_length; ++i) {
        char c = a_text[i];
        // The bound keeps an escape from swallowing the closing quote: a lone backslash between
        // quotes stands for itself.
        if (c == '\\' && i + 2 < a_length) c = escaped(a_text[++i]);
        // Without the unsigned cast, a byte above 127 could sign-extend and overwrite the
        // characters already packed.
        value = (value << 8) | static_cast<unsigned char>(c);
        ++count;
    }
    *a_truncated = count > 4;
    return static_cast<std::int32_t>(value);
}

float gmDecodeFloat(const char* a_text, std::size_t a_length) {
    // strtod needs a terminated copy; the lexeme sits inside the scanner's buffer.
    char small[64];
    std::string large;
    const char* text = small;
    // Up to 63 characters fit here, leaving the last byte for the NUL.
    if (a_length < sizeof small) {
        std::memcpy(small, a_text, a_length);
        small[a_length] = '\0';
    } else {
        large.assign(a_text, a_length);
        text = large.c_str();
    }
    double value = std::strtod(text, nullptr);
    // Past the largest float plus half an ulp the rounding goes to infinity.
    if (std::fabs(value) >= 0x1.ffffffp127) return value < 0 ? -INFINITY : INFINITY;
    return static_cast<float>(value);
}

std::size_t gmDecodeString(const char* a_text, std::size_t a_length, char* a_out) {
    std::size_t n = 0;
    if (a_length < 2) {
        a_out[0] = '\0';
        return 0;
    }
    const char* p = a_text + 1;
    const char* end = a_text + a_length - 1;
    if (a_text[0] == '`') {
        while (p < end) {
            if (*p == '`') ++p;  // a doubled backquote stands for one
            a_out[n++] = *p++;
        }
    } else {
        while (p < end) {
            char c = *p++;
            if (c == '\\' && p < end) {
                if (isDigit(*p)) {
                    unsigned code = 0;
                    // Codes are decimal, not octal, and take at most three digits: "\0651" is 'A'
                    // (65) followed by '1'.
                    for (int digits = 0; digits < 3 && p < end && isDigit(*p); ++digits) {
                        code = code * 10 + static_cast<unsigned>(*p++ - '0');
                    }
                    c = static_cast<char>(code & 0xFF);
                } else {
                    c = escaped(*p++);
                }
            }
            // A zero code ends the string and drops the rest, so the returned length agrees with
            // strlen.
            if (c == '\0') break;
            a_out[n++] = c;
        }
    }
    a_out[n] = '\0';
    return n;
}
