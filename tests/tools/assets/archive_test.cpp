// The archive writer and the tool's reader, checked against each other and against the game's reader.
#include <gtest/gtest.h>

#include <cstring>

#include "data/archive.h"
#include "data/md5.h"
#include "tool_harness.h"
#include "tools/assets/archive_reader.h"
#include "tools/assets/zlib_codec.h"
#include "tools/assets/znarc_command.h"

namespace {

using assets_test::buildArchive;
using assets_test::joinNames;
using File = assets_test::ArchiveFile;

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    // Big-endian. The first byte is widened to unsigned before the shift, because 0x80 or more
    // moved up by 24 bits would not fit a signed int.
    return std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}
void setU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::uint16_t blockLength(const Bytes& archive, std::size_t block) {
    // The length table follows the 32-byte header and one 30-byte record per entry, the count
    // being at byte 20. With three entries, block 1 is at 32 + 90 + 2 = 124. Blocks count through
    // the whole archive, so block 0 belongs to the manifest.
    std::size_t at = 32 + 30 * u32At(archive, 20) + 2 * block;
    return static_cast<std::uint16_t>(archive[at] << 8 | archive[at + 1]);
}

// Googletest builds a new fixture object for each test, so tests share neither the folder nor the
// last error text.
class ArchiveFiles : public testing::Test {
protected:
    std::string save(const Bytes& archive, const std::string& name = "test.znarc") {
        std::string path = folder / name;
        assets_test::writeFile(path, archive);
        return path;
    }
    assets_test::ScratchFolder folder;
    std::string error;
};

TEST_F(ArchiveFiles, HeaderCarriesTheFixedLayout) {
    Bytes archive = buildArchive({{"a.txt", {'a'}}, {"b/c.txt", {'c'}}});
    // The length is given because the literal holds zero bytes; a string comparison would stop
    // after "ZNAR".
    EXPECT_EQ(std::memcmp(archive.data(), "ZNAR\0\1\0\4zlib", 12), 0);
    std::uint32_t blocks = 3;  // one per non-empty entry
    // Two files and the manifest make three records: 32 + 90 + 6 = 128 bytes up to the end of the
    // length table.
    EXPECT_EQ(u32At(archive, 12), 32 + 30 * 3 + 2 * blocks);
    EXPECT_EQ(u32At(archive, 16), 30u);
    EXPECT_EQ(u32At(archive, 20), 3u);
    EXPECT_EQ(u32At(archive, 24), 65536u);
    EXPECT_EQ(u32At(archive, 28), 0u);
    // The manifest's digest is zero; a file's is the MD5 of its name.
    EXPECT_EQ(Bytes(archive.begin() + 32, archive.begin() + 48), Bytes(16, 0));
    Md5 digest = md5Digest(std::string_view("a.txt"));
    // Record 1 starts at 32 + 30 = 62, and its digest fills the first 16 bytes, up to 78.
    EXPECT_EQ(Bytes(archive.begin() + 62, archive.begin() + 78), Bytes(digest.begin(), digest.end()));
}

