// qb_assets level, run as a user would: the needs lines, unpack, pack and validate with and without
// the game data, and what is left on disk when an action fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tool_harness.h"
#include "tools/assets/game_files.h"
#include "tools/assets/level_command.h"
#include "tools/assets/zlib_codec.h"

namespace {

namespace fs = std::filesystem;
using assets_test::Bytes;
using assets_test::readFile;
using assets_test::readText;
using assets_test::runTool;
using assets_test::ScratchFolder;
using assets_test::writeFile;

// The tool repeats these paths in its output, so they serve both as arguments and as part of the
// expected text.
const std::string goodLevel = "fixtures/levels/good.json";
const std::string findingsLevel = "fixtures/levels/findings.json";
// The same words appear in two places: within the error of a failed unpack, and in the note that
// validate prints before it goes on without the archive.
const std::string noArchive = "no game archive found; pass --znarc PATH or set QB_ZNARC";

std::string golden(const std::string& name) {
    return readText("golden/" + name);
}

// Copies the characters alone, with no terminating zero, so the compressed text is exactly what
// the test wrote.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failure the caller still gets whatever text was produced.
std::string inflatedText(const Bytes& packed) {
    Bytes text;
    EXPECT_TRUE(zlibInflate(packed, text));
    return std::string(text.begin(), text.end());
}

// gtest builds a new fixture object for each test, so no test sees files that another left in its
// folder.
class LevelCommand : public testing::Test {
protected:
    // The game data must come only from what a test names.
    void SetUp() override { unsetenv("QB_ZNARC"); }
    ScratchFolder folder;
};

// An unknown option is named only where it stands in the place of a required argument, as in
// "unpack in --bogus". Once IN and OUT are there, a stray word, a repeated flag or an option the
// action does not take gives the needs line alone. An option without its value stops with its own
// message and no usage text.
TEST_F(LevelCommand, NeedsLinesTestTheCountBeforeOptions) {
    const std::string usage = golden("level_usage.txt");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"unpack"}, "qb_assets: level unpack needs IN OUT\n" + usage + "\n"},
        {{"unpack", "in", "--bogus"},
         "qb_assets: unknown option --bogus\nqb_assets: level unpack needs IN OUT\n" + usage + "\n"},
        {{"unpack", "in", "out", "--bogus"}, "qb_assets: level unpack needs IN OUT\n" + usage + "\n"},
        {{"unpack", "in", "out", "--raw", "--raw"}, "qb_assets: level unpack needs IN OUT\n" + usage + "\n"},
        {{"pack", "in", "out", "--znarc", "game.znarc"},
         "qb_assets: level pack needs IN OUT\n" + usage + "\n"},
        {{"pack", "in", "--assets=dir"},
         "qb_assets: unknown option --assets=dir\nqb_assets: level pack needs IN OUT\n" + usage + "\n"},
        {{"validate"}, "qb_assets: level validate needs IN\n" + usage + "\n"},
        {{"validate", "in", "--no-scripts", "--no-scripts"},
         "qb_assets: level validate needs IN\n" + usage + "\n"},
        {{"validate", "in", "--znarc"}, "qb_assets: --znarc needs a value\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"level"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runTool(args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        // Usage errors go to the error stream only, so output that is piped elsewhere stays empty.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(LevelCommand, UnpackPrettyPrintsCompressedAndPlainLevels) {
    const std::string pretty = golden("level_good_pretty.json");
    // The compressed input is made from the same fixture, so both passes of the loop must end in
    // the same golden text.
    writeFile(folder / "good.json.z", zlibCompress(readFile(goodLevel), 9));
    // The second input is plain JSON, which unpack accepts as it is. Its pass writes over the
    // output of the first.
    for (const std::string& input : {folder / "good.json.z", goodLevel}) {
        auto r = runTool({"level", "unpack", input, folder / "out/pretty.json"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "wrote " + (folder / "out/pretty.json") + " (" + std::to_string(pretty.size()) +
                             " bytes)\n");
        EXPECT_EQ(readText(folder / "out/pretty.json"), pretty);
    }
}

TEST_F(LevelCommand, UnpackReadsTheGameDataAndRawKeepsTheStoredText) {
    // Broken on purpose. Counting from 0, the j of the bare word json is byte 8, which is the
    // position the parse error below must give.
    const std::string stored = "{\"not\": json";
    // The level exists only as an entry of this archive and not as a file on disk, so reading it
    // proves that the archive was searched.
    Bytes archive =
        assets_test::buildArchive({{"Trundel/levels/broken.json.z", zlibCompress(bytesOf(stored), 9)}});
    writeFile(folder / "game.znarc", archive);

    // With --raw the text is inflated and written without being parsed, so even invalid JSON comes
    // out unchanged.
    auto raw = runTool({"level", "unpack", "Trundel/levels/broken.json.z", folder / "raw.json", "--raw",
                        "--znarc", folder / "game.znarc"});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(readText(folder / "raw.json"), stored);

    // The same level without --raw has to parse. This call also puts the option first and joins
    // its value with =, so both spellings and positions are covered.
    auto parsed = runTool({"level", "unpack", "--znarc=" + (folder / "game.znarc"),
                           "Trundel/levels/broken.json.z", folder / "parsed.json"});
    EXPECT_EQ(parsed.status, 1);
    EXPECT_EQ(parsed.err, "qb_assets: Trundel/levels/broken.json.z: unexpected character at byte 8\n");
    // Parsing comes before writing, so a level that fails leaves no output file behind.
    EXPECT_FALSE(fs::exists(folder / "parsed.json"));
}

TEST_F(LevelCommand, UnpackFailuresWriteNothing) {
    Bytes damaged = zlibCompress(readFile(goodLevel), 9);
    // The first half keeps the zlib header but lacks the end of the stream, so the failure comes
    // during inflation.
    damaged.resize(damaged.size() / 2);
    writeFile(folder / "damaged.json.z", damaged);
    struct Case {
        std::string input;
        std::string err;
    };
    // The second path is neither on disk nor in an archive, and the message adds why no archive
    // could be searched.
    const Case cases[] = {
        {folder / "damaged.json.z", "qb_assets: " + (folder / "damaged.json.z") + ": corrupt zlib stream\n"},
        {"Trundel/levels/none.json.z",
         "qb_assets: cannot read Trundel/levels/none.json.z (" + noArchive + ")\n"},
    };
    for (const Case& c : cases) {
        auto r = runTool({"level", "unpack", c.input, folder / "out.json"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(folder / "out.json"));
    }
}

// A megabyte of spaces packs into a very small file, so the size on disk says nothing about the
// size in memory. The limit guards against that.
TEST_F(LevelCommand, InflationStopsAtItsLimit) {
    writeFile(folder / "bomb.json.z", zlibCompress(Bytes(1 << 20, ' '), 9));
    GameFiles files(GameFileOptions{});
    std::string text, error;
    // The limit of 65,536 bytes is far below the 1,048,576 the stream holds. Passing it gives the
    // same error as a damaged stream.
    EXPECT_FALSE(inflateLevel(files, folder / "bomb.json.z", text, error, 1 << 16));
    EXPECT_EQ(error, (folder / "bomb.json.z") + ": corrupt zlib stream");
    // The limit is inclusive: a text of exactly that size still succeeds. The spaces are not valid
    // JSON, so success here also shows that inflateLevel does not parse.
    EXPECT_TRUE(inflateLevel(files, folder / "bomb.json.z", text, error, 1 << 20));
    EXPECT_EQ(text.size(), 1u << 20);
}

TEST_F(LevelCommand, PackWritesLevelNineOfThePrettyOrCompactText) {
    const std::string pretty = golden("level_good_pretty.json");
    auto r = runTool({"level", "pack", goodLevel, folder / "good.json.z"});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes packed = readFile(folder / "good.json.z");
    // Has to stop the test when it fails, because the next two checks read the first two bytes.
    ASSERT_GE(packed.size(), 2u);
    // 0x78 0xDA is the zlib header for a 32K window and the strongest compression setting; a lower
    // level would change the second byte.
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0xDA);
    // By default the level is laid out again before packing, so the content matches the golden
    // pretty text and not the input file.
    EXPECT_EQ(inflatedText(packed), pretty);
    EXPECT_EQ(r.out, "wrote " + (folder / "good.json.z") + " (" + std::to_string(packed.size()) + " bytes, " +
                         std::to_string(pretty.size()) + " uncompressed)\n");

    auto compact = runTool({"level", "pack", "--compact", goodLevel, folder / "compact.json.z"});
    EXPECT_EQ(compact.status, 0) << compact.err;
    std::string expected = readText(goodLevel);
    expected.replace(expected.find("\\u00e9"), 6, "\xC3\xA9");
    EXPECT_EQ(inflatedText(readFile(folder / "compact.json.z")), expected);
}

TEST_F(LevelCommand, PackStopsAtErrorsButNotAtWarnings) {
    auto refused = runTool({"level", "pack", findingsLevel, folder / "f.json.z"});
    EXPECT_EQ(refused.status, 1);
    // The findings go to standard output and only the summary to the error stream. The golden file
    // is shared with the validate tests, so both actions must word their findings alike.
    EXPECT_EQ(refused.out, golden("level_findings_structure.txt"));
    EXPECT_EQ(refused.err, "qb_assets: 11 error(s); fix them or pass --no-validate\n");
    EXPECT_FALSE(fs::exists(folder / "f.json.z"));

    // --no-validate writes the same level in spite of its 11 errors.
    auto forced = runTool({"level", "pack", findingsLevel, folder / "f.json.z", "--no-validate"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(fs::exists(folder / "f.json.z"));

    // Two screens at (0, 0) give a warning and no error, which is the case where pack must still
    // write its file.
    writeFile(
        folder / "twice.json",
        R"({"bpm": 1, "screenData": [{"screenX": 0, "screenY": 0}, {"screenX": 0, "screenY": 0}], "entities": []})");
    auto warned = runTool({"level", "pack", folder / "twice.json", folder / "twice.json.z"});
    EXPECT_EQ(warned.status, 0) << warned.err;
    // Cuts the output at the "wrote" line, which holds a path and a packed size that this test
    // does not check.
    EXPECT_EQ(warned.out.substr(0, warned.out.find("wrote")), "warning: screen (0, 0) is listed twice\n");
    EXPECT_TRUE(fs::exists(folder / "twice.json.z"));
}

TEST_F(LevelCommand, PackReadsOnlyJsonTextFromDisk) {
    writeFile(folder / "game.znarc", assets_test::buildArchive({{"Trundel/levels/a.json", bytesOf("{}")}}));
    writeFile(folder / "packed.json.z", zlibCompress(readFile(goodLevel), 9));
    struct Case {
        std::string input;
        std::string err;
    };
    // Unpack can take both kinds of input, but pack takes neither. The archive path fails without
    // a hint about archives, and the compressed file fails at byte 0 because its first byte, 0x78,
    // is the letter x, which cannot start JSON.
    const Case cases[] = {
        {"Trundel/levels/a.json", "qb_assets: cannot read Trundel/levels/a.json\n"},
        {folder / "packed.json.z",
         "qb_assets: " + (folder / "packed.json.z") + ": unexpected character at byte 0\n"},
    };
    for (const Case& c : cases) {
        auto r = runTool({"level", "pack", c.input, folder / "out.json.z"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(folder / "out.json.z"));
    }
}

TEST_F(LevelCommand, ValidateWithoutGameDataChecksTheStructure) {
    auto r = runTool({"level", "validate", findingsLevel});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // The missing archive is a note and not an error. The exit status of 1 comes from the 11
    // errors in the level itself.
    EXPECT_EQ(r.out, "note: " + noArchive + "; archive checks skipped\n" +
                         golden("level_findings_structure.txt") + findingsLevel +
                         ": 8 entities, 11 error(s), 6 warning(s)\n");

    // An object in place of the entities array is one error and counts as 0 entities; the run
    // still reaches its summary line.
    writeFile(folder / "flat.json", R"({"bpm": 1, "screenData": [], "entities": {}})");
    auto flat = runTool({"level", "validate", folder / "flat.json"});
    EXPECT_EQ(flat.status, 1);
    EXPECT_EQ(flat.out, "note: " + noArchive + "; archive checks skipped\nerror: entities is not an array\n" +
                            (folder / "flat.json") + ": 0 entities, 1 error(s), 0 warning(s)\n");
}

TEST_F(LevelCommand, ValidateWithGameDataChecksSchemesAndScripts) {
    const std::string structure = golden("level_findings_structure.txt");
    const std::string game = golden("level_findings_game.txt");
    // Splits the golden file so that cases can leave parts out: its first line is the colour
    // finding, the second goes away with the overlay, and the rest is kept as missingLine.
    std::string colourLine = game.substr(0, game.find('\n') + 1);
    // The length is the index just past the second line feed minus the start of the second line,
    // so the line keeps its own feed.
    std::string customLine =
        game.substr(colourLine.size(), game.find('\n', colourLine.size()) + 1 - colourLine.size());
    std::string missingLine = game.substr(colourLine.size() + customLine.size());
    struct Case {
        std::vector<std::string> options;
        std::string findings;
        std::string counts;
    };
    // The structure alone gives 11 errors and 6 warnings. The colour line adds one error, and the
    // two script parts add one warning each: 11 + 1 and 6 + 2 make 12 and 8. The overlay removes
    // one of those warnings, and --no-scripts removes both but keeps the colour error.
    const Case cases[] = {
        {{"--znarc", QB_ASSETS_GAME_ARCHIVE}, structure + game, "12 error(s), 8 warning(s)"},
        {{"--znarc", QB_ASSETS_GAME_ARCHIVE, "--assets", "fixtures/overlay"},
         structure + colourLine + missingLine,
         "12 error(s), 7 warning(s)"},
        {{"--znarc", QB_ASSETS_GAME_ARCHIVE, "--no-scripts"},
         structure + colourLine,
         "12 error(s), 6 warning(s)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"level", "validate", findingsLevel};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto r = runTool(args);
        EXPECT_EQ(r.status, 1) << c.counts;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.findings + findingsLevel + ": 8 entities, " + c.counts + "\n");
    }
    // With an archive given, the note about skipped checks is gone, so the summary is the whole
    // output.
    auto good = runTool({"level", "validate", goodLevel, "--znarc", QB_ASSETS_GAME_ARCHIVE});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, goodLevel + ": 2 entities, 0 error(s), 0 warning(s)\n");
}

TEST_F(LevelCommand, AnUnreadableColoursFileIsOneWarning) {
    // The line has a name and only two numbers where three are expected, so the file cannot be
    // read.
    writeFile(folder / "assets/Trundel/colours.dat", "s3_bg 1 1\n");
    writeFile(folder / "level.json", R"({"bpm": 1, "entities": [], "screenData": [
        {"screenX": 0, "screenY": 0, "colourSchemeID": 3}, {"screenX": 1, "screenY": 0, "colourSchemeID": 4}]})");
    // Two screens name two different schemes, yet the unreadable file is reported once and not per
    // screen. Warnings alone leave the status at 0. The --assets folder is enough to turn the game
    // data checks on, as no note about skipped checks appears.
    auto r = runTool({"level", "validate", folder / "level.json", "--assets", folder / "assets"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "warning: colour schemes not checked: colours.dat line 1: expected <name> <r> <g> <b>\n" +
                  (folder / "level.json") + ": 0 entities, 0 error(s), 1 warning(s)\n");
}

}  // namespace
