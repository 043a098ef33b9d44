// The host's texture caches on a real window: asset-path variants, PNG files with their memory
// estimates and retries, images coloured through script palettes and scheme colours (bounded, the
// least recently used evicted and deleted), saved images with their generations, palette and
// frame-index textures, and the sub-image texture a draw list resolves to.
#include "graphics/texture_cache.h"

#include <GL/gl.h>

#include <filesystem>

#include "data/save_folder.h"
#include "data/vfs.h"
#include "gl_window.h"
#include "graphics/palette_textures.h"
#include "script/machine.h"
#include "script/table.h"
#include "support/sprite_files.h"
#include "support/test_files.h"

namespace {

using spritefiles::Bytes;
using spritefiles::png;

// The file and saved-image functions take their bytes as a std::string. Copying by range keeps
// zero bytes, which a C string would end at.
std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// One row of RGBA pixels.
Bytes rgbaRow(std::initializer_list<std::array<std::uint8_t, 4>> pixels) {
    Bytes row;
    for (const auto& p : pixels) row.insert(row.end(), p.begin(), p.end());
    return row;
}

// Bit depth 8 with colour type 6 is PNG's truecolour with alpha, four bytes a pixel. With every
// byte 255 the image is opaque white, which premultiplying leaves as it is.
Bytes rgbaPng(std::uint32_t w, std::uint32_t h) {
    return png(w, h, 8, 6, std::vector<Bytes>(h, Bytes(std::size_t(w) * 4, 255)));
}

// Colour type 3 is PNG's indexed form, one byte a pixel at depth 8. The whole image holds the one
// index.
Bytes palettePng(std::uint32_t w, std::uint32_t h, std::uint8_t index = 1) {
    return png(w, h, 8, 3, std::vector<Bytes>(h, Bytes(w, index)), 16);
}

// A temporary folder served as the asset directory of a Vfs, for the tests with and without a
// window. Files may come and go while a cache is in use, which the tests of retries and remembered
// results depend on. assets is declared before vfs and so outlives it.
class TextureFiles {
protected:
    TextureFiles() { vfs.addAssetDirectory(assets.path()); }
    void put(const std::string& path, const Bytes& bytes) {
        // Test paths have subfolders, such as Trundel/ui/en, that must exist before the file can
        // be written.
        std::filesystem::create_directories(std::filesystem::path(assets / path).parent_path());
        testfiles::writeBytes(assets / path, text(bytes));
    }
    void drop(const std::string& path) { std::filesystem::remove(assets / path); }

