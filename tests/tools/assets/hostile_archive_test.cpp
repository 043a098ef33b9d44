// Crafted inputs for both extractors and the tool's reader: entries that share one high-ratio block
// are refused before anything is written, and a folder or a pipe given as the archive says so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/archive.h"
#include "support/test_files.h"
#include "data/vfs.h"
#include "support/znarc_writer.h"
#include "tool_harness.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kInflated = std::size_t(8) << 20;
constexpr int kEntries = 40;

// Every entry declares one byte and has a block of its own in the table, yet all of them start at
// the same offset: one small zlib block that the game's reader inflates whole for each.
std::string sharedBlockArchive() {
    std::string manifest;
    for (int i = 0; i < kEntries; ++i) manifest += (i ? "\n" : "") + ("e" + std::to_string(i));
    znarc_test::Image image;
    znarc_test::addEntry(image, "", manifest);
    const std::string block = znarc_test::zlibCompress(std::string(kInflated, ' '));
    const znarc_test::Entry first =
        znarc_test::addBlocks(image, "e0", 1, {{std::uint16_t(block.size()), block}});
    for (int i = 1; i < kEntries; ++i) {
        znarc_test::Entry e = first;
        e.digest = znarc_test::md5("e" + std::to_string(i));
        e.firstBlock = std::uint32_t(image.blockLengths.size());
        image.blockLengths.push_back(std::uint16_t(block.size()));
        image.entries.push_back(e);
    }
    return znarc_test::serialize(image);
}

class HostileArchive : public testing::Test {
protected:
    assets_test::ScratchFolder folder;
};

TEST_F(HostileArchive, EntriesSharingAHighRatioBlockAreRefusedByBothExtractors) {
    const std::string path = folder / "shared.znarc";
    testfiles::writeBytes(path, sharedBlockArchive());
    ASSERT_LT(fs::file_size(path), 64u * 1024);
    const std::string refusal = path + ": entries 1 and 2 overlap in the file; nothing extracted\n";

    auto tool = assets_test::runTool({"znarc", "extract", path, folder / "tool"});
    EXPECT_EQ(tool.status, 1);
    EXPECT_EQ(tool.err, "qb_assets: " + refusal);
    EXPECT_EQ(tool.out, "");
    EXPECT_FALSE(fs::exists(folder / "tool"));
#ifdef QB_EXTRACT_PROGRAM
    auto game = assets_test::runProgram(QB_EXTRACT_PROGRAM, {path, folder / "game"});
    EXPECT_EQ(game.status, 1);
    EXPECT_EQ(game.err, refusal);
    EXPECT_FALSE(fs::exists(folder / "game"));
#endif

    // Listing writes nothing, and the game's own reader still serves such an entry.
    auto list = assets_test::runTool({"znarc", "list", path});
    EXPECT_EQ(list.status, 0) << list.err;
    Vfs vfs;
    std::string error;
    ASSERT_TRUE(vfs.mountArchive(path, error));
    VfsReadResult entry = vfs.read("e7");
    ASSERT_TRUE(entry.ok);
    EXPECT_EQ(entry.bytes.size(), kInflated);
}

TEST_F(HostileArchive, AFolderOrAPipeGivenAsTheArchiveIsNamedForWhatItIs) {
    fs::create_directories(folder / "dir.znarc");
    ASSERT_EQ(::mkfifo((folder / "pipe.znarc").c_str(), 0600), 0);
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {folder / "dir.znarc", "is a folder"},
        {folder / "pipe.znarc", "is not a regular file"},
    };
    for (const Case& c : cases) {
        const std::string expected = "qb_assets: cannot open " + c.path + ": " + c.reason + "\n";
        auto list = assets_test::runTool({"znarc", "list", c.path});
        EXPECT_EQ(list.status, 1);
        EXPECT_EQ(list.err, expected);
        auto extract = assets_test::runTool({"znarc", "extract", c.path, folder / "out"});
        EXPECT_EQ(extract.status, 1);
        EXPECT_EQ(extract.err, expected);
    }
    EXPECT_FALSE(fs::exists(folder / "out"));
}

}  // namespace
