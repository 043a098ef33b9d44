// The tool's colours.dat reader: which lines are records, which names are scheme entries, and the
// conversions the palette files use.
#include <gtest/gtest.h>

#include "tool_harness.h"
#include "tools/assets/colour_table.h"
#include "tools/assets/game_files.h"
#include "tools/assets/zlib_codec.h"

namespace {

TEST(ColoursDat, MalformedFiles) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "colours.dat has no s<N>_ scheme entries"},
        {"white 1 1 1\nblack 0 0 0\n", "colours.dat has no s<N>_ scheme entries"},
        {"s1_a 1 1 1\n\n\n\n\n\nshort 1 0\n", "colours.dat line 7: expected <name> <r> <g> <b>"},
        {"s1_a 1 1 1\n# a comment\n", "colours.dat line 2: expected <name> <r> <g> <b>"},
        {"s1_a nan 1 1\n", "colours.dat line 1: expected <name> <r> <g> <b>"},
        {"s1_a inf 1 1\n", "colours.dat line 1: expected <name> <r> <g> <b>"},
        {"s1_a 0x1p0 1 1\n", "colours.dat line 1: expected <name> <r> <g> <b>"},
        {"s1_a 1 1 1e\n", "colours.dat line 1: expected <name> <r> <g> <b>"},
        {"s1_a 1 1 .\n", "colours.dat line 1: expected <name> <r> <g> <b>"},
    };
    for (const Case& c : cases) {
        // A fresh table and message for each case, so that nothing from an earlier one can satisfy
        // the checks.
        ColourTable table;
        std::string error;
        EXPECT_FALSE(parseColoursDat(c.text, table, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ColoursDat, SchemeNamesAndRecords) {
    // Text that must be accepted: words after the third number, CRLF ends, a line of blanks, signs
    // and exponents, and a last record with no newline. Names that only resemble scheme entries
    // are mixed in: a leading zero, a missing number, role or underscore, and a number too large
    // for an int.
    const std::string text =
        "s3_creature_fill 1 0.5 0 a fourth word\r\n"
        "  \t \n"
        "s0_bg 0 0 0\n"
        "s03_bg 1 1 1\ns_bg 1 1 1\ns3_ 1 1 1\ns3bg 1 1 1\n#x 1 0 0\n"
        "s99999999999_big 1 1 1\n"
        "s100_a -.5 +1 1.5e0\ns2_a 1 1 1\ns10_a 1 1 1\ns3_creature_fill 0 0 0";
    ColourTable table;
    std::string error;
    ASSERT_TRUE(parseColoursDat(text, table, error)) << error;
    std::vector<int> numbers;
    for (const auto& scheme : table.schemes) numbers.push_back(scheme.first);
    // Schemes come out in numeric order, though the file has 100 before 2 and 10.
    EXPECT_EQ(numbers, (std::vector<int>{0, 2, 3, 10, 100}));
    std::vector<std::string> named;
    for (const ColourEntry& entry : table.named) named.push_back(entry.name);
    // Near misses are not errors. They are kept as plain named colours under their full names, in
    // file order.
    EXPECT_EQ(named, (std::vector<std::string>{"s03_bg", "s_bg", "s3_", "s3bg", "#x", "s99999999999_big"}));
    // The repeated creature_fill is kept as a second entry and does not replace the first.
    ASSERT_EQ(table.schemes[3].size(), 2u);
    const ColourEntry* first = findSchemeColour(table, 3, "creature_fill");
    ASSERT_NE(first, nullptr);
    // The first of the two duplicates wins, since the later one has 0 here.
    EXPECT_EQ(first->g, 0.5f);
    EXPECT_EQ(findSchemeColour(table, 3, "Creature_fill"), nullptr);
    EXPECT_EQ(findSchemeColour(table, 4, "creature_fill"), nullptr);
    const ColourEntry& mixed = table.schemes[100][0];
    // Components outside 0 to 1 are stored as read. Clamping happens only in the conversion to
    // bytes.
    EXPECT_EQ(mixed.r, -0.5f);
    EXPECT_EQ(mixed.g, 1.0f);
    EXPECT_EQ(mixed.b, 1.5f);
}

TEST(ColoursDat, PairRoles) {
    ColourTable table;
    std::string error;
    ASSERT_TRUE(
        parseColoursDat("s12_wall_fill 1 1 1\ns12_x_out 1 1 1\ns12_wall_out 0 0 0\ns12_x_fill 1 1 1\n"
                        "s12_wall_fill 0 0 0\ns12_lone_fill 1 1 1\ns12_out 0 0 0\n",
                        table, error))
        << error;
    // A role is listed when it has both a _fill and an _out, in whichever order they appear, and
    // once even if a record repeats. lone has no _out, and s12_out names no role at all.
    EXPECT_EQ(listPairRoles(table, 12), (std::vector<std::string>{"wall", "x"}));
    // Asking for a scheme the table does not have gives an empty list.
    EXPECT_TRUE(listPairRoles(table, 13).empty());
}

TEST(ColoursDat, Conversions) {
    struct Case {
        float value;
        std::uint8_t byte;
    };
    // Values are clamped to 0..1 and then cut, not rounded: 0.5 * 255 is 127.5 and gives 127, and
    // 0.999 gives 254.
    const Case cases[] = {{0.5f, 127}, {1.0f, 255}, {-0.2f, 0}, {1.7f, 255}, {0.0f, 0}, {0.999f, 254}};
    for (const Case& c : cases) {
        ColourEntry colour{"x", c.value, 0, 1};
        RgbBytes bytes = colourToBytes(colour);
        EXPECT_EQ(bytes.r, c.byte) << c.value;
        // Green and blue are fixed at 0 and 1, so the first case reads [127,0,255] and a swap of
        // channels would show.
        EXPECT_EQ(jsonToText(colourToJson(colour), 0), "[" + std::to_string(c.byte) + ",0,255]");
    }
    struct HexCase {
        std::string text;
        bool ok;
    };
    // At most one leading #, then exactly six hex digits in either case. The three-digit short
    // form is refused.
    const HexCase hexCases[] = {{"#00FF7f", true}, {"00ff7f", true},    {"0f7", false},
                                {"00ff7g", false}, {"##00ff7f", false}, {"#00ff7f0", false}};
    for (const HexCase& c : hexCases) {
        std::optional<RgbBytes> parsed = parseHexColour(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
        if (parsed) {
            // With red in the lowest byte, 00 FF 7F becomes 0x7FFF00, which checks all three
            // channels at once.
            EXPECT_EQ(parsed->r + parsed->g * 256 + parsed->b * 65536, 0x7FFF00) << c.text;
        }
    }
}

TEST(ColoursDat, LoadInflatesCompressedFiles) {
    assets_test::ScratchFolder folder;
    const std::string text = "s5_bg_fill 1 1 1\n";
    assets_test::writeFile(folder / "packed.dat",
                           zlibCompress(assets_test::Bytes(text.begin(), text.end()), 9));
    // A text file whose first two bytes happen to form a zlib header is read as text.
    assets_test::writeFile(folder / "x.dat", std::string("x^ 1 1 1\ns5_a 1 1 1\n"));
    GameFiles files(GameFileOptions{});
    ColourTable table;
    std::string error;
    ASSERT_TRUE(loadColoursFile(files, folder / "packed.dat", table, error)) << error;
    EXPECT_NE(findSchemeColour(table, 5, "bg_fill"), nullptr);
    ASSERT_TRUE(loadColoursFile(files, folder / "x.dat", table, error)) << error;
    // The bytes of x^ are 78 5E, and 0x785E is 31 * 994, which meets zlib's header check. Only
    // trying to inflate the file can tell it from a packed one.
    ASSERT_EQ(table.named.size(), 1u);
    EXPECT_EQ(table.named[0].name, "x^");

    std::string many;
    // The lines come to 368890 bytes, between the 64 KiB and 1 MiB limits tried below.
    for (int i = 0; i < 20000; ++i) many += "s1_role" + std::to_string(i) + " 1 1 1\n";
    assets_test::Bytes packed = zlibCompress(assets_test::Bytes(many.begin(), many.end()), 9);
    assets_test::writeFile(folder / "large.dat", packed);
    EXPECT_FALSE(loadColoursFile(files, folder / "large.dat", table, error, 1 << 16));
    // Passing the size limit is reported in the same words as a damaged stream.
    EXPECT_EQ(error, (folder / "large.dat") + ": corrupt zlib stream");
    EXPECT_TRUE(loadColoursFile(files, folder / "large.dat", table, error, 1 << 20)) << error;
    // Cut in half, the stream has a good header but no end, so the load must fail and not return
    // the part that did inflate.
    packed.resize(packed.size() / 2);
    assets_test::writeFile(folder / "damaged.dat", packed);
    EXPECT_FALSE(loadColoursFile(files, folder / "damaged.dat", table, error));
    EXPECT_EQ(error, (folder / "damaged.dat") + ": corrupt zlib stream");
}

}  // namespace