    testfiles::TempDir assets;
    Vfs vfs;
};

// Needs no window, because the caches made here get a null renderer.
class TexturePaths : public TextureFiles, public testing::Test {};

// Both functions look for the file in an en folder and under a Zol_Trundel root.
// resolveTexturePath also tries Zol_ in front of other paths, which is why logo.png becomes
// Zol_logo.png there and stays logo.png as an asset path. A name that already begins with Zol_
// gets no second prefix, and a path without an existing variant comes back unchanged.
TEST_F(TexturePaths, AssetPathsResolveToTheVariantThatExists) {
    TextureCache cache(vfs, nullptr);
    const struct {
        const char* file;  // the one file present, or null
        const char* path;
        const char* asset;    // resolveAssetPath
        const char* texture;  // resolveTexturePath
    } cases[] = {
        {"Trundel/ui/en/title.png", "Trundel/ui/title.png", "Trundel/ui/en/title.png",
         "Trundel/ui/en/title.png"},
        {"Zol_Trundel/ui/en/title.png", "Trundel/ui/title.png", "Zol_Trundel/ui/en/title.png",
         "Zol_Trundel/ui/en/title.png"},
        {"Zol_Trundel/ui/title.png", "Trundel/ui/title.png", "Zol_Trundel/ui/title.png",
         "Zol_Trundel/ui/title.png"},
        {nullptr, "Trundel/ui/title.png", "Trundel/ui/title.png", "Trundel/ui/title.png"},
        {"en/logo.png", "logo.png", "en/logo.png", "en/logo.png"},
        {"Zol_logo.png", "logo.png", "logo.png", "Zol_logo.png"},
        {"Zol_Zol_x.png", "Zol_x.png", "Zol_x.png", "Zol_x.png"},
        {"Zol_other/a.png", "other/a.png", "other/a.png", "Zol_other/a.png"},
    };
    for (const auto& item : cases) {
        // One byte is enough, since resolving a path asks whether the file exists and does not
        // decode it.
        if (item.file) put(item.file, {1});
        EXPECT_EQ(cache.resolveAssetPath(item.path), item.asset)
            << item.path << " with " << (item.file ? item.file : "-");
        EXPECT_EQ(cache.resolveTexturePath(item.path), item.texture) << item.path;
        // Removed so that the next row again has a single variant. The same cache answers
        // differently for Trundel/ui/title.png from row to row, so resolved paths must not be
        // remembered.
        if (item.file) drop(item.file);
    }
    // A Vfs without an asset directory finds nothing and leaves the path as it was.
    Vfs empty;
    TextureCache without(empty, nullptr);
    EXPECT_EQ(without.resolveTexturePath("a.png"), "a.png");
}

// Without a renderer the handle is 0, but the file is still decoded and charged to the budget at
// four bytes a pixel: 300 * 200 * 4 = 240000. The result also outlasts the file, as the second
// request after the drop shows.
TEST_F(TexturePaths, WithoutARendererFilesAreDecodedMeasuredAndRemembered) {
    TextureCache cache(vfs, nullptr);
    put("a.png", rgbaPng(300, 200));
    const TextureFileInfo info = cache.loadTextureFile("a.png");
    EXPECT_EQ(info.handle, 0);
    EXPECT_EQ(info.width, 300);
    EXPECT_TRUE(info.decoded);
    EXPECT_EQ(cache.textureMemFree(), kTextureMemoryBudget - 240000);
    drop("a.png");
    EXPECT_TRUE(cache.loadTextureFile("a.png").decoded) << "remembered while no renderer is ready";
}

// The bases are constructed before the members, so vfs and renderer exist when cache takes their
// addresses, and cache is destroyed before them. The window is opened in SetUp, after cache has
// been made, so the cache must not need a ready renderer in its constructor.
class TextureCacheOnWindow : public TextureFiles, public gltest::GlWindowTest {
protected:
    void SetUp() override { open(); }

