// Values of the scanner's literal lexemes, decoded the way the parser builds its constants.
#pragma once

#include <cstddef>
#include <cstdint>

// Decimal digits; values above 2147483647 clamp to it.
std::int32_t gmDecodeInt(const char* a_text, std::size_t a_length);
// "0x..." or "0b...": unsigned 32-bit, clamped to 0xFFFFFFFF, returned with the same bits.
std::int32_t gmDecodeRadix(const char* a_text, std::size_t a_length, unsigned a_base);
// A quoted character constant; *a_truncated tells whether more than four characters were given.
std::int32_t gmDecodeChar(const char* a_text, std::size_t a_length, bool* a_truncated);
float gmDecodeFloat(const char* a_text, std::size_t a_length);
// A quoted string literal of either form into a_out (room for a_length bytes plus a NUL);
// returns the decoded length, which stops at a decoded zero byte.
std::size_t gmDecodeString(const char* a_text, std::size_t a_length, char* a_out);
