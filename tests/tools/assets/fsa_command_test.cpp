// qb_assets fsa, run as a user would: info lines, export with its frames.json and role PNGs, import
// back to the same bytes, the preview palettes, every import error, and the roundtrip report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "support/sprite_files.h"
#include "tool_harness.h"
#include "tools/assets/fsa_codec.h"
#include "tools/assets/png_image.h"
#include "tools/assets/tool_json.h"

namespace {

namespace fs = std::filesystem;
using assets_test::readFile;
using assets_test::readText;
using assets_test::runTool;
using assets_test::ScratchFolder;
using assets_test::writeFile;
using spritefiles::bci;

const std::string colours = "fixtures/colours/colours.dat";

std::string usage() {
    return readText("golden/fsa_usage.txt");
}

// Fills a name out to the 40-column field of the info lines. Longer names are left as they are,
// and the test on the size keeps the unsigned subtraction from wrapping.
std::string pad(const std::string& name) {
    return name + std::string(name.size() < 40 ? 40 - name.size() : 0, ' ');
}

// Builds the same bytes at each call, so tests can compare an exported icon with a fresh one. The
// two palette entries are not role colours, which makes it plain when a PNG frame has been treated
// as a role image.
Bytes iconPng() {
    PngImage image;
    image.width = 2;
    image.height = 1;
    image.indexed = true;
    image.pixels = {0, 1};
    image.palette = {{0, 0, 0, 0}, {9, 9, 9, 255}};
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(writePng(image, bytes, error)) << error;
    return bytes;
}

// Two BCI frames, one run-length encoded and one raw, and a PNG frame.
Bytes sampleContainer() {
    // A BCI width counts bytes of two roles, so run.bci is 4x2 pixels. Its runs give 21 21 43 00,
    // each already as long as it can be, which is why encoding them again yields the same file.
    return spritefiles::container({
        {"run.bci", bci(2, 2, 4, 1, {0x21, 2, 0x43, 1, 0x00, 1})},
        {"idle", bci(1, 2, 2, 0, {0x15, 0x51})},
        {"icon.png", iconPng()},
    });
}

// Lists the members in the order they stand in the file, so comparing the result checks the order
// of keys as well as their presence.
std::vector<std::string> keys(const JsonValue& object) {
    std::vector<std::string> out;
    for (const JsonMember& member : object.members) out.push_back(member.key);
    return out;
}

// A parse failure is recorded, but the test goes on with the value as it was left, since ASSERT is
// not allowed in a function that returns something.
JsonValue readJson(const std::string& path) {
    JsonValue value;
    std::string error;
    EXPECT_TRUE(parseJson(readText(path), value, error)) << path << ": " << error;
    return value;
}

PngImage readPngFile(const std::string& path) {
    PngImage image;
    std::string error;
    EXPECT_TRUE(readPng(readFile(path), image, error)) << path << ": " << error;
    return image;
}

class FsaCommand : public testing::Test {
protected:
    // The variable is cleared before each test, so a setting in the shell that runs the tests does
    // not reach the tool.
    void SetUp() override { unsetenv("QB_ZNARC"); }
    // Writes the file and returns its full path, ready to be used as an argument and in the
    // expected messages.
    std::string put(const std::string& name, const Bytes& bytes) {
        writeFile(folder / name, bytes);
        return folder / name;
    }
    ScratchFolder folder;
};

TEST_F(FsaCommand, UnknownOptionsAreReportedWhateverTheCount) {
    const std::string use = usage() + "\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // An unknown option brings the operand message and the usage text even when the operands are
    // right, as with info a.fsa --bogus. An option without its value is reported alone, with no
    // usage. import does not know --znarc, so the g.znarc after it is left as a third operand.
    const Case cases[] = {
        {{"info"}, "qb_assets: fsa info needs FILE\n" + use},
        {{"info", "a.fsa", "--bogus"},
         "qb_assets: unknown option --bogus\nqb_assets: fsa info needs FILE\n" + use},
        {{"info", "a", "--patch"}, "qb_assets: --patch needs a value\n"},
        {{"export", "a.fsa"}, "qb_assets: fsa export needs FILE OUTDIR\n" + use},
        {{"export", "a", "b", "-q"},
         "qb_assets: unknown option -q\nqb_assets: fsa export needs FILE OUTDIR\n" + use},
        {{"import", "dir"}, "qb_assets: fsa import needs DIR OUT\n" + use},
        {{"import", "dir", "out.fsa", "--znarc", "g.znarc"},
         "qb_assets: unknown option --znarc\nqb_assets: fsa import needs DIR OUT\n" + use},
        {{"roundtrip"}, "qb_assets: fsa roundtrip needs FILE... or --all\n" + use},
        {{"roundtrip", "a.fsa", "--every"},
         "qb_assets: unknown option --every\nqb_assets: fsa roundtrip needs FILE... or --all\n" + use},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"fsa"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runTool(args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        // Errors go to stderr alone, so output piped elsewhere stays empty when the command line
        // is wrong.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(FsaCommand, InfoDescribesContainersAndBareImages) {
    Bytes sample = sampleContainer();
    std::string path = put("s.fsa", sample);
    auto r = runTool({"fsa", "info", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The pixel width is twice the W in brackets, as one byte holds two roles. The PNG frame shows
    // its own size and its stored length.
    EXPECT_EQ(r.out, path + ": FSA container, 3 frame(s), " + std::to_string(sample.size()) + " bytes\n" +
                         "  header word 0x04: 0x00800001 (retail)\n" + "    0 " + pad("run.bci") +
                         " bci 4x2 px (W=2 H=2) rle count=4\n" + "    1 " + pad("idle") +
                         " bci 2x2 px (W=1 H=2) raw count=2\n" + "    2 " + pad("icon.png") +
                         " png 2x1 indexed, " + std::to_string(iconPng().size()) + " bytes\n");

    // Frame x has one byte more than its 1x1 size needs, a count that fits neither, and a non-zero
    // reserved field. A frame that is not a BCI image is listed as a PNG even if it cannot be
    // decoded, and it does not make info fail.
    Bytes odd = spritefiles::container({{"x", bci(1, 1, 9, 0, {1, 2}), 3}, {"junk", {'j'}}}, {0, 0}, 7);
    // Byte 20 is inside the 0x0c to 0x3f range that the report looks at.
    odd[20] = 1;
    r = runTool({"fsa", "info", put("odd.fsa", odd)});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first line holds the path and size, whose form is checked above, so the comparison
    // starts after it.
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
              "  header word 0x04: 0x00000007\n"
              "  non-zero header bytes 0x0c-0x3f\n"
              "  2 trailing byte(s) after the frames\n"
              "    0 " +
                  pad("x") +
                  " bci 2x1 px (W=1 H=1) raw count=9 (extra bytes) reserved!=0\n"
                  "    1 " +
                  pad("junk") + " png 0x0 (undecodable), 1 bytes\n");

    std::string bare = put("one.bci", bci(3, 1, 3, 1, {7, 3}));
    r = runTool({"fsa", "info", bare});
    // 16 header bytes and one run of two make 18. A bare image has no name, so its column is all
    // spaces.
    EXPECT_EQ(r.out, bare + ": BCI image, 1 frame(s), 18 bytes\n    0 " + pad("") +
                         " bci 6x1 px (W=3 H=1) rle count=3\n");

    // The mark is right, but five bytes cannot hold the 16-byte header, so the file counts as
    // neither kind.
    r = runTool({"fsa", "info", put("bad.fsa", {'B', 'C', 'I', ' ', 1})});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qb_assets: " + (folder / "bad.fsa") + ": not an FSA container\n");
    // The test never creates the folder given to --assets, so there is nothing there for the tool
    // to find.
    r = runTool({"fsa", "info", folder / "none.fsa", "--assets", folder / "empty"});
    EXPECT_EQ(r.err, "qb_assets: cannot read " + (folder / "none.fsa") + "\n");
}

TEST_F(FsaCommand, ExportWritesRolePngsBlobsAndFramesJson) {
    std::string path = put("s.fsa", sampleContainer());
    auto r = runTool({"fsa", "export", path, folder / "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "exported 3 frame(s) to " + (folder / "out") + " (authoring palette)\n");

    // File names are the frame's index in three digits and its name, with .bci replaced by .png. A
    // name that already ends in .png is kept.
    PngImage run = readPngFile(folder / "out/000_run.png");
    EXPECT_EQ(run.width, 4);
    EXPECT_EQ(run.height, 2);
    EXPECT_TRUE(run.indexed);
    // 21 21 43 00 read low nibble first: the top row is 1 2 1 2 and the bottom row 3 4 0 0.
    EXPECT_EQ(run.pixels, (Bytes{1, 2, 1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(run.palette.size(), 16u);
    EXPECT_EQ(run.palette[1], (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(readPngFile(folder / "out/001_idle.png").pixels, (Bytes{5, 1, 1, 5}));
    // A PNG frame is copied out unchanged. Decoding and writing it again could give other bytes
    // and break the import below.
    EXPECT_EQ(readFile(folder / "out/002_icon.png"), iconPng());

    JsonValue json = readJson(folder / "out/frames.json");
    // The sample has a zero header tail and no trailer, and such fields are left out instead of
    // being written empty.
    EXPECT_EQ(keys(json), (std::vector<std::string>{"format", "version", "source", "container", "palette",
                                                    "word4", "frames"}));
    EXPECT_EQ(jsonFind(json, "source")->text, path);
    EXPECT_EQ(jsonFind(json, "word4")->text, "00800001");
    const JsonValue& frames = *jsonFind(json, "frames");
    ASSERT_EQ(frames.items.size(), 3u);
    EXPECT_EQ(keys(frames.items[0]),
              (std::vector<std::string>{"file", "name", "kind", "width", "height", "flags", "count"}));
    // The JSON gives the width in pixels, 4, while the frame's header stores 2 bytes.
    EXPECT_EQ(jsonFind(frames.items[0], "width")->text, "4");
    // Size, flags and count belong to BCI frames. A PNG frame carries its own.
    EXPECT_EQ(keys(frames.items[2]), (std::vector<std::string>{"file", "name", "kind"}));
    EXPECT_EQ(jsonFind(frames.items[2], "kind")->text, "png");
    EXPECT_EQ(readText(folder / "out/frames.json").back(), '\n');
    // A second export replaces every file, and neither leaves anything else behind.
    ASSERT_EQ(runTool({"fsa", "export", path, folder / "out"}).status, 0);
    std::set<std::string> listed;
    for (const auto& entry : fs::directory_iterator(folder / "out")) listed.insert(entry.path().filename());
    // The directory is listed whole, so a stray temporary file would fail the test as much as a
    // missing frame.
    EXPECT_EQ(listed, (std::set<std::string>{"000_run.png", "001_idle.png", "002_icon.png", "frames.json"}));

    r = runTool({"fsa", "import", folder / "out", folder / "back.fsa"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + (folder / "back.fsa") + ": 3 frame(s), " +
                         std::to_string(sampleContainer().size()) + " bytes\n");
    // The sample was built without the tool, so equality here checks export and import together
    // against outside bytes.
    EXPECT_EQ(readFile(folder / "back.fsa"), sampleContainer());
}

TEST_F(FsaCommand, CarriedFieldsSurviveExportAndImport) {
    // Each frame needs a field that the PNG cannot carry. extra has three bytes past its 2x1
    // image, and tails ends in a run without its multiplier. short yields 5 of 16 bytes, has a
    // count of 99 that fits nothing, and ends in a lone value.
    Bytes bytes = spritefiles::container(
        {
            {"extra", bci(2, 1, 5, 0x80000000, {1, 2, 3, 4, 5}), 7},
            {"tails", bci(2, 2, 4, 7, {9, 4, 3, 255})},
            {"short", bci(4, 4, 99, 1, {2, 5, 1})},
            {"field", bci(1, 1, 1, 0, {0x11})},
        },
        {0xEE}, 0x12345678);
    bytes[40] = 0x42;
    // The name field starts 12 bytes into the entry. field ends at byte 5 with a NUL, so byte 7
    // changes the raw field but not the name.
    bytes[64 + 128 * 3 + 12 + 7] = 'z';  // a byte after the name's NUL
    std::string path = put("c.fsa", bytes);
    ASSERT_EQ(runTool({"fsa", "export", path, folder / "out"}).status, 0);
    JsonValue json = readJson(folder / "out/frames.json");
    // Both optional top-level keys appear now, before the frames.
    EXPECT_EQ(keys(json), (std::vector<std::string>{"format", "version", "source", "container", "palette",
                                                    "word4", "headerTail", "trailer", "frames"}));
    const JsonValue& frames = *jsonFind(json, "frames");
    EXPECT_EQ(keys(frames.items[0]), (std::vector<std::string>{"file", "name", "reserved", "kind", "width",
                                                               "height", "flags", "count", "extra"}));
    EXPECT_EQ(jsonFind(frames.items[0], "extra")->text, "030405");
    EXPECT_EQ(jsonFind(frames.items[1], "rleTail")->text, "03ff");
    // 4x4 is 16 bytes and the one complete run gives 5, so 11 are missing. The importer needs this
    // number to drop the padding the PNG has.
    EXPECT_EQ(jsonFind(frames.items[2], "shortBy")->text, "11");
    // The raw field comes right after the name, and only for a frame whose bytes after the NUL are
    // not zero.
    EXPECT_EQ(keys(frames.items[3])[2], "nameField");
    // The short frame's PNG is padded with role 0.
    EXPECT_EQ(readPngFile(folder / "out/002_short.png").pixels.size(), 32u);

    // roundtrip reads and writes in memory, so a failure here points to the codec, and one further
    // down to the export or import.
    ASSERT_EQ(runTool({"fsa", "roundtrip", path}).status, 0);
    auto r = runTool({"fsa", "import", folder / "out", folder / "back.fsa"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(folder / "back.fsa"), bytes);

    // With another width, "count" and "shortBy" no longer apply: the packed bytes are the count.
    std::string text = readText(folder / "out/frames.json");
    // Only the short frame is 8 pixels wide, so the first match is the right one.
    std::size_t at = text.find("\"width\": 8");
    ASSERT_NE(at, std::string::npos);
    // The 10 characters replaced are the key, the colon, the blank and the digit. The PNG itself
    // stays 8 wide, so the JSON and the image now disagree.
    text.replace(at, 10, "\"width\": 6");
    writeFile(folder / "out/frames.json", text);
    ASSERT_EQ(runTool({"fsa", "import", folder / "out", folder / "wide.fsa"}).status, 0);
    FsaContainer model;
    std::string error;
    ASSERT_TRUE(readFsaContainer(readFile(folder / "wide.fsa"), model, error)) << error;
    // The image decides: 8x4 roles pack into 16 bytes, and neither the old count of 99 nor the 11
    // missing bytes is applied.
    EXPECT_EQ(model.frames[2].count, 16u);
    EXPECT_EQ(model.frames[2].pixels.size(), 16u);
}

TEST_F(FsaCommand, PreviewPalettesChangeColoursNotIndices) {
    std::string path = put("s.fsa", sampleContainer());
    struct Case {
        std::vector<std::string> options;
        std::string name;
        std::array<std::uint8_t, 4> role1;
    };
    // Two explicit colours need no colours file. A scheme takes its creature pair unless --pair
    // names another, and the scheme is text, so 3x is accepted. --pair without --scheme has no
    // effect, and the colours path, which leads nowhere, is then never a problem.
    const Case cases[] = {
        {{"--fill", "#FF0000", "--outline", "00ff00"}, "fill #FF0000, outline 00ff00", {255, 0, 0, 255}},
        {{"--scheme", "3", "--colours", colours}, "scheme 3 creature", {255, 127, 0, 255}},
        {{"--scheme", "3x", "--pair", "bg", "--colours", colours}, "scheme 3x bg", {0, 255, 0, 255}},
        {{"--pair", "bg", "--colours", "nowhere"}, "authoring", {255, 0, 0, 255}},
    };
    // The comma operator runs the export first and then yields the path, so the PNG exists by the
    // time it is read.
    const Bytes roles =
        readPngFile((runTool({"fsa", "export", path, folder / "a"}), folder / "a/000_run.png")).pixels;
    // The cases share one output folder, so each export also has to replace the palette left by
    // the one before.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"fsa", "export", path, folder / "p"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto r = runTool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "exported 3 frame(s) to " + (folder / "p") + " (" + c.name + " palette)\n");
        PngImage image = readPngFile(folder / "p/000_run.png");
        // Only the palette may change. If the indices moved, importing a preview would give
        // another frame.
        EXPECT_EQ(image.pixels, roles) << c.name;
        EXPECT_EQ(image.palette[1], c.role1) << c.name;
        // The JSON records the same palette name that the tool prints.
        EXPECT_EQ(jsonFind(readJson(folder / "p/frames.json"), "palette")->text, c.name);
    }

    struct Failure {
        std::vector<std::string> options;
        std::string err;
    };
    // The two colours are only accepted together and as hex digits, not names. A scheme that lacks
    // either half of the pair is refused, with the missing names in the message.
    const Failure failures[] = {
        {{"--fill", "ff0000"}, "--fill and --outline need RRGGBB colours"},
        {{"--fill", "red", "--outline", "00ff00"}, "--fill and --outline need RRGGBB colours"},
        {{"--scheme", "3", "--pair", "wall", "--colours", colours}, "scheme 3 has no wall_fill/wall_out"},
        {{"--scheme", "10", "--colours", colours}, "scheme 10 has no creature_fill/creature_out"},
    };
    for (const Failure& f : failures) {
        std::vector<std::string> args = {"fsa", "export", path, folder / "f"};
        args.insert(args.end(), f.options.begin(), f.options.end());
        auto r = runTool(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qb_assets: " + f.err + "\n");
    }
    auto r = runTool({"fsa", "export", path, folder / "f", "--scheme", "3", "--colours", folder / "none.dat",
                      "--assets", folder / "empty"});
    EXPECT_EQ(r.status, 1);
    // Only the path is looked for, so the wording around it may change without breaking the test.
    EXPECT_NE(r.err.find(folder / "none.dat"), std::string::npos) << r.err;
    // None of the failed runs, this one included, made the output folder, so the palette has to be
    // settled before anything is written.
    EXPECT_FALSE(fs::exists(folder / "f"));
}

TEST_F(FsaCommand, ExportRefusesRoleImagesPastTheLimitAndKeepsEarlierFrames) {
    // A 16-byte header may claim 65535 x 65535 bytes: 8 GiB of roles.
    std::string path = put("huge.fsa", spritefiles::container({{"small", bci(1, 1, 1, 0, {0x11})},
                                                                {"huge", bci(65535, 65535, 0, 0, {})}}));
    auto r = runTool({"fsa", "export", path, folder / "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qb_assets: frame 1 (huge) takes the container past 1024 MiB\n");
    // Frames are written as they are reached, so the small one is already on disk when the second
    // is refused.
    EXPECT_TRUE(fs::exists(folder / "out/000_small.png"));
    // frames.json comes after the frames, so a broken-off export has none and import will not
    // accept the folder.
    EXPECT_FALSE(fs::exists(folder / "out/frames.json"));
    // info describes the frame from its header and does not expand the roles, so the same file is
    // no problem for it.
    EXPECT_EQ(runTool({"fsa", "info", path}).status, 0);
}

TEST_F(FsaCommand, BareImagesExportWithoutContainerFields) {
    Bytes image = bci(2, 1, 2, 1, {0x12, 2});
    std::string path = put("one.bci", image);
    ASSERT_EQ(runTool({"fsa", "export", path, folder / "out"}).status, 0);
    JsonValue json = readJson(folder / "out/frames.json");
    // A bare image has no directory or container header, so word4 is missing while container is
    // present and says bci.
    EXPECT_EQ(keys(json),
              (std::vector<std::string>{"format", "version", "source", "container", "palette", "frames"}));
    EXPECT_EQ(jsonFind(json, "container")->text, "bci");
    // The frame has no name, which leaves only the index and the underscore.
    EXPECT_TRUE(fs::exists(folder / "out/000_.png"));
    auto r = runTool({"fsa", "import", folder / "out", folder / "back.bci"});
    EXPECT_EQ(r.status, 1);
    // Import asks for a name even where the output has no place for one, so the exported folder
    // has to be edited before it can go back.
    EXPECT_EQ(r.err, "qb_assets: frame 0 (000_.png): needs name and file\n");

    std::string text = readText(folder / "out/frames.json");
    // The 10 characters are the name key with its empty value.
    text.replace(text.find("\"name\": \"\""), 10, "\"name\": \"x\"");
    writeFile(folder / "out/frames.json", text);
    r = runTool({"fsa", "import", folder / "out", folder / "back.bci"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The invented name does not appear in the result, since a bare image cannot store it.
    EXPECT_EQ(readFile(folder / "back.bci"), image);
}

TEST_F(FsaCommand, ImportErrorsNameTheFrameAndWriteNothing) {
    std::string dir = folder / "in";
    PngImage roles;
    roles.width = 2;
    roles.height = 1;
    roles.indexed = true;
    roles.pixels = {1, 2};
    // All 16 entries are the same black, so a correct import can only come from the indices and
    // not from the colours.
    roles.palette.assign(16, {0, 0, 0, 255});
    Bytes indexed, odd, rgba, notRole;
    std::string error;
    ASSERT_TRUE(writePng(roles, indexed, error));
    // The same image is reused one pixel wider. Its size and pixel list have to change together.
    roles.width = 3;
    roles.pixels = {1, 2, 3};
    ASSERT_TRUE(writePng(roles, odd, error));
    PngImage colour;
    colour.width = 2;
    colour.height = 1;
    // Red at half opacity and a grey that is fully clear. The second pixel becomes role 0 in the
    // .BCI import at the end, whatever its colour.
    colour.pixels = {255, 0, 0, 128, 7, 7, 7, 0};
    ASSERT_TRUE(writePng(colour, rgba, error));
    // The green pixel is nearly clear, but with an alpha of 1 it still has to be a role colour, so
    // it is the one refused.
    colour.pixels = {255, 0, 0, 4, 0, 255, 0, 1};
    ASSERT_TRUE(writePng(colour, notRole, error));
    writeFile(dir + "/ok.png", indexed);
    writeFile(dir + "/odd.png", odd);
    writeFile(dir + "/rgba.png", rgba);
    writeFile(dir + "/green.png", notRole);
    // A good image, so the two cases that point to it can only fail because of where it lies.
    writeFile(folder / "outside.png", indexed);

    auto frame = [](const std::string& fields) { return "{\"name\": \"n\", " + fields + "}"; };
    // Any extra top-level text goes before the frames and must bring its own comma.
    auto json = [](const std::string& frames, const std::string& top = "") {
        return "{" + top + "\"frames\": [" + frames + "]}";
    };
    std::string ok = frame("\"file\": \"ok.png\"");
    struct Case {
        std::string text;
        std::string err;
    };
    // Bad hex covers an odd number of digits, a number in place of a string, and a letter past f.
    // The name of 116 bytes is one too long to leave room for its NUL. A backslash in a path is
    // refused like a path that leaves the folder. In the last case the output ends in .fsa, but
    // the container key says bci, and that is enough to refuse two frames.
    const Case cases[] = {
        {"{", "frames.json: "},
        {"{\"frames\": []}", "frames.json has no frames"},
        {"{\"frames\": {}}", "frames.json has no frames"},
        {json(ok, "\"trailer\": \"abc\", "), "frames.json: bad hex in 'trailer'"},
        {json(ok + ", {\"file\": \"ok.png\"}"), "frame 1 (ok.png): needs name and file"},
        {json("{\"name\": \"" + std::string(116, 'n') + "\", \"file\": \"ok.png\"}"),
         "frame 0 (ok.png): name longer than 115 bytes"},
        {json(frame("\"file\": \"ok.png\", \"nameField\": 12")), "frame 0 (ok.png): bad hex in 'nameField'"},
        {json(frame("\"file\": \"../outside.png\"")),
         "frame 0 (../outside.png): the file must lie inside " + dir},
        {json(frame("\"file\": \"" + (folder / "outside.png") + "\"")),
         "frame 0 (" + (folder / "outside.png") + "): the file must lie inside " + dir},
        {json(frame("\"file\": \"a\\\\ok.png\"")), "frame 0 (a\\ok.png): the file must lie inside " + dir},
        {json(frame("\"file\": \"gone.png\"")), "cannot read " + dir + "/gone.png"},
        {json(frame("\"file\": \"odd.png\"")),
         "frame 0 (odd.png): frame width must be even (two pixels per byte); got 3"},
        {json(frame("\"file\": \"green.png\"")),
         "frame 0 (green.png): pixel (1,0) colour 00ff00 is not an authoring role colour; save the frame as "
         "an "
         "indexed PNG"},
        {json(frame("\"file\": \"frames.json\"")), "frame 0 (frames.json): not a PNG"},
        {json(frame("\"file\": \"ok.png\", \"extra\": \"0g\"")), "frame 0 (ok.png): bad hex in 'extra'"},
        {json(ok + ", " + ok, "\"container\": \"bci\", "), "a .bci file holds exactly one BCI frame"},
    };
    for (const Case& c : cases) {
        writeFile(dir + "/frames.json", c.text);
        auto r = runTool({"fsa", "import", dir, folder / "out.fsa"});
        EXPECT_EQ(r.status, 1) << c.text;
        // The 11 characters are the prefix before the message. Only the start is compared, because
        // the first case goes on in the JSON parser's own words.
        EXPECT_EQ(r.err.substr(0, 11 + c.err.size()), "qb_assets: " + c.err) << c.text;
        // Checked after each case, since a file left by one would hide that a later one wrote
        // nothing.
        EXPECT_FALSE(fs::exists(folder / "out.fsa")) << c.text;
    }
    auto r = runTool({"fsa", "import", folder / "nothing", folder / "out.fsa"});
    EXPECT_EQ(r.err, "qb_assets: cannot read " + (folder / "nothing/frames.json") + "\n");

    // Upper-case .BCI makes a bare image of one frame; a half-clear authoring red is role 1.
    writeFile(dir + "/frames.json", json(frame("\"file\": \"rgba.png\"")));
    r = runTool({"fsa", "import", dir, folder / "one.BCI"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Roles 1 and 0 pack into the byte 0x01, stored as a run of one. With no flags in the JSON,
    // the frame is written run-length encoded.
    EXPECT_EQ(readFile(folder / "one.BCI"), bci(1, 1, 1, 1, {1, 1}));
    writeFile(dir + "/frames.json", json(ok + ", " + ok));
    r = runTool({"fsa", "import", dir, folder / "two.BCI"});
    // Here no container key is given, so the output's extension alone decides.
    EXPECT_EQ(r.err, "qb_assets: a .bci file holds exactly one BCI frame\n");
}

TEST_F(FsaCommand, RoundtripReportsDifferencesAndTheHostDecoder) {
    std::string exact = put("exact.fsa", sampleContainer());
    // (3, 255) at the end: the tool keeps it as a tail, the game's loader expands it to 255 bytes.
    std::string host = put("host.fsa", spritefiles::container({{"t", bci(257, 1, 257, 1, {1, 2, 3, 255})}}));
    // Two runs of the same value, which the encoder joins into one (5, 2), making the file two
    // bytes shorter.
    std::string loose = put("loose.fsa", spritefiles::container({{"r", bci(2, 1, 2, 1, {5, 1, 5, 1})}}));
    // Frame a points to the data after frame b's, so the rewrite moves both but keeps the length.
    std::string gaps = put("gaps.fsa", spritefiles::container({{"a", {1, 2}, 0, 1}, {"b", {3}, 0, 0, 1}}));
    std::string broken = put("broken.fsa", Bytes(70, 0));
    std::string bare = put("one.bci", bci(257, 1, 257, 1, {1, 2, 3, 255}));

    auto r = runTool({"fsa", "roundtrip", exact, host, bare});
    EXPECT_EQ(r.status, 0) << r.err;
    // Five frames: three in the sample and one in each of the others. The bare image ends in the
    // same cut-off run as the container but is not compared with the host decoder, so only one
    // frame is counted. The report gives both results as 257 bytes, so it is their contents that
    // differ. Such a difference is reported but does not change the exit status.
    EXPECT_EQ(
        r.out,
        "HOST-DECODER " + host +
            " frame 0 (t): host 257 bytes, tool 257\n"
            "3 file(s), 5 frame(s): 3 byte-exact, 0 differ, 0 unreadable; 1 frame(s) differ from the host "
            "decoder\n");
    r = runTool({"fsa", "roundtrip", "--quiet", host});
    // --quiet leaves out the line for the frame, while the totals still count it.
    EXPECT_EQ(r.out,
              "1 file(s), 1 frame(s): 1 byte-exact, 0 differ, 0 unreadable; 1 frame(s) differ from the host "
              "decoder\n");

    r = runTool({"fsa", "roundtrip", loose, gaps, broken});
    EXPECT_EQ(r.status, 1);
    // Byte 68 is the size field of the first entry, 18 after the rewrite against 20. Byte 64 is
    // the first entry's offset, 0 against 1. The lengths are the rewritten file's and then the
    // original's: 210 and 212. The unreadable file adds to the files but not to the frames.
    EXPECT_EQ(
        r.out,
        "DIFFERS " + loose +
            ": first difference at byte 68 (210 vs 212 bytes)\n"
            "DIFFERS " +
            gaps +
            ": first difference at byte 64 (323 vs 323 bytes)\n"
            "UNREADABLE " +
            broken +
            ": not an FSA container\n"
            "3 file(s), 3 frame(s): 0 byte-exact, 2 differ, 1 unreadable; 0 frame(s) differ from the host "
            "decoder\n");

    r = runTool({"fsa", "roundtrip", host, folder / "missing.fsa", "--assets", folder / "empty"});
    EXPECT_EQ(r.status, 1);
    // The first file was already reported when the missing one stopped the run, and the line with
    // the totals never comes.
    EXPECT_EQ(r.out, "HOST-DECODER " + host + " frame 0 (t): host 257 bytes, tool 257\n");
    EXPECT_EQ(r.err, "qb_assets: cannot read " + (folder / "missing.fsa") + "\n");
}

TEST_F(FsaCommand, RoundtripAllChecksEveryContainerOfTheGameData) {
    writeFile(folder / "game/Zol/a.fsa", sampleContainer());
    // An upper-case extension has to be found too, while the text file beside it must not count as
    // unreadable.
    writeFile(folder / "game/Zol/B.FSA", spritefiles::container({{"r", bci(2, 1, 2, 1, {5, 1, 5, 1})}}));
    writeFile(folder / "game/Zol/notes.txt", std::string("not a container"));
    ASSERT_EQ(runTool({"znarc", "pack", folder / "game", folder / "g.znarc"}).status, 0);
    auto r = runTool({"fsa", "roundtrip", "--all", "--znarc", folder / "g.znarc"});
    EXPECT_EQ(r.status, 1) << r.err;
    // Files are named by their path inside the archive. The four frames are the sample's three and
    // the one in B.FSA, and the exact file gets no line of its own.
    EXPECT_EQ(r.out,
              "DIFFERS Zol/B.FSA: first difference at byte 68 (210 vs 212 bytes)\n"
              "2 file(s), 4 frame(s): 1 byte-exact, 1 differ, 0 unreadable; 0 frame(s) differ from the host "
              "decoder\n");
    r = runTool({"fsa", "roundtrip", "--all", "--znarc", folder / "none.znarc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 finds only a match at the very start, so this checks the
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(r.err.rfind("qb_assets: ", 0), 0u);
}

}  // namespace