    // The texture's level 0 as GL holds it; an index texture's own layer of its set.
    std::vector<std::uint8_t> readTexture(int handle, int w, int h) {
        const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
        // A layer of 0 or more marks an index texture that lives in an array texture; a negative
        // one marks a plain 2D texture. The target must match, as GL refuses to bind a texture
        // name to another target than its first.
        const int layer = renderer.textureLayer(handle);
        const GLenum target = layer >= 0 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
        GLint layers = 1;
        glBindTexture(target, renderer.textureName(handle));
        // glGetTexImage returns the whole array, so the buffer needs room for its full depth and
        // not just for the wanted layer.
        if (layer >= 0) glGetTexLevelParameteriv(target, 0, GL_TEXTURE_DEPTH, &layers);
        // Filled with 0xEE so that bytes GL did not write are not mistaken for transparent black.
        std::vector<std::uint8_t> pixels(bytes * std::size_t(layers), 0xEE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(target, 0);
        // Cuts the wanted layer out of the buffer. For layer 1 of a 2 x 2 set that is bytes 16 to
        // 31.
        const std::size_t from = bytes * std::size_t(layer < 0 ? 0 : layer);
        return std::vector<std::uint8_t>(pixels.begin() + std::ptrdiff_t(from),
                                         pixels.begin() + std::ptrdiff_t(from + bytes));
    }

    gmTableObject* table() { return machine.allocTableObject(); }
    // The least a script texture needs to be found: a table with its path.
    gmTableObject* textureTable(const char* path) {
        gmTableObject* t = table();
        t->setByString(&machine, "path", gmVariable(machine.allocStringObject(path)));
        return t;
    }
    // Builds the table shape that the cache reads palettes from: the colours sit by index in a
    // table of their own under _hostPaletteEntries. Indices not given here stay absent, which is a
    // case of its own for the cache.
    gmTableObject* paletteTable(std::initializer_list<std::pair<int, gmVariable>> entries) {
        gmTableObject* palette = table();
        gmTableObject* values = table();
        for (const auto& [key, value] : entries) values->set(&machine, key, value);
        palette->setByString(&machine, "_hostPaletteEntries", gmVariable(values));
        return palette;
    }

    TextureCache cache{vfs, &renderer};
    gmMachine machine;
};

// The estimates round the pixel bytes up to a multiple of 64. An RGB file counts four bytes a
// pixel, so 10 x 10 is 400 and becomes 448. An indexed file counts one byte a pixel plus 1024, so
// 3 x 3 is 9, rounded to 64, plus 1024.
TEST_F(TextureCacheOnWindow, PngFilesLoadOncePremultipliedAndAreMeasured) {
    put("rgba.png", png(2, 1, 8, 6, {rgbaRow({{200, 100, 50, 128}, {255, 255, 255, 0}})}));
    put("big.png", rgbaPng(300, 200));
    put("pal.png", palettePng(3, 3));
    put("rgb.png", png(10, 10, 8, 2, std::vector<Bytes>(10, Bytes(30, 9))));
    const int free = cache.textureMemFree();
    EXPECT_EQ(free, 178257920);

    const TextureFileInfo first = cache.loadTextureFile("rgba.png");
    EXPECT_EQ(first.handle, 1);
    // Colours are multiplied by alpha on upload: 200 * 128 / 255 is 100, and 100 and 50 become 50
    // and 25. The second pixel has alpha 0 and loses its white.
    EXPECT_EQ(readTexture(first.handle, 2, 1), (Bytes{100, 50, 25, 128, 0, 0, 0, 0}));
    const struct {
        const char* path;
        std::int32_t w, h, bytes;
    } cases[] = {{"big.png", 300, 200, 240000}, {"pal.png", 3, 3, 64 + 1024}, {"rgb.png", 10, 10, 448}};
    // Read again here, because rgba.png has already taken its share since the first reading.
    int left = cache.textureMemFree();
    for (const auto& item : cases) {
        const TextureFileInfo info = cache.loadTextureFile(item.path);
        EXPECT_GT(info.handle, 0) << item.path;
        EXPECT_EQ(info.width, item.w) << item.path;
        EXPECT_EQ(info.height, item.h) << item.path;
        EXPECT_EQ(cache.textureMemFree(), left - item.bytes) << item.path;
        left = cache.textureMemFree();
    }
    const int length = renderer.textureTableLength();
    // big.png was the second file loaded and keeps handle 2. The unchanged table length shows that
    // no second texture was made and dropped.
    EXPECT_EQ(cache.loadTextureFile("big.png").handle, 2) << "cached";
    EXPECT_EQ(renderer.textureTableLength(), length);
}

// A file that cannot be read or has no usable header reports 128 x 128 with handle 0, so callers
// still get a size to lay out with.
TEST_F(TextureCacheOnWindow, FailedFilesGiveTheHeaderSizeAndAreTriedAgain) {
    const TextureFileInfo missing = cache.loadTextureFile("late.png");
    EXPECT_EQ(missing.handle, 0);
    EXPECT_EQ(missing.width, 128);
    EXPECT_EQ(missing.height, 128);
    EXPECT_FALSE(missing.decoded);
    put("late.png", rgbaPng(4, 4));
    EXPECT_GT(cache.loadTextureFile("late.png").handle, 0)
        << "a failure with a ready renderer is not remembered";

    Bytes huge = rgbaPng(4, 4);
    // The width is the big-endian number at byte 16, after the 8 signature bytes and the length
    // and type of the first chunk. The claimed size must be refused before memory is reserved for
    // it.
    huge[16] = 0x80, huge[17] = huge[18] = huge[19] = 0;  // 2^31 wide: the CRC no longer matches
    put("huge.png", huge);
    const TextureFileInfo claimed = cache.loadTextureFile("huge.png");
    EXPECT_EQ(claimed.handle, 0);
    EXPECT_EQ(claimed.width, 128);
    EXPECT_EQ(claimed.height, 128);

    // One column more than the renderer takes. The header is sound, so its real size is reported
    // instead of 128 x 128, but there is no texture and the budget stays as it was.
    const int side = renderer.maxTextureSize() + 1;
    put("wide.png", png(side, 1, 8, 6, {Bytes(std::size_t(side) * 4, 0)}));
    const int before = cache.textureMemFree();
    const TextureFileInfo wide = cache.loadTextureFile("wide.png");
    EXPECT_EQ(wide.handle, 0) << "past GL_MAX_TEXTURE_SIZE";
    EXPECT_EQ(wide.width, side) << "the header's size";
    EXPECT_EQ(wide.height, 1);
    EXPECT_EQ(cache.textureMemFree(), before);
}

// Script colours are 32-bit integers with red in the lowest byte and alpha in the highest:
// 0xFF0000FF is opaque red. 0x80000000 | 200 is red 200 at alpha 128, stored premultiplied as 100.
// Index 0 has no entry and turns transparent, as does index 3 with its float.
TEST_F(TextureCacheOnWindow, PalettisedTexturesColourIndicesThroughTheScriptPalette) {
    put("p.png", png(4, 1, 8, 3, {Bytes{0, 1, 2, 3}}, 16));
    gmTableObject* texture = textureTable("p.png");
    gmTableObject* palette = paletteTable({{1, gmVariable::makeInt(static_cast<int>(0xFF0000FFu))},
                                           {2, gmVariable::makeInt(static_cast<int>(0x80000000u | 200))},
                                           {3, gmVariable::makeFloat(1.0f)}});
    const int handle = cache.createPalettisedTexture(&machine, texture, palette);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(readTexture(handle, 4, 1), (Bytes{0, 0, 0, 0, 255, 0, 0, 255, 100, 0, 0, 128, 0, 0, 0, 0}))
        << "entry 2 premultiplied, a float entry transparent black";
    EXPECT_EQ(cache.createPalettisedTexture(&machine, texture, palette), handle);
    // This palette differs from the first by one step of red, yet it must get a texture of its
    // own: the entries decide a match, not just the path.
    gmTableObject* other = paletteTable({{1, gmVariable::makeInt(static_cast<int>(0xFF0000FEu))}});
    EXPECT_NE(cache.createPalettisedTexture(&machine, texture, other), handle);

    // A truecolour file has no indices to colour and gives 0. Here the failure is kept even with a
    // ready renderer, unlike in loadTextureFile, so replacing the file under the same path does
    // not help.
    put("true.png", rgbaPng(2, 2));
    EXPECT_EQ(cache.createPalettisedTexture(&machine, textureTable("true.png"), palette), 0);
    put("true.png", palettePng(2, 2));
    EXPECT_EQ(cache.createPalettisedTexture(&machine, textureTable("true.png"), palette), 0)
        << "the failed decode is remembered";
    EXPECT_EQ(cache.createPalettisedTexture(&machine, texture, table()), 0) << "no entries";
    EXPECT_EQ(cache.createPalettisedTexture(&machine, table(), palette), 0) << "no path";
}

// The limit gives way to textures drawn in the current frame, because deleting one of those would
// break draws already recorded. The count may therefore pass the limit until a later frame makes
// room.
TEST_F(TextureCacheOnWindow, PalettisedTexturesPastTheLimitEvictTheLeastRecentlyUsedUndrawn) {
    put("p.png", palettePng(2, 2));
    gmTableObject* texture = textureTable("p.png");
    std::vector<gmTableObject*> palettes;
    std::vector<int> handles;
    // The loop includes the limit itself, so it makes one texture too many. The entry value i
    // keeps the palettes distinct.
    for (std::size_t i = 0; i <= TextureCache::kPalettisedLimit; ++i) {
        palettes.push_back(paletteTable({{1, gmVariable::makeInt(static_cast<int>(i))}}));
        handles.push_back(cache.createPalettisedTexture(&machine, texture, palettes.back()));
        ASSERT_GT(handles.back(), 0);
    }
    EXPECT_EQ(cache.palettisedCount(), TextureCache::kPalettisedLimit + 1) << "all drawn in this frame";

    // From here the textures above count as undrawn. Asking for palette 0 marks its texture as
    // used in this frame, so the oldest one is spared and the eviction has to start at handle 1.
    cache.beginFrame();
    EXPECT_EQ(cache.createPalettisedTexture(&machine, texture, palettes[0]), handles[0]);
    gmTableObject* extra = paletteTable({{1, gmVariable::makeInt(-1)}});
    // The new texture brings the count to the limit plus 2, so two have to go: handles 1 and 2.
    // Handle 3 is next in line and stays.
    ASSERT_GT(cache.createPalettisedTexture(&machine, texture, extra), 0);
    EXPECT_EQ(cache.palettisedCount(), TextureCache::kPalettisedLimit);
    EXPECT_NE(renderer.textureName(handles[0]), 0u) << "drawn in this frame";
    EXPECT_EQ(renderer.textureName(handles[1]), 0u) << "evicted and deleted";
    EXPECT_EQ(renderer.textureName(handles[2]), 0u);
    EXPECT_NE(renderer.textureName(handles[3]), 0u);
    const int again = cache.createPalettisedTexture(&machine, texture, palettes[1]);
    EXPECT_GT(again, handles.back()) << "made anew under a new handle";
}

// In a template, red is the share of the fill colour and blue the share of the outline colour.
// With a red fill and a blue outline, (128, 0, 128, 200) stays as it is and is stored
// premultiplied as 100, 0, 100. Black has no share of either and ends up transparent, despite its
// alpha of 255.
TEST_F(TextureCacheOnWindow, RecolouredTemplatesMixFillAndOutlineByRedAndBlue) {
    put("t.png", png(3, 1, 8, 6, {rgbaRow({{255, 0, 0, 255}, {128, 0, 128, 200}, {0, 0, 0, 255}})}));
    gmTableObject* texture = textureTable("t.png");
    texture->setByString(&machine, "_hostPaletteFill", gmVariable(machine.allocStringObject("warm")));
    texture->setByString(&machine, "_hostPaletteOutline", gmVariable(machine.allocStringObject("cold")));
    float fillRed = 1.0f;
    // Stands in for the colour scheme. fillRed is captured by reference, so the assignment further
    // down changes what the next lookup returns; the comma expressions end in the bool that tells
    // whether the name is known.
    const SchemeColourLookup lookup = [&](const char* name, float* rgba) {
        const std::string_view key(name);
        if (key == "warm") return rgba[0] = fillRed, rgba[1] = 0, rgba[2] = 0, true;
        if (key == "cold") return rgba[0] = 0, rgba[1] = 0, rgba[2] = 1, true;
        return false;
    };
    const int handle = cache.getRecolouredTexture(&machine, texture, texture, lookup);
    ASSERT_GT(handle, 0);
    // The middle pixel is (128, 0, 128, 200) before the upload premultiplies it.
    EXPECT_EQ(readTexture(handle, 3, 1), (Bytes{255, 0, 0, 255, 100, 0, 100, 200, 0, 0, 0, 0}));
    EXPECT_EQ(cache.getRecolouredTexture(&machine, texture, texture, lookup), handle);
    // The names in the table are the same but the fill now resolves to another red. The cache must
    // match on the resolved colours, or a change of scheme would go on showing the old texture.
    fillRed = 0.5f;
    EXPECT_NE(cache.getRecolouredTexture(&machine, texture, texture, lookup), handle);
    // Both names are needed; without the outline there is no recoloured texture.
    texture->removeByString(&machine, "_hostPaletteOutline");
    EXPECT_EQ(cache.getRecolouredTexture(&machine, texture, texture, lookup), 0);
}

// An entry is made on the first request and holds until it is unloaded. The generation counts the
// loads of a name and goes on across an unload, from 1 to 2 here, so a holder of an old generation
// cannot unload the newer image.
TEST_F(TextureCacheOnWindow, SavedImagesKeepTheirEntryUntilUnloaded) {
    testfiles::TempDir saves;
    FileAreas areas{saves.path(), &vfs};
    testfiles::writeBytes(saves / "thumb.png", text(palettePng(2, 3)));
    const int free = cache.textureMemFree();

    const SavedTexture first = cache.getSavedTextureByName("thumb.png", &areas);
    EXPECT_TRUE(first.valid);
    EXPECT_EQ(first.generation, 1);
    EXPECT_EQ(first.width, 2);
    EXPECT_EQ(first.height, 3);
    EXPECT_EQ(first.bitsPerPixel, 8);
    EXPECT_GT(first.texture, 0);
    // The image has 6 index bytes, rounded up to 64, and 1024 for its palette. Unloading gives the
    // same amount back.
    EXPECT_EQ(cache.textureMemFree(), free - (1024 + 64));
    std::filesystem::remove(saves / "thumb.png");
    const SavedTexture second = cache.getSavedTextureByName("thumb.png", &areas);
    EXPECT_EQ(second.texture, first.texture) << "read once";
    EXPECT_EQ(second.generation, 1);

    // With a generation the unload applies to that load alone. Without one it takes whatever is
    // there, and it returns false once the entry is gone.
    EXPECT_FALSE(cache.unloadSavedTexture("thumb.png", 2)) << "another generation";
    EXPECT_TRUE(cache.unloadSavedTexture("thumb.png", 1));
    EXPECT_FALSE(cache.unloadSavedTexture("thumb.png"));
    EXPECT_EQ(renderer.textureName(first.texture), 0u) << "deleted; the handle is never reused";
    EXPECT_EQ(cache.textureMemFree(), free);
    testfiles::writeBytes(saves / "thumb.png", text(rgbaPng(5, 5)));
    const SavedTexture reloaded = cache.getSavedTextureByName("thumb.png", &areas);
    EXPECT_EQ(reloaded.generation, 2);
    EXPECT_EQ(reloaded.bitsPerPixel, 32);
    EXPECT_NE(reloaded.texture, first.texture);

    const std::string bytes = text(rgbaPng(4, 4));
    const SavedTexture unnamed = cache.getSavedTexture("", &bytes);
    EXPECT_TRUE(unnamed.valid);
    // Generation 0 goes with a result that has no entry behind it. The image is valid and has a
    // texture, but findSavedTexture does not know it.
    EXPECT_EQ(unnamed.generation, 0);
    EXPECT_GT(unnamed.texture, 0);
    EXPECT_EQ(cache.findSavedTexture(""), nullptr);

    // Bytes that are no PNG, an image 8193 pixels wide and missing bytes end alike: not valid, 8 x
    // 8, and one placeholder shared between names. No entry is left behind, so a failure does not
    // occupy the name.
    const std::string wide = text(png(8193, 1, 8, 6, {Bytes(8193 * 4, 0)}));
    const std::string junk = "not a png at all";
    for (const std::string* bad : {&junk, &wide, static_cast<const std::string*>(nullptr)}) {
        const SavedTexture failed = cache.getSavedTexture("bad", bad);
        EXPECT_FALSE(failed.valid);
        EXPECT_EQ(failed.width, 8);
        EXPECT_EQ(failed.height, 8);
        EXPECT_EQ(failed.generation, 0);
        EXPECT_GT(failed.texture, 0) << "the shared transparent placeholder";
        EXPECT_EQ(failed.texture, cache.getSavedTexture("worse", nullptr).texture);
    }
    EXPECT_EQ(cache.findSavedTexture("bad"), nullptr);
}

TEST(SavedTextures, EntriesMadeBeforeTheRendererIsReadyUploadOnTheNextRequest) {
    Vfs vfs;
    // Never initialised, so the cache has a renderer that is not ready, which is another case than
    // a null one. The entry is made all the same, valid and with generation 1, and just its
    // texture is 0.
    Renderer renderer;
    TextureCache cache(vfs, &renderer);
    const std::string bytes = text(rgbaPng(3, 3));
    const SavedTexture early = cache.getSavedTexture("early", &bytes);
    EXPECT_TRUE(early.valid);
    EXPECT_EQ(early.texture, 0);
    EXPECT_EQ(early.generation, 1);
    EXPECT_EQ(cache.getSavedTexture("missing", nullptr).texture, 0) << "no placeholder without a context";
}

TEST_F(TextureCacheOnWindow, PaletteAndFrameIndexTexturesHoldTheirBytesUnchanged) {
    PaletteBytes palette{};
    // Bytes 4 to 7 are colour 1 of the 16. Its 200 must come back as 200 in spite of alpha 128,
    // since palette textures are not premultiplied as images are.
    palette[4] = 200, palette[5] = 100, palette[6] = 50, palette[7] = 128;
    const int handle = cache.getPaletteTexture(palette);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(cache.getPaletteTexture(palette), handle) << "shared by equal palettes";
    const std::vector<std::uint8_t> stored = readTexture(handle, 16, 1);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 8), (Bytes{0, 0, 0, 0, 200, 100, 50, 128}));
    PaletteBytes other = palette;
    // Byte 63 is the last one of the 16 * 4, so the match has to cover the whole palette.
    other[63] = 1;
    EXPECT_NE(cache.getPaletteTexture(other), handle);

