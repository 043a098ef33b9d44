/*
 * Builds small archives in memory, many of them deliberately bent, writes them to a temporary
 * folder and checks what VfsArchive makes of them. Bytes pass from a packed image through the
 * fixture's openBytes to VfsArchive::open, which appends to a list on success, and then through
 * findKey and readEntry. Entry 0 is the manifest, so named files count from 1 and findKey can use
 * 0 for an absent name. The tests separate damage that stops an archive from opening, such as a
 * bad header or manifest, from damage to one entry that only makes its read fail.
 */
#include "data/archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using znarc_test::Block;
using znarc_test::File;
using znarc_test::Image;

// Seeded random bytes, the same on each run because the standard fixes the sequence of mt19937.
// Such data hardly compresses, unlike the output of text().
std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out) c = char(rng());
    return out;
}

// Builds repetitive lines that zlib shrinks well, with a changing number in each so that they are
// not all alike. The loop may overshoot, and the resize cuts the result to exactly n bytes.
std::string text(std::size_t n) {
    std::string out;
    while (out.size() < n) out += "the quick brown fox " + std::to_string(out.size() % 97) + "\n";
    out.resize(n);
    return out;
}

std::string str(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Gives each test its own folder and its own list of opened archives. A test that opens several
// images clears the list first where it matters, so that back() cannot be an archive from an
// earlier round.
class ArchiveTest : public ::testing::Test {
protected:
    // Writes the archive bytes and opens them; the opened archive is `list.back()` on success.
    bool openBytes(const std::string& bytes) {
        // The counter gives each call a new file name. Reads go back to the file through its path,
        // so reusing a name would change the content under an archive opened earlier.
        path = dir / ("a" + std::to_string(counter++) + ".znarc");
        testfiles::writeBytes(path, bytes);
        return VfsArchive::open(list, path);
    }
    // Needs a successful open before it: back() on an empty vector is undefined, which is why most
    // callers put openBytes in an ASSERT.
    const VfsArchive& archive() const { return list.back(); }

    testfiles::TempDir dir;
    std::vector<VfsArchive> list;
    std::string path;
    int counter = 0;
};

TEST_F(ArchiveTest, ReadsBackEveryEntryAsPacked) {
    // The sizes cover an empty entry, a short one, and 65536 and 65537 bytes, just past the 65535
    // that a 16-bit block length can hold.
    const std::vector<File> files = {
        {"empty.bin", ""},
        {"text/small.txt", "hello"},
        {"big/exact.bin", noise(65536, 1)},
        {"big/one_more.bin", noise(65537, 2)},
        {"big/text.txt", text(300000)},
    };
    ASSERT_TRUE(openBytes(znarc_test::pack(files)));
    ASSERT_EQ(archive().names().size(), files.size());
    for (const File& f : files) {
        std::uint64_t index = archive().findKey(f.name);
        // Zero is the answer for an unknown key and also the manifest's own index, so it must not
        // come back for a packed name.
        ASSERT_NE(index, 0u) << f.name;
        VfsReadResult r = archive().readEntry(index);
        ASSERT_TRUE(r.ok) << f.name;
        EXPECT_EQ(str(r.bytes), f.bytes) << f.name;
    }
}

TEST_F(ArchiveTest, StoredModeReadsTheSame) {
    const std::vector<File> files = {{"a.txt", text(70000)}, {"b.txt", "bee"}};
    ASSERT_TRUE(openBytes(znarc_test::pack(files, true)));
    for (const File& f : files) EXPECT_EQ(str(archive().readEntry(archive().findKey(f.name)).bytes), f.bytes);
}

TEST_F(ArchiveTest, HeaderChecks) {
    struct Case {
        const char* what;
        std::function<void(Image&)> bend;
        bool opens;
    };
    // Each row bends one field of a valid archive holding the manifest and one file. Its tables
    // start with 32 header bytes and two records of 30, so a TOC length of 32 + 30 * 2 - 1 cuts
    // the last record by one byte. Block lengths take two bytes each, which is why a tail of one
    // byte is refused and a tail of two is read as another block.
    const Case cases[] = {
        {"as written", [](Image&) {}, true},
        {"entry size 29", [](Image& i) { i.entrySize = 29; }, false},
        {"entry size 30", [](Image& i) { i.entrySize = 30; }, true},
        {"entry size 32, extra bytes ignored",
         [](Image& i) {
             // Two filler bytes follow each 30-byte record. The reader has to advance by the
             // stated entry size; advancing by 30 would start the second record inside the filler.
             i.entrySize = 32;
             i.entryPadding = "\xff\x7f";
         },
         true},
        {"wrong magic", [](Image& i) { i.magic = "ZNAQ"; }, false},
        {"other version, compression and flags",
         [](Image& i) {
             // None of these fields steers the reader: the archive opens and its payload still
             // reads back although the compression name says lzma.
             i.versionMajor = 9;
             i.versionMinor = 77;
             i.compression = "lzma";
             i.flags = 0xffffffff;
         },
         true},
        {"entry count 0", [](Image& i) { i.entryCountOverride = 0; }, false},
        {"block size 0", [](Image& i) { i.blockSize = 0; }, false},
        {"TOC length short of the records", [](Image& i) { i.tocLengthOverride = 32 + 30 * 2 - 1; }, false},
        {"TOC length beyond the file", [](Image& i) { i.tocLengthOverride = 1u << 30; }, false},
        {"odd block-table length", [](Image& i) { i.tableTail = "x"; }, false},
        {"even tail read as one more block", [](Image& i) { i.tableTail = "xx"; }, true},
        {"entry count beyond the file", [](Image& i) { i.entryCountOverride = 0xffffffff; }, false},
    };
    for (const Case& c : cases) {
        Image image = znarc_test::packImage({{"one.txt", "payload"}});
        c.bend(image);
        list.clear();
        EXPECT_EQ(openBytes(znarc_test::serialize(image)), c.opens) << c.what;
        if (c.opens) {
            EXPECT_EQ(str(archive().readEntry(1).bytes), "payload") << c.what;
        }
    }
}

TEST_F(ArchiveTest, ShortOrMissingFilesAreRefused) {
    EXPECT_FALSE(VfsArchive::open(list, dir / "absent.znarc"));
    EXPECT_FALSE(openBytes("ZNAR\0\1\0\4zlib"));
    std::string whole = znarc_test::pack({{"one.txt", "payload"}});
    // Forty bytes hold the 32-byte header and only the first 8 bytes of the manifest's 30-byte
    // record.
    EXPECT_FALSE(openBytes(whole.substr(0, 40)));
    EXPECT_FALSE(VfsArchive::open(list, dir.path())) << "a folder";
    // A plain blocking open of a pipe for reading waits until a writer appears, so a reader that
    // did not guard against this would hang here rather than fail.
    ASSERT_EQ(::mkfifo((dir / "pipe.znarc").c_str(), 0600), 0);
    EXPECT_FALSE(VfsArchive::open(list, dir / "pipe.znarc"))
        << "a pipe fails instead of waiting for a writer";
    EXPECT_FALSE(VfsArchive::open(list, "/dev/zero"));
    // None of the refused opens may leave a partly built archive in the list.
    EXPECT_TRUE(list.empty());
}

TEST_F(ArchiveTest, EntryOffsetAtTheFileEndOpensButDoesNotRead) {
    Image image = znarc_test::packImage({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
    std::string bytes = znarc_test::serialize(image);
    // Entry 2 is b.txt, after the manifest and a.txt. An offset equal to the file size is the
    // largest one that opens; no bytes follow it, so only the read of that entry fails.
    image.entries[2].offset = bytes.size();
    image.entries[2].absoluteOffset = true;
    ASSERT_TRUE(openBytes(znarc_test::serialize(image)));
    EXPECT_TRUE(archive().readEntry(1).ok);
    VfsReadResult r = archive().readEntry(2);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.bytes.empty());

    // One byte further lies outside the file, and now the whole archive is refused. This is the
    // rule that the damage test checks as offset <= file size.
    image.entries[2].offset = bytes.size() + 1;
    EXPECT_FALSE(openBytes(znarc_test::serialize(image)));
}

// A tiny block size lets one block hold a complete zlib stream as its raw bytes.
TEST_F(ArchiveTest, BlockRecordedAsZeroIsNeverInflated) {
    const std::string stream = znarc_test::zlibCompress("inner text that is compressed");
    Image image;
    // With the block size set to the stream's length, the stream fills one block exactly, and its
    // length is recorded as 0, meaning a full raw block. The reader must return those bytes
    // unchanged even though they form a valid zlib stream.
    image.blockSize = std::uint32_t(stream.size());
    znarc_test::addEntry(image, "", "x.z");
    znarc_test::addBlocks(image, "x.z", stream.size(), {{0, stream}});
    ASSERT_TRUE(openBytes(znarc_test::serialize(image)));
    EXPECT_EQ(str(archive().readEntry(1).bytes), stream);
}

TEST_F(ArchiveTest, RawBlockCarryingAZlibStreamIsInflated) {
    const std::string inner = "level data that the game expects inflated";
    const std::string stream = znarc_test::zlibCompress(inner);
    // The second argument packs without compressing, so the block holds the file's own zlib
    // stream. Its recorded length is not 0, so the reader inflates it and returns the inner text,
    // not the stream that was packed.
    ASSERT_TRUE(openBytes(znarc_test::pack({{"level.json.z", stream}}, true)));
    EXPECT_EQ(str(archive().readEntry(1).bytes), inner);
}

TEST_F(ArchiveTest, CorruptOrTruncatedZlibBlocksAreTakenAsStored) {
    const std::string stream = znarc_test::zlibCompress(text(5000));
    std::string corrupt = stream;
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() - 1] ^= 0x01;  // the checksum too, whatever the data error does
    // Dropping 8 bytes removes the 4-byte checksum at the end of the stream and some of the
    // compressed data before it.
    const std::string truncated = stream.substr(0, stream.size() - 8);
    for (const std::string& stored : {corrupt, truncated}) {
        Image image;
        znarc_test::addEntry(image, "", "f.bin");
        // The entry size equals the stored length, so when inflating fails, the raw bytes alone
        // satisfy the size and the read succeeds with them.
        znarc_test::addBlocks(image, "f.bin", stored.size(), {{std::uint16_t(stored.size()), stored}});
        list.clear();
        ASSERT_TRUE(openBytes(znarc_test::serialize(image)));
        VfsReadResult r = archive().readEntry(1);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(str(r.bytes), stored);
    }
}

TEST_F(ArchiveTest, SingleInflatedBlockIsTheEntryWhateverItsLength) {
    const std::string inner = text(1000);
    const std::string stream = znarc_test::zlibCompress(inner);
    struct Case {
        const char* what;
        std::uint64_t size;
        std::vector<Block> blocks;
        bool ok;
        std::string expected;
    };
    // If the first block inflates and nothing more is needed, its 1000 bytes are the entry,
    // whether the size says 10 or 5000. Once a second block is joined, the size counts: 3 + 1000
    // bytes meet 1003 exactly, are cut to 500, and fall short of 2000, which fails. A raw block
    // gets no such freedom, so 3 bytes for a size of 10 fail too.
    const Case cases[] = {
        {"one block, size below", 10, {{std::uint16_t(stream.size()), stream}}, true, inner},
        {"one block, size above", 5000, {{std::uint16_t(stream.size()), stream}}, true, inner},
        {"first block reaches the size",
         10,
         {{std::uint16_t(stream.size()), stream}, {3, "abc"}},
         true,
         inner},
        {"two blocks cut to the size",
         1003,
         {{3, "abc"}, {std::uint16_t(stream.size()), stream}},
         true,
         "abc" + inner},
        {"two blocks cut shorter",
         500,
         {{3, "abc"}, {std::uint16_t(stream.size()), stream}},
         true,
         ("abc" + inner).substr(0, 500)},
        {"blocks short of the size", 2000, {{3, "abc"}, {std::uint16_t(stream.size()), stream}}, false, ""},
        {"one raw block short of the size", 10, {{3, "abc"}}, false, ""},
        {"size zero reads nothing", 0, {{3, "abc"}}, true, ""},
    };
    for (const Case& c : cases) {
        Image image;
        znarc_test::addEntry(image, "", "f.bin");
        znarc_test::addBlocks(image, "f.bin", c.size, c.blocks);
        list.clear();
        ASSERT_TRUE(openBytes(znarc_test::serialize(image))) << c.what;
        VfsReadResult r = archive().readEntry(1);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(str(r.bytes), c.expected) << c.what;
    }
}

TEST_F(ArchiveTest, BlockIndexOutsideTheTableFailsTheRead) {
    Image image = znarc_test::packImage({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
    // Block indexes are not checked against the table when opening, so the archive opens and the
    // error surfaces in the reads. Entry 3 fails for another reason: the archive has only entries
    // 0 to 2.
    image.entries[1].firstBlock = 1000;
    image.entries[2].firstBlock = 1001;
    ASSERT_TRUE(openBytes(znarc_test::serialize(image)));
    EXPECT_FALSE(archive().readEntry(1).ok);
    EXPECT_FALSE(archive().readEntry(2).ok);
    EXPECT_FALSE(archive().readEntry(3).ok);
}

TEST_F(ArchiveTest, ManifestRules) {
    struct Case {
        const char* what;
        std::string manifest;
        int files;
        bool opens;
        std::vector<std::pair<std::string, std::uint64_t>> lookups;
    };
    // Blank lines are skipped, and the remaining names must match the number of file entries
    // exactly. Two spellings of one name still take two entries, while their shared key leads to
    // the later one. Backslashes become slashes, with leading and doubled ones dropped. An archive
    // with only a manifest is refused, although zero names would match zero files.
    const Case cases[] = {
        {"CR LF with an empty line", "a.txt\r\n\r\nb.txt\r\n", 2, true, {{"a.txt", 1}, {"b.txt", 2}}},
        {"two spellings, later wins", "Data/X.PNG\ndata/x.png", 2, true, {{"data/x.png", 2}}},
        {"backslash names", "\\folder\\\\file.txt", 1, true, {{"folder/file.txt", 1}}},
        {"too many names", "a\nb\nc", 2, false, {}},
        {"too few names", "a", 2, false, {}},
        {"no name at all", "\n\r\n", 1, false, {}},
        {"manifest alone", "", 0, false, {}},
    };
    for (const Case& c : cases) {
        list.clear();
        std::vector<std::string> contents;
        // Content is numbered from 1 like the entry indexes, so the text read back shows directly
        // which entry a key led to.
        for (int i = 0; i < c.files; ++i) contents.push_back("content " + std::to_string(i + 1));
        ASSERT_EQ(openBytes(znarc_test::packWithManifest(c.manifest, contents)), c.opens) << c.what;
        for (const auto& [key, index] : c.lookups) {
            EXPECT_EQ(archive().findKey(key), index) << c.what << ": " << key;
            EXPECT_EQ(str(archive().readEntry(index).bytes), "content " + std::to_string(index)) << c.what;
        }
    }
}

TEST_F(ArchiveTest, NamesKeepBothSpellingsInManifestOrder) {
    ASSERT_TRUE(openBytes(znarc_test::packWithManifest("Data/X.PNG\r\n\\data//x.png", {"first", "second"})));
    EXPECT_EQ(archive().names(), (std::vector<std::string>{"Data/X.PNG", "data/x.png"}));
    EXPECT_EQ(archive().findKey("data/x.png"), 2u);
    // findKey compares the key as given and does not fold its case, so callers must pass lower
    // case even for a name that the manifest spells in capitals.
    EXPECT_EQ(archive().findKey("Data/X.PNG"), 0u) << "keys are lower case";
}

// The index grows with the manifest: every key is found at its line however many came before it,
// a repeated key anywhere finds its last line, and keys that only share a prefix, a length or a
// case-folded spelling with a present one are absent.
TEST_F(ArchiveTest, LookupsHoldAcrossAGrowingIndex) {
    for (int count : {1, 8, 9, 300, 5000}) {
        std::string manifest;
        std::vector<std::string> contents;
        for (int i = 0; i < count; ++i) {
            // Every seventh line repeats the spelling of the line before, in upper case.
            const int name = i % 7 == 6 ? i - 1 : i;
            manifest += (i % 7 == 6 ? "DIR/F" : "dir/f") + std::to_string(name) + ".gm\n";
            contents.push_back("content " + std::to_string(i + 1));
        }
        list.clear();
        ASSERT_TRUE(openBytes(znarc_test::packWithManifest(manifest, contents))) << count;
        for (int i = 0; i < count; ++i) {
            const int name = i % 7 == 6 ? i - 1 : i;
            // A name is repeated only if the line after it exists. With 300 lines, i = 299 is the
            // last one and has no repeat, so it keeps index 300; i = 5 has one and is found at 7,
            // the index of the repeat.
            const bool repeated = i % 7 == 5 && i + 1 < count;
            const std::uint64_t expected = std::uint64_t(repeated ? i + 2 : i + 1);
            // The repeat lines are skipped because their key was already looked up one step
            // earlier.
            if (i % 7 == 6) continue;
            EXPECT_EQ(archive().findKey("dir/f" + std::to_string(name) + ".gm"), expected) << count << " " << i;
        }
        for (const std::string& absent :
             {std::string("dir/f"), std::string("dir/f0.g"), std::string("dir/f0.gmx"), std::string("DIR/F0.gm"),
              "dir/f" + std::to_string(count) + ".gm", std::string()})
            EXPECT_EQ(archive().findKey(absent), 0u) << count << " " << absent;
    }
}

// Sizes come from the file, so a crafted archive must fail cleanly without asking for the memory.
TEST_F(ArchiveTest, CraftedSizesFailWithoutHugeAllocations) {
    {
        Image image = znarc_test::packImage({{"a.txt", "aaaa"}});
        // The manifest is read while opening, so its impossible size of 2^40 - 1 bytes makes the
        // open itself fail. The same size on an ordinary entry, below, goes unnoticed until that
        // entry is read.
        image.entries[0].size = (std::uint64_t(1) << 40) - 1;
        EXPECT_FALSE(openBytes(znarc_test::serialize(image))) << "manifest claims a terabyte";
    }
    {
        Image image = znarc_test::packImage({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
        image.entries[2].size = (std::uint64_t(1) << 40) - 1;
        ASSERT_TRUE(openBytes(znarc_test::serialize(image)));
        EXPECT_FALSE(archive().readEntry(2).ok) << "entry claims a terabyte";
    }
    {
        // The manifest is one short block; only the file's block claims the whole 4 GiB block size.
        Image fixed;
        fixed.blockSize = 0xffffffff;
        znarc_test::addBlocks(fixed, "", 5, {{5, "a.txt"}});
        // The length 0 claims one full block of 4294967295 bytes, and the entry size agrees with
        // it, but the file holds only the 4 bytes of "tiny".
        znarc_test::addBlocks(fixed, "a.txt", 0xffffffffull, {{0, "tiny"}});
        ASSERT_TRUE(openBytes(znarc_test::serialize(fixed)));
        EXPECT_FALSE(archive().readEntry(1).ok) << "a full block of 4 GiB in a small file";
    }
    {
        Image image = znarc_test::packImage({{"a.txt", "aaaa"}});
        image.tocLengthOverride = 0xffffffff;
        EXPECT_FALSE(openBytes(znarc_test::serialize(image)));
    }
}

TEST_F(ArchiveTest, IndexOutOfRangeAndVanishedFileFail) {
    ASSERT_TRUE(openBytes(znarc_test::pack({{"a.txt", "aaaa"}})));
    EXPECT_FALSE(archive().readEntry(2).ok);
    EXPECT_TRUE(archive().readEntry(0).ok) << "the manifest is entry 0";
    // The tables stay in memory after opening, but content is fetched from the file at each read,
    // so removing the file makes the next read fail.
    std::filesystem::remove(path);
    EXPECT_FALSE(archive().readEntry(1).ok);
}

// Each read reaches the archive through its path: a file moved in over it is what the next read sees.
TEST_F(ArchiveTest, ReadsFollowTheFileThePathNames) {
    ASSERT_TRUE(openBytes(znarc_test::pack({{"a.txt", "aaaa"}})));
    ASSERT_EQ(str(archive().readEntry(1).bytes), "aaaa");
    // The replacement has the same name and the same content length, so the tables loaded at open
    // still describe it and only the content differs.
    testfiles::writeBytes(dir / "next.znarc", znarc_test::pack({{"a.txt", "bbbb"}}));
    std::filesystem::rename(dir / "next.znarc", path);
    EXPECT_EQ(str(archive().readEntry(1).bytes), "bbbb");
}

TEST_F(ArchiveTest, ReadEntryIntoReusesTheBuffer) {
    ASSERT_TRUE(openBytes(znarc_test::pack({{"a.txt", text(1000)}, {"b.txt", "short"}})));
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(archive().readEntryInto(1, out));
    EXPECT_EQ(str(out), text(1000));
    // The second entry is shorter than the first, so any bytes left over from the earlier read
    // would show up in the comparison.
    ASSERT_TRUE(archive().readEntryInto(2, out));
    EXPECT_EQ(str(out), "short");
    // A failed read has to empty the buffer too; otherwise a caller could take the previous
    // entry's bytes for this one's.
    EXPECT_FALSE(archive().readEntryInto(7, out));
    EXPECT_TRUE(out.empty());
}

// Every single-byte change of a small archive either fails to open or opens with its invariants
// intact; reads of the result never crash and a failed read hands back no bytes.
TEST_F(ArchiveTest, DamagedArchivesKeepTheInvariants) {
    const Image image =
        znarc_test::packImage({{"a.txt", text(3000)}, {"dir/b.bin", noise(70, 3)}, {"c", ""}});
    const std::string good = znarc_test::serialize(image);
    const std::string target = dir / "damaged.znarc";
    // The tables and the first stored bytes: past them a change only alters an entry's content.
    const std::size_t structure = znarc_test::tocLengthOf(image) + 8;
    for (std::size_t pos = 0; pos < structure; ++pos) {
        // Each byte is set to 0, set to 0xff, and, for the marker -1, has its lowest bit flipped.
        // A byte that already holds the new value leaves the archive undamaged, and then it simply
        // opens.
        for (int change : {0x00, 0xff, -1}) {
            std::string bent = good;
            bent[pos] = char(change < 0 ? bent[pos] ^ 0x01 : change);
            // One file is rewritten for each change. Reads go through the path, so all checks on
            // an opened archive must finish before the next round replaces its bytes.
            testfiles::writeBytes(target, bent);
            std::vector<VfsArchive> opened;
            if (!VfsArchive::open(opened, target)) {
                EXPECT_TRUE(opened.empty());
                continue;
            }
            const VfsArchive& a = opened.back();
            const std::uint64_t count = a.tableOfContents().size();
            // Each entry except the manifest has exactly one name, whatever was damaged.
            ASSERT_EQ(a.names().size(), count - 1) << pos;
            for (const ArchiveTocEntry& e : a.tableOfContents()) ASSERT_LE(e.offset, bent.size()) << pos;
            for (const std::string& name : a.names()) {
                std::string key = name;
                for (char& ch : key)
                    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
                std::uint64_t index = a.findKey(key);
                // Damage can make two names equal, and then the key leads to the later one. So
                // only the range is checked, from 1 to below the entry count, and not the exact
                // index.
                ASSERT_GE(index, 1u) << pos;
                ASSERT_LT(index, count) << pos;
            }
            for (std::uint64_t i = 0; i < count; ++i) {
                // Reads include the manifest at index 0. Damaged content may still read
                // successfully, so success is not judged; only a failed read is held to returning
                // no bytes.
                VfsReadResult r = a.readEntry(i);
                if (!r.ok) {
                    EXPECT_TRUE(r.bytes.empty()) << pos;
                }
            }
        }
    }
}

}  // namespace
