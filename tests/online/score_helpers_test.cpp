// Score packing, unpacking and comparison, the object-string splitters, SHA-1 and the ticket's
// building blocks, through the script functions where scripts meet them.
#include "online/score_helpers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "online/identity_ticket.h"
#include "online/sha1.h"
#include "online_script.h"

namespace {

// A machine with the five helpers and Network_LaurelUnlock as globals.
struct Helpers : onlinetest::ScriptMachine {
    Helpers() {
        const gmFunctionEntry rows[] = {
            {"Cantelo_PackScore", canteloPackScore, nullptr},
            {"Cantelo_UnpackScore", canteloUnpackScore, nullptr},
            {"Cantelo_IsScoreGreaterThan", canteloIsScoreGreaterThan, nullptr},
            {"Cantelo_BaseKeyValue", canteloBaseKeyValue, nullptr},
            {"Cantelo_ParseLevelObjectString", canteloParseLevelObjectString, nullptr},
            {"Network_LaurelUnlock", networkLaurelUnlock, nullptr},
        };
        for (const gmFunctionEntry& row : rows) machine.registerLibrary(&row, 1);
    }
    // The described result, or "error: " and the log's lines when the call failed.
    std::string eval(const std::string& expression) {
        // Lines left by an earlier expression are cleared first, or one of them could be read as
        // this call's error.
        machine.getLog().reset();
        // The marker goes into r before the call, so an expression that fails before its
        // assignment leaves "unset" behind, and that is how a failure is told from a result.
        const std::string script = "global r = \"unset\"; r = " + expression + ";";
        machine.executeString(script.c_str(), nullptr, true, "t.gm");
        if (describeGlobal("r") != "\"unset\"") return describeGlobal("r");
        std::string own;
        bool first = true;
        // The last line that begins with "expecting" wins; when there is none, own stays empty and
        // the caller gets a bare "error: ".
        for (const char* line = machine.getLog().getEntry(&first); line;
             line = machine.getLog().getEntry(&first))
            if (std::string(line).starts_with("expecting")) own = line;
        machine.getLog().reset();
        if (!own.empty() && own.back() == '\n') own.pop_back();
        return "error: " + own;
    }
};

// A packed score is the decimal string of a 64-bit number: 32767 less the token count above bit
// 32, the time's 32 bits below. More tokens give a smaller number, so the smaller number is the
// greater score, and with equal tokens the lower time wins.
TEST(OnlineScores, PackUnpackAndCompare) {
    Helpers h;
    // 32764 times 4294967296, plus 1000, gives 140720308487144.
    const std::string threeTokens = std::to_string((std::uint64_t(32767 - 3) << 32) + 1000);
    // A count of 40000 packs as 32766 would, leaving 1 in the upper half. Unpacking is lenient: it
    // skips blanks and a plus sign, stops at the first letter, and reads 42, whose upper half is
    // 0, as 32767 tokens. The last comparison needs whole 64-bit values, since both strings would
    // round to the same double.
    const std::pair<const char*, std::string> cases[] = {
        {"Cantelo_PackScore(3, 1000)", "\"" + threeTokens + "\""},
        {"Cantelo_UnpackScore(Cantelo_PackScore(3, 1000), {})", "{time=1000,tokens=3}"},
        {"Cantelo_PackScore(40000, 0)", "\"" + std::to_string(std::uint64_t(1) << 32) + "\""},
        {"Cantelo_UnpackScore(Cantelo_PackScore(32766, -1), {})", "{time=-1,tokens=32766}"},
        {"Cantelo_PackScore(0, -1)",
         "\"" + std::to_string((std::uint64_t(32767) << 32) + 0xFFFFFFFFu) + "\""},
        // A negative count packs as none, and unpacks as what was packed.
        {"Cantelo_UnpackScore(Cantelo_PackScore(-5, 7), {})", "{time=7,tokens=0}"},
        {"Cantelo_UnpackScore(\"  +42xyz\", {})", "{time=42,tokens=32767}"},
        {"Cantelo_UnpackScore(\"99999999999999999999999\", {})", "{time=-1,tokens=0}"},
        {"Cantelo_UnpackScore(\"-1\", {})", "{time=-1,tokens=0}"},
        {"Cantelo_IsScoreGreaterThan(Cantelo_PackScore(5, 9), Cantelo_PackScore(3, 9))", "1"},
        {"Cantelo_IsScoreGreaterThan(Cantelo_PackScore(3, 9), Cantelo_PackScore(5, 9))", "0"},
        {"Cantelo_IsScoreGreaterThan(Cantelo_PackScore(3, 8), Cantelo_PackScore(3, 9))", "1"},
        {"Cantelo_IsScoreGreaterThan(\"17\", \"17\")", "0"},
        {"Cantelo_IsScoreGreaterThan(\"18446744073709551614\", \"18446744073709551615\")", "1"},
        {"Network_LaurelUnlock(\"any\")", "-1"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(h.eval(expression), expected) << expression;

    // A bare "error: " means the call failed without a line starting with "expecting". Comparison
    // is stricter than unpacking: trailing letters, a minus sign, an empty string and
    // 18446744073709551616, one past the largest 64-bit value, all fail here.
    const std::pair<const char*, const char*> failures[] = {
        {"Cantelo_PackScore(1)", "error: expecting 2 param(s)"},
        {"Cantelo_PackScore(1.0, 2)", "error: expecting param 0 as int"},
        {"Cantelo_PackScore(1, \"2\")", "error: expecting param 1 as int"},
        {"Cantelo_UnpackScore(\"1\")", "error: expecting 2 param(s)"},
        {"Cantelo_UnpackScore(1, {})", "error: expecting param 0 as string"},
        {"Cantelo_UnpackScore(\"1\", 2)", "error: "},
        {"Cantelo_UnpackScore(\" -x\", {})", "error: "},
        {"Cantelo_IsScoreGreaterThan(\"1\")", "error: expecting 2 param(s)"},
        {"Cantelo_IsScoreGreaterThan(\"12a\", \"1\")", "error: "},
        {"Cantelo_IsScoreGreaterThan(\"1\", \"\")", "error: "},
        {"Cantelo_IsScoreGreaterThan(1, \"1\")", "error: "},
        {"Cantelo_IsScoreGreaterThan(\"18446744073709551616\", \"1\")", "error: "},
        {"Cantelo_IsScoreGreaterThan(\"-1\", \"1\")", "error: "},
        {"Network_LaurelUnlock()", "error: "},
    };
    for (const auto& [expression, expected] : failures) EXPECT_EQ(h.eval(expression), expected) << expression;
}

// The base is what stands before the slash; after it, the last colon parts key from value, so
// "b:c:d" gives "b:c" and "d", and a colon before the slash does not count. The upload id is the
// text after the last colon, and without a colon both ids come back empty.
TEST(OnlineScores, ObjectStringsSplitIntoTheirParts) {
    Helpers h;
    const std::pair<const char*, const char*> cases[] = {
        {"Cantelo_BaseKeyValue(\"~level:abc/~version:7\", {})",
         R"({base="~level:abc",key="~version",value="7"})"},
        {"Cantelo_BaseKeyValue(\"abc\", {})", R"({base="",key="abc",value=""})"},
        {"Cantelo_BaseKeyValue(\"a/b:c:d\", {})", R"({base="a",key="b:c",value="d"})"},
        {"Cantelo_BaseKeyValue(\"a:b/c\", {})", R"({base="a:b",key="c",value=""})"},
        {"Cantelo_ParseLevelObjectString(\"~level:abc/~upload:xyz\", {})",
         R"({levelId="abc",uploadId="xyz"})"},
        {"Cantelo_ParseLevelObjectString(\"abc\", {})", R"({levelId="",uploadId=""})"},
        {"Cantelo_ParseLevelObjectString(\":up\", {})", R"({levelId=":up",uploadId="up"})"},
        {"Cantelo_ParseLevelObjectString(\"~x:abc\", {})", R"({levelId="x:abc",uploadId="abc"})"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(h.eval(expression), expected) << expression;

    const std::pair<const char*, const char*> failures[] = {
        {"Cantelo_BaseKeyValue(\"a\")", "error: expecting 2 param(s)"},
        {"Cantelo_BaseKeyValue(1, {})", "error: expecting param 0 as string"},
        {"Cantelo_BaseKeyValue(\"a\", 1)", "error: expecting param 1 as table"},
        {"Cantelo_ParseLevelObjectString(\"a\")", "error: expecting 2 param(s)"},
        {"Cantelo_ParseLevelObjectString(null, {})", "error: expecting param 0 as string"},
        {"Cantelo_ParseLevelObjectString(\"a\", \"b\")", "error: expecting param 1 as table"},
    };
    for (const auto& [expression, expected] : failures) EXPECT_EQ(h.eval(expression), expected) << expression;

    // Long parts are cut without splitting a character: 300 two-byte characters keep 99 of them.
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";
    const BaseKeyValue parts = splitBaseKeyValue(wide + "/k:" + wide);
    // The 198 bytes are 99 whole characters of two bytes; each part was 600 bytes long.
    EXPECT_EQ(parts.base, wide.substr(0, 198));
    EXPECT_EQ(parts.value, wide.substr(0, 198));
    // The three-byte character would end at byte 5, past the limit of 4, so it goes whole. In the
    // next check the limit leaves room, but the character lacks its last byte and is dropped too.
    EXPECT_EQ(cutUtf8("ab\xE2\x82\xAC", 4), "ab");
    EXPECT_EQ(cutUtf8("ab\xE2\x82", 9), "ab");
    EXPECT_EQ(parseLevelObjectString("~a:" + std::string(150, 'L') + ":" + std::string(150, 'U')).uploadId,
              std::string(99, 'U'));
}

// The lengths exercise the padding: 56 bytes leave no room in a 64-byte block for the end mark and
// the eight-byte length, so a second block follows, and a million bytes fill 15625 blocks exactly.
TEST(OnlineDigests, Sha1MatchesTheStandardVectors) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmno"
         "pqrst"
         "nopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(sha1Hex(text), digest) << text.size();
}

TEST(OnlineTicket, FixedLengthFreshDigitsAndPaddedFields) {
    // The explicit length keeps the zero bytes; a string built from the literal alone would end at
    // the first.
    EXPECT_EQ(padOrCut("abc", 5), std::string("abc\0\0", 5));
    EXPECT_EQ(padOrCut("abcdef", 2), "ab");
    std::string field;
    appendTicketField(field, 0x0102, "xyz");
    // The tag and the length each take two bytes, high byte first: 0x0102, then 3, then the text.
    EXPECT_EQ(field, std::string("\x01\x02\x00\x03xyz", 7));

    const std::string one = buildIdentityTicketAt(1, "", "u", 5, "01234567890123456789");
    // Fatal on a wrong size, because substr throws when its start lies past the end.
    ASSERT_EQ(one.size(), kIdentityTicketSize);
    EXPECT_EQ(one.substr(16, 20), "01234567890123456789");
    EXPECT_EQ(one.substr(72, 8), std::string("\0\0\0\0\0\0\0\x01", 8));
    EXPECT_EQ(one.substr(120, 4), std::string("u\0\0\0", 4));
    EXPECT_EQ(buildIdentityTicket(UINT64_MAX, std::string(300, 'n'), "region").size(), kIdentityTicketSize);

    // Digits come fresh from the system for every ticket and cover all ten values.
    std::set<std::string> seen;
    std::set<char> digits;
    for (int i = 0; i < 50; ++i) {
        const std::string drawn = randomTicketDigits();
        ASSERT_EQ(drawn.size(), 20u);
        for (char c : drawn) {
            ASSERT_TRUE(c >= '0' && c <= '9');
            digits.insert(c);
        }
        seen.insert(drawn);
    }
    EXPECT_EQ(seen.size(), 50u);
    // Fifty draws of 20 make 1000 digits; with even odds, a given digit is missing with a chance
    // of 0.9 to the power 1000.
    EXPECT_EQ(digits.size(), 10u);
}

}  // namespace