    // Index textures read back with the index in the alpha channel and zeros in the colours. Of
    // the three maps, the second is empty and the third has one byte where 2 x 2 needs four, so
    // neither can become a texture.
    const IndexMaps maps = {{1, 2, 3, 4}, {}, {9}};
    const std::vector<std::int32_t> widths = {2, 1, 2}, heights = {2, 1, 2};
    std::vector<std::int32_t> textures;
    const int frame = getFrameIndexTexture(&renderer, maps, widths, heights, textures, 0);
    ASSERT_GT(frame, 0);
    EXPECT_EQ(textures.size(), 3u);
    EXPECT_EQ(readTexture(frame, 2, 2), (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}));
    EXPECT_EQ(getFrameIndexTexture(&renderer, maps, widths, heights, textures, 0), frame);
    const struct {
        const char* what;
        int frame;
    } none[] = {{"an empty index map", 1},
                {"fewer bytes than the size", 2},
                {"past the frames", 3},
                {"negative", -1}};
    for (const auto& item : none)
        EXPECT_EQ(getFrameIndexTexture(&renderer, maps, widths, heights, textures, item.frame), 0)
            << item.what;
    EXPECT_EQ(getFrameIndexTexture(nullptr, maps, widths, heights, textures, 0), 0);
    // The empty map still counts as a frame, which keeps frame numbers equal to positions in the
    // maps.
    EXPECT_EQ(countIndexFrames(maps), 3);

    // With a layout the map is its layer of its group's set, made with it.
    const IndexMaps two = {{5, 6, 7, 8}, {1, 2, 3, 4}};
    const std::vector<std::int32_t> twoSizes = {2, 2};
    IndexMapLayout layout = planIndexMapLayout(two, twoSizes, twoSizes, renderer.maxIndexTextureLayers());
    std::vector<std::int32_t> layered;
    // Layer 1 is asked for first, so the set has to be made with room for its whole group before
    // layer 0 is filled.
    const int second = getFrameIndexTexture(&renderer, two, twoSizes, twoSizes, layered, 1, &layout);
    ASSERT_GT(second, 0);
    EXPECT_GT(layout.groups.at(0).set, 0);
    EXPECT_EQ(renderer.textureLayer(second), 1);
    EXPECT_EQ(readTexture(second, 2, 2), (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}));
    const int firstLayer = getFrameIndexTexture(&renderer, two, twoSizes, twoSizes, layered, 0, &layout);
    EXPECT_EQ(renderer.textureName(firstLayer), renderer.textureName(second));
    EXPECT_EQ(readTexture(firstLayer, 2, 2), (Bytes{0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8}));
    EXPECT_EQ(readTexture(second, 2, 2), (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}))
        << "a layer made later leaves the others";
}

