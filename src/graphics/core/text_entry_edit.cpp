/*
 * Edits a text field held as UTF-8 and builds its display form, counting length in code points
 * rather than bytes. Input goes through appendTextEntryCharacters, which has wellFormedLength
 * check a sequence before copying it, so appended text cannot end in half a character.
 * finishTextEntry closes the field, and overlayEntryText works on its own copy, so masking and
 * shortening never reach the stored text.
 */
#include "graphics/core/text_entry_edit.h"

namespace {

bool isContinuation(unsigned char a_byte) {
    return (a_byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t wellFormedLength(std::string_view a_text, std::size_t a_at) {
    const auto lead = static_cast<unsigned char>(a_text[a_at]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // C0 and C1 are left out because they could encode nothing but values below 0x80, which take
    // one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would spell a value that fits two bytes; ED followed by more
        // than 9F would spell a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (a_text.size() - a_at < length) return 0;
    const auto second = static_cast<unsigned char>(a_text[a_at + 1]);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (!isContinuation(static_cast<unsigned char>(a_text[a_at + k]))) return 0;
    }
    return length;
}

}  // namespace

int countCodePoints(std::string_view a_text) {
    int count = 0;
    for (char c : a_text) count += isContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return count;
}

void appendTextEntryCharacters(std::string& a_text, int a_maxLength, std::string_view a_input) {
    int count = countCodePoints(a_text);
    std::size_t at = 0;
    while (at < a_input.size() && count < a_maxLength) {
        const std::size_t length = wellFormedLength(a_input, at);
        if (length == 0) {
            // Skipping one byte, not a whole presumed sequence, keeps good text after a broken
            // lead: from E2 41 the E2 is dropped and the A is kept.
            ++at;  // resynchronise on the next byte
            continue;
        }
        const auto lead = static_cast<unsigned char>(a_input[at]);
        // Testing the lead byte is enough, since multi-byte leads start at C2. A dropped control
        // character does not use up length.
        if (lead >= 32 && lead != 127) {
            a_text.append(a_input, at, length);
            ++count;
        }
        at += length;
    }
}

void appendTextEntryText(TextEntryState& a_entry, const std::string& a_text) {
    appendTextEntryCharacters(a_entry.text, a_entry.maxLength, a_text);
}

void finishTextEntry(TextEntryState& a_entry, bool a_accept) {
    // A repeated call does nothing, so a cancel after an accept cannot bring the saved text back.
    if (!a_entry.active) return;
    if (!a_accept) a_entry.text = a_entry.savedText;
    a_entry.active = false;
    a_entry.status = 2;
}

std::string overlayEntryText(std::string_view a_text, bool a_password, bool a_caret) {
    std::string shown = a_password ? std::string(static_cast<std::size_t>(countCodePoints(a_text)), '*')
                                   : std::string(a_text);
    const int count = countCodePoints(shown);
    // 45 code points become three dots plus 41, which is 44 characters; the caret comes on top of
    // that.
    if (count > 44) {
        // The start of the 41st code point from the end.
        std::size_t at = shown.size();
        for (int kept = 0; kept < 41 && at > 0;) {
            --at;
            if (!isContinuation(static_cast<unsigned char>(shown[at]))) ++kept;
        }
        shown = "..." + shown.substr(at);
    }
    if (a_caret) shown.push_back('_');
    return shown;
}
