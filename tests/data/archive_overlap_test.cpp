// Entries whose stored bytes share part of the file are found; an archive as the packer writes it,
// empty entries and entries that merely repeat a block length are not.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/archive_overlap.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

struct OverlapCase {
    const char* name;
    std::vector<ArchiveTocEntry> toc;  // first block, size, offset
    std::vector<std::uint16_t> blockLengths;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> overlap;
};

TEST(ArchiveOverlap, FindsEntriesThatShareStoredBytes) {
    // Block size 100 throughout; a block length of 0 stands for a full block.
    const OverlapCase cases[] = {
        {"BackToBack", {{0, 10, 32}, {1, 250, 42}, {4, 5, 292}}, {10, 0, 0, 50, 5}, std::nullopt},
        {"SameOffset",
         {{0, 10, 32}, {1, 1, 42}, {2, 1, 42}},
         {10, 20, 20},
         std::pair<std::uint64_t, std::uint64_t>{1, 2}},
        {"StartsInsideTheEntryBefore",
         {{0, 10, 32}, {1, 200, 42}, {3, 1, 100}},
         {10, 0, 0, 20},
         std::pair<std::uint64_t, std::uint64_t>{1, 2}},
        {"EntryInsideTheManifest",
         {{0, 10, 32}, {1, 1, 35}},
         {10, 5},
         std::pair<std::uint64_t, std::uint64_t>{0, 1}},
        {"EmptyEntriesShareAnOffset",
         {{0, 10, 32}, {1, 0, 42}, {1, 0, 42}, {1, 3, 42}},
         {10, 3},
         std::nullopt},
        {"SameBlockIndexElsewhereInTheFile", {{0, 10, 32}, {1, 1, 42}, {1, 1, 100}}, {10, 8}, std::nullopt},
        // The asset tool reads as many blocks as the size needs, whatever the next entry's first block.
        {"SizeReachesIntoTheNextEntry",
         {{0, 10, 32}, {1, 150, 42}, {2, 1, 142}},
         {10, 0, 1},
         std::pair<std::uint64_t, std::uint64_t>{1, 2}},
        {"FirstBlockPastTheTableHoldsNothing", {{0, 10, 32}, {9, 5, 32}}, {10}, std::nullopt},
    };
    for (const OverlapCase& c : cases) {
        std::optional<EntryOverlap> found = findOverlappingEntries(c.toc, c.blockLengths, 100);
        ASSERT_EQ(found.has_value(), c.overlap.has_value()) << c.name;
        if (!found) continue;
        EXPECT_EQ(found->first, c.overlap->first) << c.name;
        EXPECT_EQ(found->second, c.overlap->second) << c.name;
    }
}

TEST(ArchiveOverlap, APackedArchiveHasNone) {
    testfiles::TempDir dir;
    const std::string path = dir / "p.znarc";
    testfiles::writeBytes(path, znarc_test::pack({{"a.txt", "a"},
                                                  {"empty.txt", ""},
                                                  {"big.bin", std::string(300000, 'q')},
                                                  {"l.json.z", znarc_test::zlibCompress("{}")}}));
    std::vector<VfsArchive> list;
    ASSERT_TRUE(VfsArchive::open(list, path));
    const VfsArchive& archive = list.back();
    EXPECT_FALSE(
        findOverlappingEntries(archive.tableOfContents(), archive.blockLengths(), archive.blockSize()));
}

}  // namespace