// Maps of one size go to one group, a layer each, until the group is full; maps that cannot be
// drawn go nowhere.
TEST(IndexMapLayout, MapsOfOneSizeShareAGroupUntilItIsFull) {
    // Eight maps but seven sizes: the last map has enough bytes and still goes nowhere, because
    // its size is not known. The 3 x 1 maps between the 2 x 2 ones check that a group can be taken
    // up again after another was opened.
    const IndexMaps maps = {Bytes(4, 1), Bytes(4, 2), Bytes(3, 3), {},
                            Bytes(3, 4), Bytes(4, 5), Bytes(3, 6), Bytes(4, 7)};
    const std::vector<std::int32_t> widths = {2, 2, 3, 2, 2, 2, 3}, heights = {2, 2, 1, 2, 2, 2, 1};
    // With two layers to a group, the third usable 2 x 2 map opens group 2 instead of joining
    // group 0.
    const IndexMapLayout layout = planIndexMapLayout(maps, widths, heights, 2);
    const struct {
        int group, layer;
        const char* what;
    } frames[] = {{0, 0, "first 2 x 2"},
                  {0, 1, "second 2 x 2"},
                  {1, 0, "another size"},
                  {-1, 0, "an empty map"},
                  {-1, 0, "fewer bytes than its size"},
                  {2, 0, "a full group starts another"},
                  {1, 1, "back to the group of its size"},
                  {-1, 0, "no size"}};
    ASSERT_EQ(layout.groupOfFrame.size(), std::size(frames));
    for (size_t k = 0; k < std::size(frames); ++k) {
        EXPECT_EQ(layout.groupOfFrame[k], frames[k].group) << frames[k].what;
        // A frame without a group has no meaningful layer, so its layer is left unchecked.
        if (frames[k].group >= 0) {
            EXPECT_EQ(layout.layerOfFrame[k], frames[k].layer) << frames[k].what;
        }
    }
    ASSERT_EQ(layout.groups.size(), 3u);
    const int sizes[3][3] = {{2, 2, 2}, {3, 1, 2}, {2, 2, 1}};
    for (size_t g = 0; g < 3; ++g) {
        EXPECT_EQ(layout.groups[g].width, sizes[g][0]);
        EXPECT_EQ(layout.groups[g].height, sizes[g][1]);
        EXPECT_EQ(layout.groups[g].layers, sizes[g][2]);
        EXPECT_EQ(layout.groups[g].set, 0) << "made with its first map";
    }
    // With no layers to be had there are no groups, and each frame is marked -1.
    const IndexMapLayout none = planIndexMapLayout(maps, widths, heights, 0);
    EXPECT_TRUE(none.groups.empty());
    EXPECT_EQ(none.groupOfFrame, std::vector<int>(maps.size(), -1));
}

