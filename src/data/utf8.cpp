/*
 * Picks one to four bytes by the size of the code point; the lead byte marks the length and each
 * later byte carries six bits.
 */
#include "data/utf8.h"

void appendUtf8(std::string& a_out, std::uint32_t a_cp) {
    if (a_cp <= 0x7F) {
        a_out.push_back(static_cast<char>(a_cp));
    } else if (a_cp <= 0x7FF) {
        a_out.push_back(static_cast<char>(0xC0 | (a_cp >> 6)));
        a_out.push_back(static_cast<char>(0x80 | (a_cp & 0x3F)));
    } else if (a_cp <= 0xFFFF) {
        // U+20AC comes here and gives 0xE2, 0x82, 0xAC.
        a_out.push_back(static_cast<char>(0xE0 | (a_cp >> 12)));
        a_out.push_back(static_cast<char>(0x80 | ((a_cp >> 6) & 0x3F)));
        a_out.push_back(static_cast<char>(0x80 | (a_cp & 0x3F)));
    } else {
        a_out.push_back(static_cast<char>(0xF0 | (a_cp >> 18)));
        a_out.push_back(static_cast<char>(0x80 | ((a_cp >> 12) & 0x3F)));
        a_out.push_back(static_cast<char>(0x80 | ((a_cp >> 6) & 0x3F)));
        a_out.push_back(static_cast<char>(0x80 | (a_cp & 0x3F)));
    }
}
