// The picture scaling and palette expansion behind a supplied toolbox icon, and the icons taken
// from the game data.
#include <gtest/gtest.h>

#include "tool_harness.h"
#include "tools/assets/instrument_icons.h"

namespace {

// The pixels are four bytes each, row by row, so the caller must pass width * height * 4 values;
// nothing here checks that.
PngImage rgba(std::int32_t width, std::int32_t height, std::vector<std::uint8_t> pixels) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
    return image;
}

TEST(InstrumentIcons, AreaAverageWeightsColourByAlpha) {
    // In the partial coverage row each output pixel spans 1.5 source columns. The left one is (0 *
    // 1 + 90 * 0.5) / 1.5 = 30 and the right one (90 * 0.5 + 240 * 1) / 1.5 = 190. In the half
    // transparent row the blue pixel has alpha 0, so it adds nothing to the colour and merely
    // halves the alpha.
    const struct {
        const char* what;
        PngImage source;
        std::int32_t width, height;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"one opaque pixel fills the square",
         rgba(1, 1, {10, 20, 30, 255}),
         2,
         2,
         {10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255}},
        // Colour comes from the opaque half alone; alpha 127.5 rounds away from zero.
        {"half transparent", rgba(2, 1, {200, 100, 0, 255, 0, 0, 255, 0}), 1, 1, {200, 100, 0, 128}},
        {"transparent stays zero",
         rgba(2, 2, {9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0}),
         1,
         1,
         {0, 0, 0, 0}},
        // Three source columns over two: the middle column is split between both outputs.
        {"partial coverage",
         rgba(3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 240, 240, 240, 255}),
         2,
         1,
         {30, 30, 30, 255, 190, 190, 190, 255}},
    };
    for (const auto& c : cases) {
        PngImage out = resizeImageArea(c.source, c.width, c.height);
        EXPECT_EQ(out.width, c.width) << c.what;
        EXPECT_EQ(out.height, c.height) << c.what;
        EXPECT_EQ(out.pixels, c.expected) << c.what;
    }
    // Neither 200 nor 100 divides evenly into 174, so most outputs sum fractional weights. A white
    // picture must still come out as exactly 255 everywhere; a sum that falls slightly short must
    // not be cut down to 254.
    PngImage wide = resizeImageArea(rgba(200, 100, std::vector<std::uint8_t>(200 * 100 * 4, 255)), 174, 174);
    EXPECT_EQ(wide.pixels, std::vector<std::uint8_t>(174 * 174 * 4, 255));
}

TEST(InstrumentIcons, PaletteIndicesBeyondThePaletteAreTransparent) {
    PngImage indexed;
    indexed.width = 3;
    indexed.height = 1;
    indexed.indexed = true;
    indexed.pixels = {1, 0, 7};
    // Two entries, so indices 0 and 1 are valid and 7 lies outside. It must yield four zero bytes
    // instead of a read past the palette.
    indexed.palette = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}};
    PngImage out = indexedToRgba(indexed);
    EXPECT_FALSE(out.indexed);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{5, 6, 7, 8, 1, 2, 3, 4, 0, 0, 0, 0}));
    // A picture that is already RGBA passes through unchanged, so callers need not test the format
    // first.
    PngImage same = indexedToRgba(rgba(1, 1, {1, 2, 3, 4}));
    EXPECT_EQ(same.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(InstrumentIcons, RetailIconsAreCopiedFromEachPrefixThatHasOne) {
    const std::string fixtures = "fixtures/instrument/";
    const std::string icons = "images/EntityMenu/Icons/";
    const std::string name = icons + "Trundel_EntityPacks_Mods_X.png";
    const struct {
        // The order of prefixes matters because results are compared by position. Kick has a
        // picture under one prefix only, and snare has none, which still counts as success with an
        // empty list.
        const char* kind;
        std::vector<std::string> prefixes;
    } cases[] = {{"bass", {"Zol_Trundel/", "Trundel/"}}, {"kick", {"Trundel/"}}, {"snare", {}}};
    for (const auto& c : cases) {
        // The pointer is dereferenced below, so a kind added to the table must be a key in
        // instrumentKinds.
        const InstrumentKind* kind = nullptr;
        for (const InstrumentKind& row : instrumentKinds) {
            if (row.key == c.kind) kind = &row;
        }
        GameFiles files(GameFileOptions{QB_ASSETS_INSTRUMENT_ARCHIVE, {}, {}});
        std::vector<IconFile> out;
        std::string error;
        ASSERT_TRUE(prepareInstrumentIcons(files, *kind, std::nullopt, name, out, error)) << error;
        ASSERT_EQ(out.size(), c.prefixes.size()) << c.kind;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The path carries the new instrument's name, while the bytes are those of the retail
            // picture for the kind.
            EXPECT_EQ(out[i].path, c.prefixes[i] + name);
            EXPECT_EQ(out[i].bytes,
                      assets_test::readFile(fixtures + c.prefixes[i] + icons + "Trundel_EntityPacks_Hills" +
                                            std::string(kind->kindName) + ".png"));
        }
    }
}

}  // namespace
