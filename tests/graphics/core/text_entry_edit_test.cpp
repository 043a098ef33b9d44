// The text-entry field's edits: whole well-formed characters up to the limit, nothing else, and
// the text as the overlay shows it.
#include "graphics/core/text_entry_edit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The limit is counted in characters, not bytes: with maxLength 2, the two-byte "\xc3\xa9" leaves
// room for a single x of "xyz". A rejected byte doesn't stop the input. In "\xc3(x" the lead is
// dropped and the bytes after it are still read, so "(x" arrives.
TEST(TextEntryEdit, OnlyWellFormedCharactersAreAppendedUpToTheLimit) {
    const struct {
        std::string before;
        int maxLength;
        std::string input, after;
    } cases[] = {
        {"", 3, "abcd", "abc"},
        {"abc", 3, "d", "abc"},
        {"\xc3\xa9", 2, "xyz", "\xc3\xa9x"},  // the two-byte letter counts once
        {"", 8, "a\tb\nc\x7f", "abc"},        // control characters
        {"", 8, "a\xe2\x82", "a"},            // cut short by the end
        {"", 8, "\xc3(x", "(x"},              // a lead without its continuation
        {"", 8,
         "\xc0\xaf\xe0\x80\xaf"
         "b",
         "b"},  // overlong forms
        {"", 8,
         "\xed\xa0\x80"
         "c",
         "c"},  // a surrogate
        {"", 8,
         "\xf4\x90\x80\x80"
         "d",
         "d"},  // past U+10FFFF
        {"", 8,
         "\x80\xbf\xff\xf8"
         "e",
         "e"},
        {"", 8, "\xf0\x9f\x98\x80\xe2\x82\xac", "\xf0\x9f\x98\x80\xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        TextEntryState entry;
        entry.active = true;
        entry.text = c.before;
        entry.maxLength = c.maxLength;
        appendTextEntryText(entry, c.input);
        EXPECT_EQ(entry.text, c.after) << c.input;
    }
}

TEST(TextEntryEdit, CancelPutsTheStartingTextBackAndAcceptKeepsTheTyping) {
    for (bool accept : {false, true}) {
        TextEntryState entry;
        entry.active = true;
        entry.status = 1;
        // Both strings start out equal, so the typed "s" is the whole difference: accepting leaves
        // "names", cancelling copies savedText back over it.
        entry.text = entry.savedText = "name";
        appendTextEntryText(entry, "s");
        finishTextEntry(entry, accept);
        EXPECT_EQ(entry.text, accept ? "names" : "name");
        EXPECT_FALSE(entry.active);
        EXPECT_EQ(entry.status, 2);
        // The status is set to 0 by hand so that a second finish on the closed entry would show:
        // had it run its course, the status would be 2 again.
        entry.status = 0;
        finishTextEntry(entry, false);  // no field open: nothing changes
        EXPECT_EQ(entry.status, 0);
    }
}

// Length is measured in code points. "\xc3\xa9" and 44 b's make 45, one too many, so the last 41
// remain behind three dots. The caret is added after the cut and doesn't count towards it.
TEST(TextEntryEdit, TheOverlayShowsTheLast41CodePointsPastFortyFour) {
    const struct {
        std::string text;
        bool password, caret;
        std::string shown;
    } cases[] = {
        {std::string(44, 'a'), false, false, std::string(44, 'a')},
        {std::string(9, 'a') + std::string(41, 'b'), false, false, "..." + std::string(41, 'b')},
        {"ab\xc3\xa9"
         "cd",
         true, false, "*****"},
        {"\xc3\xa9" + std::string(44, 'b'), false, true, "..." + std::string(41, 'b') + "_"},
        {std::string(40, 'b') + "\xc3\xa9" + std::string(4, 'c'), false, false,
         "..." + std::string(36, 'b') + "\xc3\xa9" + std::string(4, 'c')},
        {"", false, true, "_"},
    };
    for (const auto& c : cases) EXPECT_EQ(overlayEntryText(c.text, c.password, c.caret), c.shown) << c.text;
}

}  // namespace
