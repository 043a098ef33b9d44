/*
 * Adds UTF-8 text to an entry up to its limit in characters, and closes the entry with its new or
 * saved text.
 */
#include "services/text_entry.h"

#include "app/script/call_helpers.h"

void appendTextEntryText(TextEntryState& a_entry, const std::string& a_text) {
    int count = utf8Length(a_entry.text);
    size_t at = 0;
    while (at < a_text.size() && count < a_entry.maxLength) {
        const unsigned char lead = static_cast<unsigned char>(a_text[at]);
        // A continuation byte or a byte no UTF-8 text holds starts no character.
        if ((lead >= 0x80 && lead < 0xC0) || lead >= 0xF8) {
            ++at;
            continue;
        }
        // Lead byte 0xC3 is below 0xE0, so it takes 2 bytes; a sequence cut off by the end of the
        // text is shortened to what remains.
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length > a_text.size() - at) length = a_text.size() - at;
        // Control characters are skipped without using up the limit.
        if (lead >= 32 && lead != 127) {
            a_entry.text.append(a_text, at, length);
            ++count;
        }
        at += length;
    }
}

void finishTextEntry(TextEntryState& a_entry, bool a_accept) {
    // A cancel after an accept changes nothing.
    if (!a_entry.active) return;
    if (!a_accept) a_entry.text = a_entry.savedText;
    a_entry.active = false;
    a_entry.status = 2;
}