TEST_F(ArchiveFiles, EmptyFileHasNoBlockAndSitsAtTheEndOfTheManifest) {
    ArchiveReader reader;
    ASSERT_TRUE(readArchive(reader, save(buildArchive({{"empty", {}}})), error)) << error;
    ASSERT_EQ(reader.entries.size(), 2u);
    const ArchiveEntry& manifest = reader.entries[0];
    const ArchiveEntry& file = reader.entries[1];
    EXPECT_EQ(file.name, "empty");
    EXPECT_EQ(file.size, 0u);
    // The manifest uses block 0. An empty file still gets the number the next block would have,
    // though it owns none.
    EXPECT_EQ(file.firstBlock, 1u);
    EXPECT_EQ(file.offset, manifest.offset + reader.blockLengths[0]);
    // Starts non-empty so that the check below shows the read clearing old contents.
    Bytes bytes = {1};
    EXPECT_TRUE(readArchiveEntry(reader, 1, bytes, error));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(ArchiveFiles, BlocksAreRawUnlessCompressionMakesThemSmaller) {
    // Random bytes do not shrink under zlib, which forces the raw form. A full block of 65536 does
    // not fit a 16-bit length, hence the recorded 0; the 65537-byte file leaves one byte for a
    // second block.
    Bytes random = assets_test::randomBytes(65536, 1);
    Bytes longer = assets_test::randomBytes(65537, 2);
    Bytes text(70000, 'q');
    Bytes archive = buildArchive({{"full", random}, {"longer", longer}, {"text", text}});
    // Blocks: manifest, full (raw, recorded 0), longer (raw 65536 as 0, then 1), text (two compressed).
    EXPECT_EQ(blockLength(archive, 1), 0);
    EXPECT_EQ(blockLength(archive, 2), 0);
    EXPECT_EQ(blockLength(archive, 3), 1);
    // Above 0 rules out a full raw block, and below 1000 shows that the run of one letter was
    // really compressed.
    EXPECT_GT(blockLength(archive, 4), 0);
    EXPECT_LT(blockLength(archive, 4), 1000);

    ArchiveReader reader;
    ASSERT_TRUE(readArchive(reader, save(archive), error)) << error;
    // In the byte order of the names, so entry i matches item i - 1; entry 0 is the manifest.
    const Bytes* expected[] = {&random, &longer, &text};
    for (std::size_t i = 1; i <= 3; ++i) {
        Bytes bytes;
        ASSERT_TRUE(readArchiveEntry(reader, i, bytes, error)) << error;
        EXPECT_EQ(bytes, *expected[i - 1]) << reader.entries[i].name;
    }
}

TEST_F(ArchiveFiles, StoreModeKeepsFilesRawButStillCompressesTheManifest) {
    std::vector<File> files;
    for (int i = 0; i < 20; ++i)
        files.push_back({"Trundel/levels/level" + std::to_string(i) + ".json", Bytes(100, 'a')});
    // The false turns compression off for the files. A hundred equal letters would shrink easily,
    // so a recorded length of 100 below proves they were left raw.
    Bytes archive = buildArchive(files, false);
    std::string manifest = joinNames(files);
    EXPECT_LT(blockLength(archive, 0), manifest.size());
    // Files of 100 bytes take one block apiece, so blocks 1 to 20 line up with the twenty files.
    for (std::size_t block = 1; block <= files.size(); ++block) EXPECT_EQ(blockLength(archive, block), 100);
}

TEST_F(ArchiveFiles, CompressedFileIsReturnedAsStoredWhileTheGameInflatesIt) {
    Bytes level(64, 0);
    for (std::size_t i = 0; i < level.size(); ++i) level[i] = static_cast<std::uint8_t>('a' + i % 26);
    Bytes packed = zlibCompress(level, 9);
    std::string path = save(buildArchive({{"Trundel/levels/x.json.z", packed}}));
    // The recorded length equals that of the zlib stream, so the archive added no second layer of
    // compression. The two readers can then be told apart: the tool's hands back this stream, the
    // game's the inflated level.
    ASSERT_EQ(blockLength(assets_test::readFile(path), 1), packed.size());

    ArchiveReader reader;
    ASSERT_TRUE(readArchive(reader, path, error)) << error;
    Bytes bytes;
    ASSERT_TRUE(readArchiveEntry(reader, 1, bytes, error)) << error;
    EXPECT_EQ(bytes, packed);

    std::vector<VfsArchive> mounted;
    ASSERT_TRUE(VfsArchive::open(mounted, path));
    VfsReadResult game = mounted[0].readEntry(1);
    ASSERT_TRUE(game.ok);
    EXPECT_EQ(game.bytes, level);
}

TEST_F(ArchiveFiles, ManifestLinesAreTakenUnchanged) {
    // The last argument replaces the generated manifest. Names are split at the line feed alone,
    // so the carriage return stays part of the first one.
    Bytes archive = buildArchive({{"a.txt", {'a'}}, {"b.txt", {'b'}}}, true, "a.txt\r\nb.txt");
    ArchiveReader reader;
    ASSERT_TRUE(readArchive(reader, save(archive), error)) << error;
    EXPECT_EQ(reader.entries[1].name, "a.txt\r");
    EXPECT_EQ(reader.entries[2].name, "b.txt");

    // A manifest ending in a line feed leaves the name after it empty; one line short leaves the
    // last entry without a name. Neither stops the reader.
    Bytes trailing = buildArchive({{"a", {'a'}}, {"b", {'b'}}}, true, "a\n");
    ASSERT_TRUE(readArchive(reader, save(trailing, "trailing.znarc"), error)) << error;
    EXPECT_EQ(reader.entries[1].name, "a");
    EXPECT_EQ(reader.entries[2].name, "");
}

TEST_F(ArchiveFiles, BrokenArchivesAreRefusedWithTheirMessage) {
    Bytes good = buildArchive({{"a.txt", Bytes(300, 'a')}, {"raw.bin", assets_test::randomBytes(500, 4)}});

    Bytes wideEntries = good;
    // Header fields are patched by position: 12 is the TOC length, 16 the entry size and 20 the
    // entry count. The rest of the archive stays valid, so each case meets one fault.
    setU32(wideEntries, 16, 32);
    Bytes lzma = good;
    std::memcpy(lzma.data() + 8, "lzma", 4);
    Bytes hugeToc = good;
    setU32(hugeToc, 12, 0xfffffff0u);
    Bytes manyEntries = good;
    // Times 30 bytes this is 32212254720, more than 32 bits can hold, so the size check has to
    // cope with a product that large.
    setU32(manyEntries, 20, 0x40000000u);
    Bytes noEntries = good;
    setU32(noEntries, 20, 0);
    // The data of raw.bin comes last, so the cut removes its tail and leaves the tables and a.txt
    // whole.
    Bytes cutRaw(good.begin(), good.end() - 10);
    Bytes badZlib = good;
    std::size_t firstFileOffset = u32At(good, 32 + 30 + 26);  // low 4 bytes of entry 1's 40-bit offset
    // Four bytes in is past the two-byte zlib header, so the compressed data itself is damaged.
    // The XOR guarantees a changed byte whatever was there.
    badZlib[firstFileOffset + 4] ^= 0xff;                     // inside the compressed block of a.txt
    Bytes pastTable = good;
    // The first-block field follows the 16-byte digest of the record.
    setU32(pastTable, 32 + 30 * 2 + 16, 99);  // entry 2 starts at block 99

    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    const Case cases[] = {
        {"short header", Bytes(good.begin(), good.begin() + 20), ": short header"},
        {"wrong magic", Bytes(40, 'Z'), ": not a ZNARC archive"},
        {"other compression", lzma, ": unsupported compression 'lzma'"},
        {"entry size 32", wideEntries, ": unsupported TOC layout"},
        {"no entries", noEntries, ": unsupported TOC layout"},
        {"entries beyond the TOC", manyEntries, ": unsupported TOC layout"},
        {"TOC beyond the file", hugeToc, ": short TOC"},
    };
    const std::string path = folder / "broken.znarc";
    for (const Case& c : cases) {
        save(c.bytes, "broken.znarc");
        ArchiveReader reader;
        std::string message;
        EXPECT_FALSE(readArchive(reader, path, message)) << c.name;
        // A leading colon marks a message that the reader prefixes with the path of the archive.
        EXPECT_EQ(message, c.error[0] == ':' ? path + c.error : c.error) << c.name;
    }

    ArchiveReader reader;
    // The next three archives have sound headers and table sizes, so they open; the fault shows
    // when the damaged entry is read.
    ASSERT_TRUE(readArchive(reader, save(cutRaw, "cut.znarc"), error)) << error;
    Bytes bytes;
    EXPECT_FALSE(readArchiveEntry(reader, 2, bytes, error));
    EXPECT_EQ(error, "entry 2: truncated");
    ASSERT_TRUE(readArchive(reader, save(badZlib, "zlib.znarc"), error)) << error;
    EXPECT_FALSE(readArchiveEntry(reader, 1, bytes, error));
    EXPECT_EQ(error, "entry 1: bad zlib block");
    ASSERT_TRUE(readArchive(reader, save(pastTable, "past.znarc"), error)) << error;
    EXPECT_FALSE(readArchiveEntry(reader, 2, bytes, error));
    EXPECT_EQ(error, "entry 2 runs past the block table");

    EXPECT_FALSE(readArchive(reader, folder / "missing.znarc", error));
    EXPECT_EQ(error, "cannot open " + (folder / "missing.znarc"));
}

TEST_F(ArchiveFiles, PackedBytesDependOnlyOnNamesAndContents) {
    std::vector<File> files = {{"A/c.txt", {'c'}}, {"b.txt", assets_test::randomBytes(100000, 9)}};
    // Two separate builds must agree byte for byte, so nothing such as a time stamp may enter the
    // archive.
    EXPECT_EQ(buildArchive(files), buildArchive(files));
}

}  // namespace

