// The built qb_assets program, run as a user would: texts, exit statuses and files on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "tool_harness.h"
#include "tools/assets/zlib_codec.h"

namespace {

namespace fs = std::filesystem;
using assets_test::readText;
using assets_test::runTool;
using assets_test::ScratchFolder;
using assets_test::writeFile;

// The path is relative, so the tests must run from the folder that holds golden/. A missing file
// reads as an empty text rather than an error.
std::string golden(const std::string& name) {
    return readText("golden/" + name);
}

TEST(ToolEntry, UsageAndCommandWords) {
    const std::string usage = golden("usage.txt");
    // Without this check a missing golden file would leave the cases comparing against an empty
    // usage text.
    ASSERT_FALSE(usage.empty());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // Asked-for help goes to standard output with status 0, and words after it are ignored. With
    // no arguments the same text goes to standard error with status 1. Command words must match
    // whole and in case, so "HELP" and "-hx" are unknown.
    const Case cases[] = {
        {{}, 1, "", usage},
        {{"help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--help", "znarc"}, 0, usage, ""},
        {{"HELP"}, 1, "", "qb_assets: unknown command 'HELP'\n\n" + usage},
        {{"-hx"}, 1, "", "qb_assets: unknown command '-hx'\n\n" + usage},
        {{"Znarc", "list"}, 1, "", "qb_assets: unknown command 'Znarc'\n\n" + usage},
    };
    for (const Case& c : cases) {
        auto r = runTool(c.args);
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
}

TEST(ToolEntry, EveryCommandShowsItsUsageAndNamesUnknownActions) {
    const char* commands[] = {"fsa", "palette", "audio", "level", "znarc", "instrument"};
    for (const char* command : commands) {
        const std::string usage = golden(std::string(command) + "_usage.txt");
        ASSERT_FALSE(usage.empty()) << command;
        // A command without an action prints its usage alone, with no error line before it.
        auto bare = runTool({command});
        EXPECT_EQ(bare.status, 1) << command;
        EXPECT_EQ(bare.out, "") << command;
        EXPECT_EQ(bare.err, usage) << command;

        // The usage text is part of the error message here, and printing the message adds one more
        // newline, hence the extra "\n" expected after it.
        auto unknown = runTool({command, "squash", "x"});
        EXPECT_EQ(unknown.status, 1) << command;
        EXPECT_EQ(unknown.err,
                  "qb_assets: unknown " + std::string(command) + " action 'squash'\n" + usage + "\n")
            << command;
    }
}

TEST(ZnarcList, ListsNamesInTableOrderAndTheLongForm) {
    auto plain = runTool({"znarc", "list", QB_ASSETS_SMALL_ARCHIVE});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, golden("small_list.txt"));
    // The flag stands before the archive, so it must be taken out before the remaining arguments
    // are counted.
    auto detailed = runTool({"znarc", "list", "--long", QB_ASSETS_SMALL_ARCHIVE});
    EXPECT_EQ(detailed.status, 0) << detailed.err;
    EXPECT_EQ(detailed.out, golden("small_list_long.txt"));
}

TEST(ZnarcCommandLine, CountIsTestedBeforeOptions) {
    const std::string usage = golden("znarc_usage.txt");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The count includes unknown options. "list --bogus" has the one argument it needs, so it gets
    // as far as the option check and prints both lines; "list a.znarc --bogus" has two and gets
    // only the usage. "pack --store --store in" loses one --store as the flag, and the other makes
    // up the count of two and is then reported.
    const Case cases[] = {
        {{"list"}, "qb_assets: znarc list needs ARCHIVE\n" + usage + "\n"},
        {{"list", "--bogus"},
         "qb_assets: unknown option --bogus\nqb_assets: znarc list needs ARCHIVE\n" + usage + "\n"},
        {{"list", "a.znarc", "--bogus"}, "qb_assets: znarc list needs ARCHIVE\n" + usage + "\n"},
        {{"extract", "a.znarc"}, "qb_assets: znarc extract needs ARCHIVE OUTDIR\n" + usage + "\n"},
        {{"extract", "a", "-x"},
         "qb_assets: unknown option -x\nqb_assets: znarc extract needs ARCHIVE OUTDIR\n" + usage + "\n"},
        {{"pack", "in", "out", "extra"}, "qb_assets: znarc pack needs INDIR OUT\n" + usage + "\n"},
        {{"pack", "--store", "--store", "in"},
         "qb_assets: unknown option --store\nqb_assets: znarc pack needs INDIR OUT\n" + usage + "\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"znarc"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runTool(args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    ScratchFolder folder;
    // With the right count the command goes on to open the file, and that error comes without the
    // usage text.
    auto missing = runTool({"znarc", "list", folder / "none.znarc"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "qb_assets: cannot open " + (folder / "none.znarc") + "\n");
}

// googletest builds a new fixture object for every test, so each starts with its own scratch
// folder and fixed names such as a.znarc do not clash between tests.
class ZnarcFiles : public testing::Test {
protected:
    // Writes an archive straight from a list of names and returns its path. The names need not
    // exist on disk, so a test can use ones that pack would not produce, such as "../up". Using
    // the same file name twice overwrites the first archive.
    std::string archive(const std::vector<assets_test::ArchiveFile>& files,
                        const std::string& name = "a.znarc") {
        std::string path = folder / name;
        writeFile(path, assets_test::buildArchive(files));
        return path;
    }
    ScratchFolder folder;
};

TEST_F(ZnarcFiles, ExtractWritesStoredBytesAndMatchesThePrefixInAnyCase) {
    // The entry's content is itself a zlib stream; extract has to write it out still compressed.
    assets_test::Bytes level = zlibCompress(assets_test::Bytes(40, 'L'), 9);
    // The prefix is compared as plain text, not as a folder: "DATA" matches Data/x.json.z,
    // data/y.txt and also database.txt, which makes three of the four.
    std::string path =
        archive({{"Data/x.json.z", level}, {"data/y.txt", {'y'}}, {"database.txt", {'d'}}, {"other", {'o'}}});
    auto r = runTool({"znarc", "extract", path, folder / "out", "--prefix", "DATA"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "extracted 3 file(s) to " + (folder / "out") + "\n");
    EXPECT_EQ(assets_test::readFile(folder / "out/Data/x.json.z"), level);
    EXPECT_EQ(readText(folder / "out/data/y.txt"), "y");
    EXPECT_TRUE(fs::exists(folder / "out/database.txt"));
    EXPECT_FALSE(fs::exists(folder / "out/other"));
}

TEST_F(ZnarcFiles, CarriageReturnsInTheManifestStayInTheNames) {
    std::string path = folder / "cr.znarc";
    // Names are split at "\n" alone, so the first becomes "a.txt\r". The entry's digest was made
    // from "a.txt", yet extraction must still succeed and use the manifest's name.
    writeFile(path, assets_test::buildArchive({{"a.txt", {'a'}}, {"b.txt", {'b'}}}, true, "a.txt\r\nb.txt"));
    EXPECT_EQ(runTool({"znarc", "list", path}).out, "a.txt\r\nb.txt\n");
    auto r = runTool({"znarc", "extract", path, folder / "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(folder / "out/a.txt\r"), "a");
    EXPECT_FALSE(fs::exists(folder / "out/a.txt"));
}

TEST_F(ZnarcFiles, ExtractSkipsUnsafeNamesWithAWarning) {
    // Five names are refused: those with a ".." step, a backslash, a colon or a leading '/'.
    // "ok/..x" is accepted because "..x" is an ordinary name that merely starts with two dots.
    std::string path = archive({{"../up", {'1'}},
                                {"a/../../b", {'2'}},
                                {"dir\\win", {'3'}},
                                {"c:drive", {'4'}},
                                {"/abs", {'5'}},
                                {"ok/..x", {'6'}}});
    // The output folder lies one level down, so "../up" would land at out/up, inside the scratch
    // folder where the test can look for it.
    auto r = runTool({"znarc", "extract", path, folder / "out/inner"});
    // A skipped name is a warning: the run ends with status 0, and the count covers just the file
    // written.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "skipping unsafe path ../up\nskipping unsafe path a/../../b\nskipping unsafe path dir\\win\n"
              "skipping unsafe path c:drive\nskipping unsafe path /abs\n");
    EXPECT_EQ(r.out, "extracted 1 file(s) to " + (folder / "out/inner") + "\n");
    EXPECT_EQ(readText(folder / "out/inner/ok/..x"), "6");
    EXPECT_FALSE(fs::exists(folder / "out/up"));
    EXPECT_FALSE(fs::exists(folder / "b"));
}

TEST_F(ZnarcFiles, ExtractNeverWritesThroughALinkInsideTheOutputFolder) {
    fs::create_directories(folder / "outside");
    fs::create_directories(folder / "out");
    // out/A leads out of the output folder, so writing A/c.txt by its plain path would put the
    // file in "outside".
    fs::create_directory_symlink(folder / "outside", folder / "out/A");
    std::string path = archive({{"A/c.txt", {'c'}}});
    auto r = runTool({"znarc", "extract", path, folder / "out"});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 tests for a prefix. The text after the last colon is left open, and
    // r.err is printed if the check fails.
    EXPECT_EQ(r.err.rfind("qb_assets: A/c.txt: cannot create " + (folder / "out/A") + ": ", 0), 0u) << r.err;
    EXPECT_TRUE(fs::is_empty(folder / "outside"));
}

TEST_F(ZnarcFiles, ExtractStopsAtATruncatedEntryAndKeepsEarlierFiles) {
    // Random bytes hardly compress, so the second block stays near 3000 bytes and cutting 100 from
    // the end of the archive damages that block alone. It is reported as entry 2 because the
    // manifest is entry 0.
    std::string path = archive({{"first", {'f'}}, {"second", assets_test::randomBytes(3000, 1)}});
    fs::resize_file(path, fs::file_size(path) - 100);
    auto r = runTool({"znarc", "extract", path, folder / "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qb_assets: second: entry 2: truncated\n");
    // The summary line belongs to a complete run, so nothing is printed even though "first" was
    // written and stays.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readText(folder / "out/first"), "f");
    EXPECT_FALSE(fs::exists(folder / "out/second"));
}

TEST_F(ZnarcFiles, PackIsReproducibleAndReadsBack) {
    // The files are created out of order, so the sorted list expected below has to come from pack
    // itself.
    writeFile(folder / "in/b.txt", "b");
    writeFile(folder / "in/a.txt", "a");
    writeFile(folder / "in/a/b", "inner");
    writeFile(folder / "in/Z.txt", "capital");
    // Differs from Z.txt in case alone, so this test needs a file system that tells the two apart.
    writeFile(folder / "in/z.TXT", "small");
    writeFile(folder / "in/empty", "");
    writeFile(folder / "in/big.bin", assets_test::randomBytes(200000, 11));
    // Folders without files leave no trace in the archive: the count stays at 7 and the list does
    // not name them.
    fs::create_directories(folder / "in/nothing/here");
    auto first = runTool({"znarc", "pack", folder / "in", folder / "one.znarc"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "packed 7 file(s) into " + (folder / "one.znarc") + " (" +
                             std::to_string(fs::file_size(folder / "one.znarc")) + " bytes)\n");
    // The folder spelt with a trailing '/' names the same files.
    auto second = runTool({"znarc", "pack", folder / "in/", folder / "two.znarc"});
    ASSERT_EQ(second.status, 0) << second.err;
    // Equal bytes show that the archive depends on the files' names and contents and not on how
    // the folder was spelt.
    EXPECT_EQ(assets_test::readFile(folder / "one.znarc"), assets_test::readFile(folder / "two.znarc"));

    auto list = runTool({"znarc", "list", folder / "one.znarc"});
    // Names sort by byte value over the whole path: 'Z' (0x5A) comes before 'a' (0x61), and a.txt
    // before a/b because '.' (0x2E) is below '/' (0x2F).
    EXPECT_EQ(list.out, "Z.txt\na.txt\na/b\nb.txt\nbig.bin\nempty\nz.TXT\n");
    auto extract = runTool({"znarc", "extract", folder / "one.znarc", folder / "back"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    for (const char* name : {"Z.txt", "a.txt", "a/b", "b.txt", "big.bin", "empty", "z.TXT"}) {
        EXPECT_EQ(assets_test::readFile(folder / (std::string("back/") + name)),
                  assets_test::readFile(folder / (std::string("in/") + name)))
            << name;
    }
}

TEST_F(ZnarcFiles, PackedArchiveExtractsThroughTheGameReader) {
    // Compressed before packing, so the two extractors can be told apart: one gives back 30
    // letters, the other this stream.
    assets_test::Bytes level = zlibCompress(assets_test::Bytes(30, 'v'), 9);
    writeFile(folder / "in/Trundel/levels/v.json.z", level);
    writeFile(folder / "in/big.bin", assets_test::randomBytes(150000, 12));
    writeFile(folder / "in/readme", "text");
    ASSERT_EQ(runTool({"znarc", "pack", folder / "in", folder / "p.znarc"}).status, 0);
    // Reads the archive with a separate program, so a mistake shared by the tool's own writer and
    // reader would still show.
    auto r = assets_test::runProgram(QB_EXTRACT_PROGRAM, {folder / "p.znarc", folder / "game"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(assets_test::readFile(folder / "game/big.bin"), assets_test::readFile(folder / "in/big.bin"));
    EXPECT_EQ(readText(folder / "game/readme"), "text");
    // The game inflates a raw block that carries a zlib header; the tool keeps it as stored.
    EXPECT_EQ(readText(folder / "game/Trundel/levels/v.json.z"), std::string(30, 'v'));
    ASSERT_EQ(runTool({"znarc", "extract", folder / "p.znarc", folder / "tool"}).status, 0);
    EXPECT_EQ(assets_test::readFile(folder / "tool/Trundel/levels/v.json.z"), level);
}

TEST_F(ZnarcFiles, PackTakesLinkedFilesButDoesNotEnterLinkedFolders) {
    writeFile(folder / "elsewhere/inner.txt", "inner");
    writeFile(folder / "in/real.txt", "real");
    // A linked file is packed with the content of its target, under the link's own name.
    fs::create_symlink(folder / "elsewhere/inner.txt", folder / "in/linked.txt");
    // If pack entered this link, the list would also hold folder/inner.txt, and a link back to a
    // parent folder could keep it walking in circles.
    fs::create_directory_symlink(folder / "elsewhere", folder / "in/folder");
    auto r = runTool({"znarc", "pack", folder / "in", folder / "l.znarc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(runTool({"znarc", "list", folder / "l.znarc"}).out, "linked.txt\nreal.txt\n");
}

TEST_F(ZnarcFiles, PackRefusesWhatItCannotPack) {
    // Holds a folder but no file, which pack treats as an error rather than writing an empty
    // archive.
    fs::create_directories(folder / "hollow/sub");
    writeFile(folder / "plain", "x");
    writeFile(folder / "in/f", "f");
    // The output path names a folder that is not empty, so no file can be created or moved into
    // its place.
    fs::create_directories(folder / "taken/dir");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"znarc", "pack", folder / "hollow", folder / "o.znarc"},
         "qb_assets: " + (folder / "hollow") + " contains no files\n"},
        {{"znarc", "pack", folder / "plain", folder / "o.znarc"},
         "qb_assets: " + (folder / "plain") + " is not a directory\n"},
        {{"znarc", "pack", folder / "in", folder / "taken"},
         "qb_assets: cannot write " + (folder / "taken") + "\n"},
    };
    for (const Case& c : cases) {
        auto r = runTool(c.args);
        EXPECT_EQ(r.status, 1) << c.args[2];
        EXPECT_EQ(r.err, c.err);
    }
    // The first two cases were given this path, and a refused pack must not leave a file there.
    EXPECT_FALSE(fs::exists(folder / "o.znarc"));
}

TEST_F(ZnarcFiles, StoreKeepsFileBlocksRaw) {
    // 5000 equal letters shrink to a few bytes, so the limits below separate the two modes
    // clearly: under 1000 bytes compressed, over 5000 stored.
    writeFile(folder / "in/text.txt", std::string(5000, 't'));
    ASSERT_EQ(runTool({"znarc", "pack", folder / "in", folder / "c.znarc"}).status, 0);
    ASSERT_EQ(runTool({"znarc", "pack", "--store", folder / "in", folder / "s.znarc"}).status, 0);
    EXPECT_LT(fs::file_size(folder / "c.znarc"), 1000u);
    EXPECT_GT(fs::file_size(folder / "s.znarc"), 5000u);
    // Extract is given no matching flag; it has to recognise raw blocks from the archive itself.
    auto extract = runTool({"znarc", "extract", folder / "s.znarc", folder / "back"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(readText(folder / "back/text.txt"), std::string(5000, 't'));
}

}  // namespace
