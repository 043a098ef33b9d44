// The edits of the text-entry field that need no window: typed and pasted text appended as whole,
// well-formed UTF-8 characters up to the field's length, and the field's text as the overlay shows it.
#pragma once

#include <string>
#include <string_view>

#include "services/text_entry.h"

// Code points of a UTF-8 text: its bytes that are not continuation bytes.
int countCodePoints(std::string_view text);

// Appends the input one character at a time while the text holds fewer than maxLength code points.
// Control characters, bytes that start no character and sequences that are not well-formed UTF-8
// (cut short, overlong, surrogates, past U+10FFFF) are skipped, so no invalid UTF-8 is ever added.
void appendTextEntryCharacters(std::string& text, int maxLength, std::string_view input);

// appendTextEntryText and finishTextEntry (services/text_entry.h) are defined here too.

// The text, or one asterisk per code point for a password; past 44 code points "..." and the last
// 41; the caret "_" after it when shown.
std::string overlayEntryText(std::string_view text, bool password, bool caret);