namespace {

TEST(IsSafeEntryName, RefusesNamesThatCouldLeaveTheOutputFolder) {
    struct Case {
        std::string name;
        bool safe;
    };
    // A name is refused for a segment that is exactly "..", not for dots at the start or end of a
    // longer one. The strings with a zero byte carry explicit lengths, since they would otherwise
    // end at the zero and lose what follows.
    const Case cases[] = {
        {"a.txt", true},
        {"Trundel/levels/x.json.z", true},
        {"a/..b/c..", true},
        {"./a", true},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"a/../b", false},
        {"a/..", false},
        {"a\\b", false},
        {"c:x", false},
        {std::string("ok\0/../x", 8), false},
        {std::string("..\0x/y", 6), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSafeEntryName(c.name), c.safe) << c.name;
}

}  // namespace

namespace {

// Every byte of the header and tables replaced by a few telling values: each open and entry read
// either succeeds or says why, without running away on the declared sizes.
TEST_F(ArchiveFiles, CraftedTablesGiveMessagesNotCrashes) {
    // Covers the kinds of entry: one compressed block, random data over two blocks, and no block
    // at all.
    Bytes good =
        buildArchive({{"a.txt", Bytes(3000, 'a')}, {"b", assets_test::randomBytes(70000, 8)}, {"c", {}}});
    std::size_t tables = u32At(good, 12);
    const std::uint8_t values[] = {0x00, 0x01, 0x7f, 0xff};
    const std::string path = folder / "crafted.znarc";
    // The TOC length bounds the loop: 32 + 4 * 30 + 4 * 2 = 160 positions, with four values tried
    // at each.
    for (std::size_t at = 0; at < tables; ++at) {
        for (std::uint8_t value : values) {
            Bytes crafted = good;
            crafted[at] = value;
            assets_test::writeFile(path, crafted);
            ArchiveReader reader;
            std::string message;
            if (!readArchive(reader, path, message)) {
                EXPECT_FALSE(message.empty()) << at;
                continue;
            }
            for (std::size_t i = 0; i < reader.entries.size(); ++i) {
                Bytes bytes;
                // Cleared so that a failure has to write its own message and cannot pass on an
                // earlier one.
                message.clear();
                if (!readArchiveEntry(reader, i, bytes, message)) {
                    EXPECT_FALSE(message.empty()) << at;
                } else {
                    // Some changes, such as one in a digest, may still read well. Then the result
                    // must have the size the table declares, altered or not.
                    EXPECT_EQ(bytes.size(), reader.entries[i].size) << at;
                }
            }
        }
    }
}

}  // namespace
