// The text field that Input.openIME opens: the shell owns the record and feeds it keys; graphics
// appends text, stops it and draws the overlay over the game while it is active.
#pragma once

#include <string>

struct TextEntryState {
    bool active = false;  // key presses go to the field
    int status = 0;       // 0 idle, 1 open, 2 finished and not yet read
    bool password = false;
    int maxLength = 256;  // in code points
    std::string text;     // UTF-8
    std::string savedText;
    std::string title;
};

// The two edits, defined with graphics' text rules (graphics/core/text_entry_edit.cpp). Appending
// takes whole well-formed UTF-8 characters, skips control characters and whatever is not UTF-8,
// and stops at the maximum length.
void appendTextEntryText(TextEntryState& entry, const std::string& text);
// Cancel puts the saved text back; either way the field closes with status 2. The caller's service
// stops the platform's text input.
void finishTextEntry(TextEntryState& entry, bool accept);
