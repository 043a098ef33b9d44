// Multipart bodies byte for byte: plain and file parts, binary data, the boundary that data cannot
// contain, the failure when every boundary occurs, and the empty list.
#include "online/multipart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(Multipart, BodiesAreBuiltByteForByte) {
    const std::string binary = "a\r\nb\0c\r\n--\xff"s;
    struct Case {
        const char* name;
        std::vector<FormPart> parts;
        std::string body;
        const char* boundary;
    };
    const Case cases[] = {
        {"empty list", {}, "------BouNdaRy--\r\n", "----BouNdaRy"},
        {"plain and file parts in their order",
         {{"title", "My level", ""}, {"image", binary, "image/png"}, {"empty", "", ""}},
         "------BouNdaRy\r\n"
         "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
         "My level\r\n"
         "------BouNdaRy\r\n"
         "Content-Disposition: form-data; name=\"image\"; filename=\"image\"\r\n"
         "Content-Type: image/png\r\n\r\n" +
             binary +
             "\r\n"
             "------BouNdaRy\r\n"
             "Content-Disposition: form-data; name=\"empty\"\r\n\r\n"
             "\r\n"
             "------BouNdaRy--\r\n",
         "----BouNdaRy"},
        {"the first boundary in the data",
         {{"f", "x----BouNdaRyx", ""}},
         "----fOsBKwDjKn\r\n"
         "Content-Disposition: form-data; name=\"f\"\r\n\r\n"
         "x----BouNdaRyx\r\n"
         "----fOsBKwDjKn--\r\n",
         "--fOsBKwDjKn"},
        // Each candidate is searched in every part, not only in one.
        {"seven boundaries spread over parts",
         {{"a", "----BouNdaRy--krj6RoYg8n", ""},
          {"b", "--fOsBKwDjKn--BqiXa1etbG--vghjJJFy5S", ""},
          {"c", "--HUoWHHxpJN--IkzsNBtjJy", "text/plain"}},
         "----zzzzzzzzzz\r\n"
         "Content-Disposition: form-data; name=\"a\"\r\n\r\n"
         "----BouNdaRy--krj6RoYg8n\r\n"
         "----zzzzzzzzzz\r\n"
         "Content-Disposition: form-data; name=\"b\"\r\n\r\n"
         "--fOsBKwDjKn--BqiXa1etbG--vghjJJFy5S\r\n"
         "----zzzzzzzzzz\r\n"
         "Content-Disposition: form-data; name=\"c\"; filename=\"c\"\r\n"
         "Content-Type: text/plain\r\n\r\n"
         "--HUoWHHxpJN--IkzsNBtjJy\r\n"
         "----zzzzzzzzzz--\r\n",
         "--zzzzzzzzzz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = "old", type = "old";
        ASSERT_TRUE(buildMultipartBody(c.parts, body, type));
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(type, "multipart/form-data; boundary="s + c.boundary);
    }
}

TEST(Multipart, NoBodyWhenEveryBoundaryOccursOrAHeaderWouldBreak) {
    const std::string all =
        "----BouNdaRy--fOsBKwDjKn--krj6RoYg8n--BqiXa1etbG--vghjJJFy5S--HUoWHHxpJN--IkzsNBtjJy--zzzzzzzzzz";
    const std::vector<std::vector<FormPart>> refused = {
        {{"data", all, ""}},
        {{"a", all.substr(0, 48), ""}, {"b", all.substr(48), "application/octet-stream"}},
        // Names and types are the host's own; one that would end its header line is refused.
        {{"na\"me", "x", ""}},
        {{"name", "x", "text/plain\r\nX-Injected: 1"}},
    };
    for (const std::vector<FormPart>& parts : refused) {
        std::string body = "previous body", type = "previous type";
        EXPECT_FALSE(buildMultipartBody(parts, body, type)) << parts[0].name;
        EXPECT_EQ(body, "previous body");
        EXPECT_EQ(type, "previous type");
    }
    // Found wherever it lies in a long part, and not found when one byte of it differs.
    for (std::size_t at = 0; at + 12 <= 200; ++at) {
        std::string data(200, '-');
        data.replace(at, 12, "----BouNdaRy");
        std::string body, type;
        ASSERT_TRUE(buildMultipartBody({{"d", data, ""}}, body, type));
        EXPECT_EQ(type, "multipart/form-data; boundary=--fOsBKwDjKn") << at;
        data[at + 11] = 'Y';
        ASSERT_TRUE(buildMultipartBody({{"d", data, ""}}, body, type));
        EXPECT_EQ(type, "multipart/form-data; boundary=----BouNdaRy") << at;
    }
    // A boundary split over two parts occurs in neither.
    std::string body, type;
    EXPECT_TRUE(buildMultipartBody({{"a", "----BouN", ""}, {"b", "daRy", ""}}, body, type));
    EXPECT_EQ(type, "multipart/form-data; boundary=----BouNdaRy");
}

}  // namespace
