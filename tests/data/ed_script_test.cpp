/*
 * Feeds tables of small inputs to the ed script functions, from splitting text into lines and
 * reading one command line up to applying a whole script, and checks SHA-256 digests at the end.
 * Each test is one loop over its table and prints the failing row, so a new case is normally just
 * a new row. The rows do not depend on each other.
 */
#include "data/ed_script.h"

#include <gtest/gtest.h>

#include "data/sha256.h"

namespace {

// A newline belongs to the line it ends, so joining the pieces gives the text back byte for byte.
// A final newline adds no empty piece, and a CR stays in front of its newline: "a\r\n\nb\n" gives
// three pieces.
TEST(EdScript, SplitLinesKeepingEnds) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a\n"}},
        {"a\nb", {"a\n", "b"}},
        {"a\r\n\nb\n", {"a\r\n", "\n", "b\n"}},
    };
    for (const auto& [text, lines] : cases) EXPECT_EQ(splitLinesKeepingEnds(text), lines) << text;
}

// A single address fills both first and last, so "5d" gives 5 and 5. One CR at the end is
// tolerated, a second is not. The limit is nine digits, not the range of the type: 1234567890
// would still fit 32 bits but is refused.
TEST(EdScript, ParseCommand) {
    struct Case {
        const char* line;
        bool ok;
        std::uint32_t first, last;
        char letter;
    };
    const Case cases[] = {
        {"5d", true, 5, 5, 'd'},
        {"0a", true, 0, 0, 'a'},
        {"3,7c", true, 3, 7, 'c'},
        {"3,3d\r", true, 3, 3, 'd'},
        {"123456789a", true, 123456789, 123456789, 'a'},
        {"1234567890a", false, 0, 0, 0},
        {"7,3c", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"d", false, 0, 0, 0},
        {"\rd", false, 0, 0, 0},
        {"5x", false, 0, 0, 0},
        {"5 d", false, 0, 0, 0},
        {",5d", false, 0, 0, 0},
        {"5,d", false, 0, 0, 0},
        {"1,2,3d", false, 0, 0, 0},
        {"-1d", false, 0, 0, 0},
        {"5d\r\r", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t first = 0, last = 0;
        char letter = 0;
        ASSERT_EQ(parseEdCommand(c.line, first, last, letter), c.ok) << c.line;
        // For a refused line only the verdict counts; the zeros in those rows are never compared.
        if (!c.ok) continue;
        EXPECT_EQ(first, c.first) << c.line;
        EXPECT_EQ(last, c.last) << c.line;
        EXPECT_EQ(letter, c.letter) << c.line;
    }
}

TEST(EdScript, Apply) {
    const std::string five = "1\n2\n3\n4\n5\n";
    struct Case {
        const char* what;
        std::string text;
        std::string script;
        bool ok;
        std::string result;  // the text, or the reason
    };
    const Case cases[] = {
        {"empty script", five, "", true, five},
        {"delete one line", five, "3d\n", true, "1\n2\n4\n5\n"},
        {"delete a range", five, "2,4d\n", true, "1\n5\n"},
        {"change a range", five, "2,3c\nB\nC\nD\n.\n", true, "1\nB\nC\nD\n4\n5\n"},
        {"bottom-up 5 then 3", five, "5d\n3c\nthree\n.\n", true, "1\n2\nthree\n4\n"},
        {"3 then 5 is out of order", five, "3d\n5d\n", false,
         "ed command out of order or range on script line 2"},
        {"append at 0", five, "0a\nzero\n.\n", true, "zero\n" + five},
        {"append after the last", five, "5a\nsix\n.\n", true, five + "six\n"},
        {"append with two addresses", five, "2,3a\nx\n.\n", false,
         "ed command out of order or range on script line 1"},
        {"change at line 0", five, "0c\nx\n.\n", false, "ed command out of order or range on script line 1"},
        {"beyond the text", five, "6d\n", false, "ed command out of order or range on script line 1"},
        {"range beyond the text", five, "4,6d\n", false, "ed command out of order or range on script line 1"},
        {"append then at the same line", five, "3a\nx\n.\n3a\ny\n.\n", true, "1\n2\n3\ny\nx\n4\n5\n"},
        {"append then above the limit", five, "3a\nx\n.\n4d\n", false,
         "ed command out of order or range on script line 4"},
        {"change at a last line without newline", "1\n2", "2c\nTWO\n.\n", true, "1\nTWO\n"},
        {"append after a last line without newline", "1\n2", "2a\nthree\n.\n", true, "1\n2three\n"},
        {"terminator with CR LF", five, "1c\r\none\r\n.\r\n", true, "one\r\n2\n3\n4\n5\n"},
        {"terminator at the script end", five, "1c\none\n.", true, "one\n2\n3\n4\n5\n"},
        {"a dot and a space is text", five, "1c\n. \n.\n", true, ". \n2\n3\n4\n5\n"},
        {"unterminated block", five, "1c\none\n", false, "unterminated ed text block"},
        {"invalid command line number counts block lines", five, "5c\nx\n.\nbogus\n", false,
         "invalid ed command on script line 4"},
        {"invalid first line", five, "d3\n", false, "invalid ed command on script line 1"},
        {"empty line is no command", five, "\n", false, "invalid ed command on script line 1"},
        {"CR LF command lines", five, "4d\r\n2d\r\n", true, "1\n3\n5\n"},
        {"delete everything", five, "1,5d\n", true, ""},
    };
    for (const Case& c : cases) {
        // The marker text exposes a success that never assigns the output; "delete everything"
        // expects an empty string and would pass by accident if out began empty.
        std::string out = "unset", error;
        ASSERT_EQ(applyEdScript(c.text, c.script, out, error), c.ok) << c.what << ": " << error;
        EXPECT_EQ(c.ok ? out : error, c.result) << c.what;
    }
}

// The lengths sit around the 64-byte block: a tail of 55 bytes still shares its block with the
// padding, while 64 and 1000000 (15625 whole blocks) leave the padding a block of its own.
TEST(Sha256, KnownDigests) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // The padding needs one last block up to 55 bytes of tail and two from 56 on.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    // The label is cut to 20 characters so that a failure does not print a million letters.
    for (const auto& [message, digest] : cases)
        EXPECT_EQ(sha256Hex(message), digest) << message.substr(0, 20);
}

}  // namespace