// The last three arguments are the texture of the draw, the texture that stands for the sub-image
// and a fallback. The list's tables matter just when the first two are equal; otherwise the draw
// keeps its own texture, as 5 does against 7.
TEST_F(TextureCacheOnWindow, ASubImageTextureResolvesToItsPalettisedImage) {
    put("p.png", palettePng(2, 2));
    gmTableObject* list = table();
    EXPECT_EQ(resolveSubImageTexture(cache, &machine, list, 0, 0, 9), 0);
    EXPECT_EQ(resolveSubImageTexture(cache, &machine, list, 5, 7, 9), 5) << "another texture";
    EXPECT_EQ(resolveSubImageTexture(cache, &machine, list, 7, 7, 9), 9) << "no sub-image tables";
    // A fallback of 0 means there is none, so the draw keeps 7.
    EXPECT_EQ(resolveSubImageTexture(cache, &machine, list, 7, 7, 0), 7);
    list->setByString(&machine, "_hostSubImgTexture", gmVariable(textureTable("p.png")));
    list->setByString(&machine, "_hostSubImgPalette",
                      gmVariable(paletteTable({{1, gmVariable::makeInt(static_cast<int>(0xFFFFFFFFu))}})));
    // With both tables set the palettised image takes precedence over the fallback 9.
    const int resolved = resolveSubImageTexture(cache, &machine, list, 7, 7, 9);
    EXPECT_GT(resolved, 0);
    EXPECT_NE(resolved, 9);
    EXPECT_NE(resolved, 7);
}

