/*
 * Runs the extractor as a separate program and checks its exit status, its output and the files it
 * leaves behind. The tests put an archive into a temporary work folder, start the program there
 * with relative paths, and compare stderr as one whole string, which fixes the order of the
 * messages and the closing summary as well as their text. Skipped names leave the status at 0,
 * while a failed mount, read or write turns it to 1.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

namespace fs = std::filesystem;
using znarc_test::File;

using RunResult = testsupport::ProgramRun;

RunResult extract(const std::vector<std::string>& args, const std::string& workDir) {
    return testsupport::runProgram(ZNARC_EXTRACT_PATH, args, workDir);
}

class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        work = dir / "work";
        fs::create_directories(work);
        // Absolute on purpose: the program is given "out", but its messages show the full path.
        out = work + "/out";
    }
    std::string archive(const std::string& bytes) {
        std::string path = work + "/test.znarc";
        testfiles::writeBytes(path, bytes);
        return path;
    }
    // Builds the last stderr line. The tail carries the counts of skipped and failed entries and
    // stays empty when there are none, so a clean run must not print zero counts.
    std::string summary(std::size_t n, const std::string& tail = "") const {
        return "extracted " + std::to_string(n) + " file(s) to " + out + tail + "\n";
    }

    testfiles::TempDir dir;
    std::string work, out;
};

TEST_F(ExtractTest, UsageAndItsStatus) {
    const std::string usage = std::string("usage: ") + ZNARC_EXTRACT_PATH +
                              " <archive.znarc> <output_dir>\n  Extracts all files from a ZNARC archive, "
                              "preserving paths.\n";
    // No arguments at all counts as asking for help and exits with 0; a wrong number of them exits
    // with 1. The text is the same and goes to stderr in both cases.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{}, 0},
        {{"only.znarc"}, 1},
        {{"a.znarc", "out", "extra"}, 1},
    };
    for (const auto& [args, status] : cases) {
        RunResult run = extract(args, work);
        EXPECT_EQ(run.status, status) << args.size();
        EXPECT_EQ(run.err, usage);
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(ExtractTest, ExtractsEveryFileAsTheGameReadsIt) {
    const std::string level = "{\"entities\":[1,2,3]}";
    const std::string big(200000, 'q');
    archive(znarc_test::pack({{"scripts/main.gm", "print(1);"},
                              {"levels/one.json.z", znarc_test::zlibCompress(level)},
                              {"empty.txt", ""},
                              {"big/data.bin", big}},
                             true));
    fs::create_directories(work + "/out/scripts");
    // The old file is longer than the nine bytes that replace it, so a write that did not cut it
    // off would leave a visible tail.
    testfiles::writeBytes(work + "/out/scripts/main.gm",
                          "old content to be replaced, longer than the new one");
    RunResult run = extract({"test.znarc", "out"}, work);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, summary(4));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(testfiles::readBytes(out + "/scripts/main.gm"), "print(1);");
    EXPECT_EQ(testfiles::readBytes(out + "/levels/one.json.z"), level)
        << "a raw block with a zlib header comes out inflated";
    EXPECT_TRUE(fs::is_regular_file(out + "/empty.txt"));
    EXPECT_EQ(fs::file_size(out + "/empty.txt"), 0u);
    EXPECT_EQ(testfiles::readBytes(out + "/big/data.bin"), big);
}

TEST_F(ExtractTest, CreatesAMissingOutputFolder) {
    archive(znarc_test::pack({{"a.txt", "a"}}));
    // summary() reads out, so it has to be moved before the expected text is built. Both new and
    // deeper are missing, which makes the program create more than one level.
    out = work + "/new/deeper";
    RunResult run = extract({"test.znarc", "new/deeper"}, work);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, summary(1));
    EXPECT_EQ(testfiles::readBytes(out + "/a.txt"), "a");
}

TEST_F(ExtractTest, StartUpFailures) {
    RunResult missing = extract({"absent.znarc", "out"}, work);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "failed to mount ZNARC: absent.znarc\n");

    archive(znarc_test::pack({{"a.txt", "a"}}));
    // A regular file in the place of a parent folder makes creation fail with the system's "Not a
    // directory" text, which the message passes on.
    testfiles::writeBytes(work + "/blocker", "a file where the folder should go");
    RunResult blocked = extract({"test.znarc", "blocker/out"}, work);
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "failed to create output directory " + work + "/blocker/out: Not a directory\n");
}

TEST_F(ExtractTest, UnsafeNamesAreSkippedOnce) {
    // The manifest is written by hand: the release writer would never store such names.
    const std::vector<std::string> names = {"/",
                                            "ok.txt",
                                            "a/../escape.txt",
                                            "./dot.txt",
                                            "c:/drive.txt",
                                            "trailing/",
                                            std::string("nul\0.txt", 8),
                                            "tab\there.txt",
                                            "/rooted/fine.txt"};
    // Names are joined by newlines, and contents must stay in the same order because each one
    // belongs to the name at its position. The separator depends on the manifest being non-empty,
    // so the first name may not be an empty string.
    std::string manifest;
    std::vector<std::string> contents;
    for (const std::string& n : names) {
        manifest += (manifest.empty() ? "" : "\n") + n;
        // The full name goes into the content, so a file on disk shows which entry it came from.
        contents.push_back("content of " + n);
    }
    archive(znarc_test::packWithManifest(manifest, contents));
    RunResult run = extract({"test.znarc", "out"}, work);
    EXPECT_EQ(run.status, 0);
    // Nine names give seven skips and two files. A leading slash is dropped rather than refused:
    // "/rooted/fine.txt" lands in rooted/fine.txt, while "/" has nothing left and is printed as an
    // empty name.
    const std::string expected =
        "skip unsafe path: \n"
        "skip unsafe path: a/../escape.txt\n"
        "skip unsafe path: ./dot.txt\n"
        "skip unsafe path: c:/drive.txt\n"
        "skip unsafe path: trailing/\n"
        "skip unsafe path: nul\n"  // printed up to the NUL
        "skip unsafe path: tab\there.txt\n" +
        summary(2, " (7 skipped)");
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(testfiles::readBytes(out + "/ok.txt"), "content of ok.txt");
    EXPECT_EQ(testfiles::readBytes(out + "/rooted/fine.txt"), "content of /rooted/fine.txt");
    // The name could resolve to either place, depending on where the dots are applied, so both are
    // checked.
    EXPECT_FALSE(testfiles::exists(work + "/escape.txt"));
    EXPECT_FALSE(testfiles::exists(out + "/escape.txt"));
}

TEST_F(ExtractTest, CaseTwinsAreWrittenOnceAndTheShadowedOneIsNamed) {
    // The first two names differ only in case. The later entry supplies the content, "second", but
    // the file keeps the spelling of the earlier one, so three entries give two files.
    archive(znarc_test::packWithManifest("Data/X.PNG\ndata/x.png\nother.txt", {"first", "second", "other"}));
    RunResult run = extract({"test.znarc", "out"}, work);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "shadowed entry: Data/X.PNG (entry 1) is hidden by data/x.png (entry 2), written as " +
                           out + "/Data/X.PNG\n" + summary(2));
    EXPECT_EQ(testfiles::readBytes(out + "/Data/X.PNG"), "second");
    // This holds only on a case-sensitive file system; elsewhere "data" would find the folder
    // "Data".
    EXPECT_FALSE(testfiles::exists(out + "/data"));
}

TEST_F(ExtractTest, LinksInsideTheOutputFolderAreNotFollowed) {
    const std::string elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    testfiles::writeBytes(elsewhere + "/victim.txt", "precious");
    fs::create_directories(out);
    // The two links are treated differently. A link standing for a folder on the way makes the
    // entry fail, whereas a link at the file's own name is replaced by a regular file and its
    // target stays as it was.
    fs::create_directory_symlink(elsewhere, out + "/sub");
    fs::create_symlink(elsewhere + "/victim.txt", out + "/top.txt");
    archive(znarc_test::pack({{"sub/victim.txt", "overwritten"}, {"top.txt", "replaced"}}));
    RunResult run = extract({"test.znarc", "out"}, work);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mkdir failed for " + out + "/sub/victim.txt: refusing to follow the link sub\n" +
                           summary(1, " (1 failed)"));
    EXPECT_EQ(testfiles::readBytes(elsewhere + "/victim.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(out + "/top.txt"));
    EXPECT_EQ(testfiles::readBytes(out + "/top.txt"), "replaced");
}

TEST_F(ExtractTest, FailuresAreCountedAndTheRunGoesOn) {
    znarc_test::Image image;
    // The entry with the empty name holds the manifest, which lists the names of the entries added
    // after it.
    znarc_test::addEntry(image, "", "./skip\nbroken.bin\nc:skip\ngood.txt\ntaken.txt");
    znarc_test::addBlocks(image, "./skip", 1, {{1, "s"}});
    znarc_test::addBlocks(image, "broken.bin", 10, {{3, "abc"}});  // blocks short of the size
    znarc_test::addBlocks(image, "c:skip", 1, {{1, "s"}});
    znarc_test::addEntry(image, "good.txt", "good");
    znarc_test::addEntry(image, "taken.txt", "taken");
    archive(znarc_test::serialize(image));
    // A folder that is not empty already holds the name taken.txt, so the file cannot be put
    // there. Of five names, two are skipped, two fail and one is extracted, and good.txt shows
    // that an earlier failure does not end the run.
    fs::create_directories(out + "/taken.txt/occupied");
    RunResult run = extract({"test.znarc", "out"}, work);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "skip unsafe path: ./skip\n"
              "read failed: broken.bin\n"
              "skip unsafe path: c:skip\n"
              "write failed: " +
                  out + "/taken.txt\n" + summary(1, " (2 skipped) (2 failed)"));
    EXPECT_EQ(testfiles::readBytes(out + "/good.txt"), "good");
}

TEST_F(ExtractTest, CraftedArchiveFailsToMountCleanly) {
    znarc_test::Image image = znarc_test::packImage({{"a.txt", "a"}});
    // A one-byte file now claims 1099511627775 bytes. Such a size is refused for the archive as a
    // whole at mount, unlike the ten claimed bytes of broken.bin above, which fail only when that
    // entry is read.
    image.entries[0].size = (std::uint64_t(1) << 40) - 1;
    archive(znarc_test::serialize(image));
    RunResult run = extract({"test.znarc", "out"}, work);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "failed to mount ZNARC: test.znarc\n");
}

}  // namespace
