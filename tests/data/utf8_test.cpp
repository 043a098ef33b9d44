// The one UTF-8 encoder, as the JSON reader and the text code use it.
#include "data/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, CodePointsEncodeInOneToFourBytes) {
    const struct {
        std::uint32_t codePoint;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0xE9, "\xc3\xa9"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x20AC, "\xe2\x82\xac"},
        {0xD800, "\xed\xa0\x80"},  // surrogates are not refused
        {0xFFFD, "\xef\xbf\xbd"},
        {0x1F600, "\xf0\x9f\x98\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& c : cases) {
        std::string out = "<";
        appendUtf8(out, c.codePoint);
        EXPECT_EQ(out, "<" + c.bytes) << std::hex << c.codePoint;
    }
}

}  // namespace
