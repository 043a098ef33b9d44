/*
 * Pins the path helpers and the zlib helpers with tables of inputs and expected results. The path
 * cases fix how separators and letter case are treated before a lookup. The inflate cases pack
 * data with the fixture compressor, unpack it again, then feed in damaged input to see that the
 * output buffer is left alone.
 */
#include "data/vfs_path.h"

#include <gtest/gtest.h>

#include "data/inflate.h"
#include "support/znarc_writer.h"

namespace {

TEST(VfsPath, Normalisation) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"a/b", "a/b"},
        {"a\\b", "a/b"},
        {"\\\\a\\\\b//c", "a/b/c"},
        {"///lead", "lead"},
        {"/\\/mixed", "mixed"},
        {"keep/trailing/", "keep/trailing/"},
        {"./dot/../up", "./dot/../up"},
        {"Case/KEPT.Png", "Case/KEPT.Png"},
        {"//", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizeVfsPath(in), out) << in;
}

// The last row holds the neighbours of both letter ranges, @ and [ around A-Z, ` and { around a-z,
// so a range off by one shows up.
TEST(VfsPath, LookupKeyLowersAsciiOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"Data\\X.PNG", "data/x.png"},
        {"/A//B", "a/b"},
        {"\xc3\x84rger.TXT", "\xc3\x84rger.txt"},  // UTF-8 bytes are not folded
        {"Z@[`a{", "z@[`a{"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(vfsLookupKey(in), out) << in;
}

std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Read as one big-endian number, the two bytes must divide by 31: 0x789c is 30876 = 31 * 996,
// while 0x789d leaves 1.
TEST(Inflate, HeaderTest) {
    const std::pair<std::string, bool> cases[] = {
        {"\x78\x9c", true},   // default compression
        {"\x78\xda", true},   // best compression
        {"\x78\x01", true},   // no compression
        {"\x08\x1d", true},   // smallest window
        {"\x78\x9d", false},  // check bits wrong
        {"\x88\x98", false},  // window above 32 KiB
        {"\x79\x9c", false},  // not deflate
        {"\x78", false},      // too short
    };
    for (const auto& [in, ok] : cases)
        EXPECT_EQ(hasZlibHeader(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()), ok);
}

TEST(Inflate, AppendsACompleteStreamOnly) {
    // Highly compressible, so the output buffer has to double many times over.
    const std::string inner(500000, 'z');
    const std::string stream = znarc_test::zlibCompress(inner);
    std::vector<std::uint8_t> out = bytes("pre");
    ASSERT_TRUE(inflateBlock(bytes(stream), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "pre" + inner);

    const std::string truncated = stream.substr(0, stream.size() - 1);
    // One buffer goes through three failures, so partial output from any of them would show in the
    // final comparison.
    std::vector<std::uint8_t> untouched = bytes("keep");
    EXPECT_FALSE(inflateBlock(bytes(truncated), untouched));
    EXPECT_FALSE(inflateBlock(bytes("\x78\x9cgarbage"), untouched));
    EXPECT_FALSE(inflateBlock(bytes("plain text"), untouched));
    EXPECT_EQ(std::string(untouched.begin(), untouched.end()), "keep");
}

}  // namespace
