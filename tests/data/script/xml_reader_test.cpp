/*
 * Checks the reader that turns a small XML dialect into script tables, and the tag scanner
 * readXmlTag. The input is mostly short text, and the resulting table is rendered back to text for
 * comparison. Many cases are malformed on purpose: the reader reports no error but returns what it
 * had read so far. The cursor's final position is checked where it matters to a caller that reads
 * on.
 */
#include "data/script/xml_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "data/script_value_text.h"
#include "script/machine.h"

using testing_script::valueText;

namespace {

class XmlReaderTest : public ::testing::Test {
protected:
    // Parses from offset 0 and renders the table as text. The optional out parameter receives the
    // offset where reading stopped.
    std::string read(std::string_view text, size_t* position = nullptr) {
        XmlCursor cursor{text, 0};
        gmTableObject* t = parseXmlToTable(&machine, cursor);
        if (position) *position = cursor.position;
        return valueText(gmVariable(t));
    }

    gmMachine machine;
};

struct Case {
    const char* text;
    const char* expected;
};

// Elements without a key get the next integer index, and tableElement nests a new table. Entities
// are left undecoded, and a repeated attribute keeps its last value. An unclosed comment hides the
// rest of the input, while an unclosed quote takes the rest as its value and the element still
// counts.
TEST_F(XmlReaderTest, ReadsTheDialectIntoTables) {
    const Case cases[] = {
        {"", "{}"},
        {"  \n\t ", "{}"},
        {"<!-- a --> <!-- b -->", "{}"},
        {R"(<tableElement key="a"><element key="x" value="1"/><element value="2.5"/></tableElement>)"
         R"(<element value="hello"/>)",
         R"({0: "hello", "a": {0: 2.5f, "x": 1}})"},
        {R"(<tableElement/><tableElement key="t"></tableElement>)", R"({0: {}, "t": {}})"},
        {R"(<tableElement><tableElement><element value="1"/></tableElement></tableElement>)",
         "{0: {0: {0: 1}}}"},
        {R"(<element value="a"/><!-- <element value="hidden"/> --><element value="b"/>)",
         R"({0: "a", 1: "b"})"},
        {R"(<element value="a"/><!-- never closed <element value="b"/>)", R"({0: "a"})"},
        {R"(<element value='single' key='k'/>)", R"({"k": "single"})"},
        {R"(<element value="&amp;"/>)", R"({0: "&amp;"})"},
        {R"(<element value="1" value="2"/>)", "{0: 2}"},
        {R"(<element   key = "k"   value = "v" />)", R"({"k": "v"})"},
        {R"(<element value="unterminated/>)", R"({0: "unterminated/>"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST_F(XmlReaderTest, KeysAndTheNextIndex) {
    const Case cases[] = {
        {R"(<element value="a"/><element value="b"/><element value="c"/>)", R"({0: "a", 1: "b", 2: "c"})"},
        {R"(<element key="5" value="a"/><element value="b"/>)", R"({5: "a", 6: "b"})"},
        {R"(<element key="5" value="a"/><element key="2" value="b"/><element value="c"/>)",
         R"({2: "b", 5: "a", 6: "c"})"},
        {R"(<element value="a"/><element key="0" value="b"/><element value="c"/>)", R"({0: "b", 1: "c"})"},
        {R"(<element key="3"/><element key="03"/><element key="3x"/>)", R"({3: ""})"},
        {R"(<element key="1.5" value="a"/>)", R"({1: "a"})"},
        {R"(<element key="x3" value="a"/>)", R"({"x3": "a"})"},
        {R"(<element key="" value="a"/>)", R"({"": "a"})"},
        {R"(<element key="-4" value="a"/><element value="b"/>)", R"({-4: "a", 0: "b"})"},
        {R"(<element key="2147483647" value="a"/><element value="b"/>)",
         R"({-2147483648: "b", 2147483647: "a"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

// The rows fit a comparison of the leading integer with the leading float. Where they agree, the
// integer is kept, as for 7.0 and 3abc. For 1e3 they are 1 and 1000, so the float wins. 16777217
// has no exact float and rounds to 16777216, so the two differ and the result is a float. Text
// with no leading number stays a string.
TEST_F(XmlReaderTest, ElementValuesBecomeIntsFloatsOrStrings) {
    const Case cases[] = {
        {"7", "7"},
        {"-12", "-12"},
        {"7.5", "7.5f"},
        {"7.0", "7"},
        {"1e3", "1000f"},
        {"16777216", "16777216"},
        {"16777217", "16777216f"},
        {" 42", "42"},
        {"3abc", "3"},
        {"abc", R"("abc")"},
        {"", R"("")"},
        {".5", "0.5f"},
        {"inf", "inff"},
    };
    for (const Case& c : cases) {
        std::string text = std::string(R"(<element value=")") + c.text + R"("/>)";
        EXPECT_EQ(read(text), std::string("{0: ") + c.expected + "}") << c.text;
    }
    EXPECT_EQ(read("<element/>"), R"({0: ""})");
}

// An unknown element hides its whole content, so a document wrapped in root reads as empty, and an
// unclosed one swallows what follows. Stray text ends the level. It is not consumed, so text
// inside a tableElement stops the outer level too.
TEST_F(XmlReaderTest, OtherElementsAreSkippedWithTheirContent) {
    const Case cases[] = {
        {R"(<other><element value="1"/><tableElement><element value="2"/></tableElement></other>)"
         R"(<element value="3"/>)",
         "{0: 3}"},
        {R"(<other/><element value="1"/>)", "{0: 1}"},
        {R"(<root><element value="1"/></root>)", "{}"},
        {R"(<other><element value="1"/>)", "{}"},
        {R"(<element value="1"/>text<element value="2"/>)", "{0: 1}"},
        {R"(<tableElement><element value="1"/>text</tableElement><element value="2"/>)", "{0: {0: 1}}"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST_F(XmlReaderTest, ClosingTagEndsTheLevelAndLeavesTheCursorOnIt) {
    size_t position = 0;
    EXPECT_EQ(read(R"(<element value="1"/> </tableElement><element value="2"/>)", &position), "{0: 1}");
    // The first element takes 20 characters and the space one more, so 21 is the offset of the
    // closing tag's opening bracket.
    EXPECT_EQ(position, 21u);
    EXPECT_EQ(read("  <>", &position), "{}");
    EXPECT_EQ(position, 4u);
}

// Processing instructions are skipped, but a DOCTYPE ends the reading. Stray characters between
// attributes are passed over, and a tag cut off by the end of the input still yields its empty
// value or table.
TEST_F(XmlReaderTest, UnknownConstructsNeverStopProgress) {
    const Case cases[] = {
        {R"(<?xml version="1.0" encoding="UTF-8"?><element value="1"/>)", "{0: 1}"},
        {R"(<?xml version="1.0"?><!-- c --><tableElement><?pi ?><element value="2"/></tableElement>)",
         "{0: {0: 2}}"},
        {"<?xml never closed", "{}"},
        {R"(<!DOCTYPE data><element value="1"/>)", "{}"},
        {R"(<element data-x="1" value="2"/>)", "{0: 2}"},
        {R"(<element ?! value="2" .-/>)", "{0: 2}"},
        {R"(<element value="1" = "x"/>)", "{0: 1}"},
        {"<element", R"({0: ""})"},
        {"<tableElement", "{0: {}}"},
        {"<", "{}"},
        {"<<<<", "{}"},
        {"</", "{}"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST_F(XmlReaderTest, DeepNestingStopsAtTheBoundWithWhatWasRead) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "<element value=\"1\"/><tableElement>";
    XmlCursor cursor{text, 0};
    gmTableObject* t = parseXmlToTable(&machine, cursor);
    int depth = 0;
    // Each level holds the value 1 at index 0 and the next table at index 1. The walk ends where
    // index 1 holds no table, which must be after exactly kXmlMaxDepth levels.
    for (; t; ++depth) {
        EXPECT_EQ(valueText(t->get(0)), "1") << depth;
        t = t->get(1).getTableObject();
    }
    EXPECT_EQ(depth, kXmlMaxDepth);
    // The parser gives up at the bound and does not scan the remaining levels.
    EXPECT_LT(cursor.position, text.size());
}

TEST_F(XmlReaderTest, ReadXmlTagReportsNameAttributesAndFlags) {
    XmlTag tag;
    XmlCursor cursor{R"( <!-- c --> <a:b_1 x="1" y='2' x="3"/>rest)", 0};
    ASSERT_TRUE(readXmlTag(cursor, tag));
    EXPECT_EQ(tag.name, "a:b_1");
    EXPECT_FALSE(tag.closing);
    EXPECT_TRUE(tag.selfClosing);
    // The two x attributes count as one entry holding the later value.
    ASSERT_EQ(tag.attributes.size(), 2u);
    EXPECT_EQ(*tag.attribute("x"), "3");
    EXPECT_EQ(*tag.attribute("y"), "2");
    EXPECT_EQ(tag.attribute("z"), nullptr);
    EXPECT_EQ(cursor.text.substr(cursor.position), "rest");

    XmlCursor closing{"</tableElement >", 0};
    // The same tag object is reused, so the scan must also clear the attributes and flags of the
    // previous tag.
    ASSERT_TRUE(readXmlTag(closing, tag));
    EXPECT_TRUE(tag.closing);
    EXPECT_FALSE(tag.selfClosing);
    EXPECT_EQ(tag.name, "tableElement");
    EXPECT_TRUE(tag.attributes.empty());
    EXPECT_EQ(closing.position, closing.text.size());

    XmlCursor text{"plain", 0};
    EXPECT_FALSE(readXmlTag(text, tag));
    // A failed read leaves the cursor where it was, so the caller can still see the text.
    EXPECT_EQ(text.position, 0u);
}

// Collection must be allowed again after parsing, or the machine would go on without freeing
// memory.
TEST_F(XmlReaderTest, ReadingHoldsCollectionOffAndRestoresTheFlag) {
    parseXmlToTable(&machine, std::string_view(R"(<element value="1"/>)"));
    EXPECT_TRUE(machine.isCollectionAllowed());
}

}  // namespace