// Draw items may still hold a handle after its image is unloaded. Such a draw must show its plain
// vertex colour and not some other image, which holds because handles are not given out again.
TEST_F(TextureCacheOnWindow, AnUnloadedSavedImageDrawsUntexturedUnderItsOldHandle) {
    const std::string red =
        text(png(2, 2, 8, 6, std::vector<Bytes>(2, rgbaRow({{255, 0, 0, 255}, {255, 0, 0, 255}}))));
    const int handle = cache.getSavedTexture("red", &red).texture;
    ASSERT_GT(handle, 0);
    const float white[4] = {1, 1, 1, 1};
    quad(-1, -1, 1, 1, white, 0, {}, {}, handle);
    CapturedFrame frame = capture();
    expectNear(pixel(frame, frame.width / 2, frame.height / 2), 255, 0, 0, "textured");

    ASSERT_TRUE(cache.unloadSavedTexture("red"));
    // The quad is white, so white in the middle means that no texture was applied, whereas a stale
    // texture would still show red.
    quad(-1, -1, 1, 1, white, 0, {}, {}, handle);
    frame = capture();
    expectNear(pixel(frame, frame.width / 2, frame.height / 2), 255, 255, 255, "untextured");
    EXPECT_GT(cache.getSavedTexture("red", &red).texture, handle) << "a new texture, never the old handle";
}

}  // namespace
