/*
 * Checks the methods and operators that scripts use directly on string values, from substrings and
 * searches to file paths. Expressions run through a StringProbe made anew for each test, and the
 * text form of the result is compared. Where a method has to run on a value other than a string,
 * callMethod supplies that value from the host, since a script expression would not normally reach
 * the method. The last test looks past the text at the identity of the string objects.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/string_probe.h"

namespace {

TEST(StringLibrary, SubstringsClampTheirBounds) {
    StringProbe probe;
    // Out-of-range bounds are pulled into the text instead of failing. RightAt counts from an
    // index, Right from the end. Mid takes a start and a count, and the start is clamped before
    // the count applies: Mid(-3, 2) begins at 0 and still yields two characters, ab. Mid also
    // accepts floats and cuts them, so 1.9 counts as 1.
    expectAll(probe, {
                         {"\"abc\".Left(-5)", "''"},
                         {"\"abc\".Left(99)", "'abc'"},
                         {"\"abc\".Left(2)", "'ab'"},
                         {"\"abc\".Right(2)", "'bc'"},
                         {"\"abc\".Right(-1)", "''"},
                         {"\"abc\".Right(7)", "'abc'"},
                         {"\"abc\".RightAt(1)", "'bc'"},
                         {"\"abc\".RightAt(-4)", "'abc'"},
                         {"\"abc\".RightAt(9)", "''"},
                         {"\"abc\".Mid(1, 1.9)", "'b'"},
                         {"\"abc\".Mid(-3, 2)", "'ab'"},
                         {"\"abc\".Mid(2, 10)", "'c'"},
                         {"\"abc\".Mid(1, -1)", "''"},
                         {"\"abc\".Mid(5, 1)", "''"},
                         {"\"\".IsEmpty()", "1"},
                         {"\"a\".IsEmpty()", "0"},
                         {"\"abc\".Length()", "3"},
                     });
}

TEST(StringLibrary, ParameterFailures) {
    StringProbe probe;
    // Left and Right insist on ints, so 1.5 is refused here although Mid accepts it. SetAt checks
    // in steps: no arguments at all gives the count message, while a missing second argument shows
    // up as a wrong type for param 1. Find rejects a third argument and a start that is not a
    // number.
    expectAll(probe, {
                         {"\"abc\".Left()", "fail: expecting 1 param(s)"},
                         {"\"abc\".Left(\"x\")", "fail: expecting param 0 as int"},
                         {"\"abc\".Right(1.5)", "fail: expecting param 0 as int"},
                         {"\"abc\".RightAt()", "fail: expecting 1 param(s)"},
                         {"\"abc\".Mid(1)", "fail: expecting 2 param(s)"},
                         {"\"abc\".Mid(\"a\", 1)", "fail"},
                         {"\"abc\".Compare()", "fail: expecting 1 param(s)"},
                         {"\"abc\".Compare(1)", "fail"},
                         {"\"abc\".SpanIncluding()", "fail: expecting 1 param(s)"},
                         {"\"abc\".SpanExcluding(3)", "fail"},
                         {"\"abc\".AppendPath()", "fail"},
                         {"\"abc\".AppendPath(1)", "fail"},
                         {"\"abc\".ReplaceCharsInSet(\"x\")", "fail"},
                         {"\"abc\".ReplaceCharsInSet(95, 1)", "fail"},
                         {"\"abc\".Find()", "fail"},
                         {"\"abc\".Find(\"a\", 0, 0)", "fail"},
                         {"\"abc\".Find(\"a\", \"0\")", "fail"},
                         {"\"abc\".Find(table())", "fail"},
                         {"\"abc\".ReverseFind()", "fail: expecting 1 param(s)"},
                         {"\"abc\".ReverseFind(1.0)", "fail"},
                         {"\"abc\".GetAt()", "fail: expecting 1 param(s)"},
                         {"\"abc\".GetAt(\"0\")", "fail: expecting param 0 as int"},
                         {"\"abc\".SetAt()", "fail: expecting 1 param(s)"},
                         {"\"abc\".SetAt(null, 1)", "fail: expecting param 0 as int"},
                         {"\"abc\".SetAt(0)", "fail: expecting param 1 as int"},
                         {"\"abc\".SetAt(0, \"A\")", "fail: expecting param 1 as int"},
                         {"\"abc\".TrimLeft(1)", "fail"},
                         {"\"abc\".TrimRight(1)", "fail"},
                         {"\"abc\".GetExtension(\"x\")", "fail"},
                         {"\"abc\".SetExtension(1)", "fail"},
                         {"\"abc\".GetPath(1.0)", "fail"},
                     });
}

TEST(StringLibrary, ComparisonAndConversion) {
    StringProbe probe;
    // Compare is tested by sign where the texts differ, so its exact value is not fixed here. Int
    // and Float skip leading space, stop at the first character that does not fit and give 0 when
    // nothing can be read, not null. 1e999 is too large and becomes infinity, printed as inf plus
    // the float suffix f. SpanIncluding keeps the leading run made of the given characters;
    // SpanExcluding stops at the first one of them.
    expectAll(probe, {
                         {"\"a\".Compare(\"b\") < 0", "1"},
                         {"\"b\".Compare(\"a\") > 0", "1"},
                         {"\"ab\".Compare(\"ab\")", "0"},
                         {"\"ab\".Compare(\"abc\") < 0", "1"},
                         {"\"ABC\".CompareNoCase(\"abc\")", "0"},
                         {"\"abd\".CompareNoCase(\"ABC\") > 0", "1"},
                         {"\" 42x\".Int()", "42"},
                         {"\"-7\".Int()", "-7"},
                         {"\"x\".Int()", "0"},
                         {"\"x\".Float()", "0f"},
                         {"\" 2.5e1z\".Float()", "25f"},
                         {"\"1e999\".Float()", "inff"},
                         {"\"abc\".String()", "'abc'"},
                         {"\"aBc1\".Upper()", "'ABC1'"},
                         {"\"aBc1\".Lower()", "'abc1'"},
                         {"\"aabbc\".SpanIncluding(\"ab\")", "'aabb'"},
                         {"\"aabbc\".SpanIncluding(\"\")", "''"},
                         {"\"aabbc\".SpanExcluding(\"c\")", "'aabb'"},
                         {"\"aabbc\".SpanExcluding(\"z\")", "'aabbc'"},
                     });
}

// Int, Float and String also accept a number as the value they are called on; Length on an int
// must fail.
TEST(StringLibrary, NumberThisValues) {
    StringProbe probe;
    const gmVariable five = gmVariable::makeInt(5), half = gmVariable::makeFloat(-2.5f);
    EXPECT_EQ(probe.callMethod(five, "Int"), "5");
    // The fraction is cut towards zero, so -2.5 gives -2, not -3.
    EXPECT_EQ(probe.callMethod(half, "Int"), "-2");
    EXPECT_EQ(probe.callMethod(five, "Float"), "5f");
    EXPECT_EQ(probe.callMethod(half, "Float"), "-2.5f");
    EXPECT_EQ(probe.callMethod(five, "String"), "'5'");
    // Floats turn into text with six fixed decimals.
    EXPECT_EQ(probe.callMethod(half, "String"), "'-2.500000'");
    // A method value called on something that is not a string must not read it as one.
    for (const char* name : {"Int", "Float", "String", "Length", "Upper", "GetPath", "Reverse"}) {
        // The method name is added to the output because the loop would otherwise not show which
        // one failed.
        EXPECT_EQ(probe.callMethod(gmVariable(), name), "fail") << name;
    }
    EXPECT_EQ(probe.callMethod(five, "Length"), "fail");
}

TEST(StringLibrary, SearchingAndCharacters) {
    StringProbe probe;
    // Find takes text or a character code, so 99 looks for c. A start outside the text gives -1,
    // and an empty needle is found at the start itself. ReverseFind on aaa gives 0: the
    // overlapping match at 1 is not reported. Code 0 is found at the end, index 4 in a text of
    // four. Bytes read back as signed, so 195 comes out as 195 - 256 = -61, both by GetAt and by
    // index. SetAt returns the text unchanged for a bad index and keeps the low byte of its value,
    // so 321 writes A.
    expectAll(probe, {
                         {"\"abcb\".Find(\"b\")", "1"},
                         {"\"abcb\".Find(\"b\", 2)", "3"},
                         {"\"abcb\".Find(\"b\", 5)", "-1"},
                         {"\"abcb\".Find(\"b\", -1)", "-1"},
                         {"\"abcb\".Find(\"cb\")", "2"},
                         {"\"abcb\".Find(\"x\")", "-1"},
                         {"\"abcb\".Find(99)", "2"},
                         {"\"abcb\".Find(\"\", 2)", "2"},
                         {"\"\".Find(\"b\")", "-1"},
                         {"\"\".Find(98)", "-1"},
                         {"\"\".Find(table())", "-1"},  // no search, so no type check
                         {"\"abc\".Reverse()", "'cba'"},
                         {"\"\".Reverse()", "null"},
                         {"\"aaa\".ReverseFind(\"aa\")", "0"},
                         {"\"abab\".ReverseFind(\"ab\")", "2"},
                         {"\"abab\".ReverseFind(\"x\")", "-1"},
                         {"\"abab\".ReverseFind(98)", "3"},
                         {"\"abab\".ReverseFind(0)", "4"},
                         {"\"abab\".ReverseFind(\"\")", "4"},  // ends: the last place an empty text occurs
                         {"\"abc\".GetAt(3)", "null"},
                         {"\"abc\".GetAt(-1)", "null"},
                         {"\"abc\".GetAt(0)", "97"},
                         {"\"abc\".SetAt(0, 195).GetAt(0)", "-61"},
                         {"\"abc\".SetAt(0, 195)[0]", "-61"},
                         {"\"abc\"[1]", "98"},
                         {"\"abc\"[3]", "null"},
                         {"\"abc\"[\"a\"]", "null"},
                         {"\"abc\".SetAt(5, 65)", "'abc'"},
                         {"\"abc\".SetAt(0, 65)", "'Abc'"},
                         {"\"abc\".SetAt(2, 321)", "'abA'"},
                     });
}

TEST(StringLibrary, ReplacingAndTrimming) {
    StringProbe probe;
    // The first argument is the code of the replacement, an underscore by default, and the second
    // is the set to replace. A replacement that belongs to the set is refused, as is one whose low
    // byte is 0, the terminator of a C string. The trim argument is a set too, not a fixed prefix
    // or suffix: TrimLeft with ab removes a and b one by one until c.
    expectAll(probe, {
                         {"\"a b/c\".ReplaceCharsInSet()", "'a_b_c'"},
                         {"\"a:b\\\\c+d-e\".ReplaceCharsInSet()", "'a_b_c_d_e'"},
                         {"\"a b\".ReplaceCharsInSet(46)", "'a.b'"},
                         {"\"abcab\".ReplaceCharsInSet(120, \"b\")", "'axcax'"},
                         {"\"a b\".ReplaceCharsInSet(45)", "fail"},  // '-' is in the default set
                         {"\"a b\".ReplaceCharsInSet(0)", "fail"},
                         {"\"a b\".ReplaceCharsInSet(256)", "fail"},  // low byte 0
                         {"\"  x \".TrimLeft()", "'x '"},
                         {"\"  x \".TrimRight()", "'  x'"},
                         {"\"\\t\\r\\n x\".TrimLeft()", "'x'"},
                         {"\"abcab\".TrimLeft(\"ab\")", "'cab'"},
                         {"\"abcab\".TrimRight(\"ab\")", "'abc'"},
                         {"\"   \".TrimLeft()", "''"},
                         {"\"\".TrimRight()", "''"},
                     });
}

TEST(StringLibrary, PathMethods) {
    StringProbe probe;
    // GetExtension and SetExtension go by the last dot of the whole text, even one in a directory
    // name, so a.b/c has the extension b/c. GetFilenameNoExt drops the path first and is not
    // affected. AppendPath puts exactly one separator between two parts: it keeps one already on
    // the left, drops one leading the right, and otherwise inserts a backslash. A trailing
    // separator is removed unless the second argument is the int 1, which adds or keeps it; a
    // string there counts as off. An empty left side gets no separator.
    expectAll(probe, {
                         {"\"a.b/c\".GetExtension()", "'b/c'"},
                         {"\"file\".GetExtension()", "''"},
                         {"\"x.png\".GetExtension(1)", "'.png'"},
                         {"\"x.png\".GetExtension(0)", "'png'"},
                         {"\"a/b/c\".GetPath()", "'a/b'"},
                         {"\"a/b/c\".GetPath(1)", "'a/b/'"},
                         {"\"a\\\\b\".GetPath(1)", "'a\\'"},
                         {"\"c\".GetPath()", "''"},
                         {"\"dir.v/name.tar.gz\".GetFilenameNoExt()", "'name.tar'"},
                         {"\"dir.v/name\".GetFilenameNoExt()", "'name'"},
                         {"\"a/b\".GetFilename()", "'b'"},
                         {"\"a\\\\b.c\".GetFilename()", "'b.c'"},
                         {"\"b\".GetFilename()", "'b'"},
                         {"\"a.txt\".SetExtension(\"png\")", "'a.png'"},
                         {"\"a.txt\".SetExtension(\".png\")", "'a.png'"},
                         {"\"a.txt\".SetExtension()", "'a'"},
                         {"\"a\".SetExtension(\"png\")", "'a.png'"},
                         {"\"old.dir/file\".SetExtension(\"png\")", "'old.png'"},
                         {"\"a\".AppendPath(\"b\")", "'a\\b'"},
                         {"\"a/\".AppendPath(\"/b\")", "'a/b'"},
                         {"\"a\".AppendPath(\"b/\")", "'a\\b'"},
                         {"\"a\".AppendPath(\"b/\", 1)", "'a\\b/'"},
                         {"\"a\".AppendPath(\"b\", 1)", "'a\\b\\'"},
                         {"\"a\".AppendPath(\"b\", \"x\")", "'a\\b'"},
                         {"\"\".AppendPath(\"/b\")", "'b'"},
                         {"\"\".AppendPath(\"\", 1)", "''"},
                         {"\"\".AppendPath(\"/\")", "''"},
                     });
}

TEST(StringLibrary, PathJoinOperator) {
    StringProbe probe;
    // The operator joins like AppendPath but leaves an empty side alone: an empty text joined with
    // /file keeps the slash, where AppendPath would strip it. Mixing a string with an int gives
    // null in either order. For two ints it remains exclusive or, 011 ^ 101 = 110, which is 6.
    expectAll(probe, {
                         {"\"dir\" ^ \"file\"", "'dir\\file'"},
                         {"\"dir/\" ^ \"/file\"", "'dir/file'"},
                         {"\"dir\\\\\" ^ \"file\"", "'dir\\file'"},
                         {"\"\" ^ \"/file\"", "'/file'"},
                         {"\"dir/\" ^ \"\"", "'dir/'"},
                         {"\"dir\" ^ 1", "null"},
                         {"1 ^ \"dir\"", "null"},
                         {"3 ^ 5", "6"},  // ints keep their own operator
                     });
}

TEST(StringLibrary, ResultsAreInternedStrings) {
    StringProbe probe;
    gmMachine& machine = probe.machine();
    EXPECT_EQ(probe.eval("\"xabc\".RightAt(1)"), "'abc'");
    // The host asks for abc only after a script method has produced the same text, so the two ways
    // of making a string meet in one table.
    gmStringObject* abc = machine.allocStringObject("abc");
    // An equal text is the same object, so identity comparison in scripts holds.
    EXPECT_EQ(probe.eval("\"xabc\".RightAt(1) == \"abc\""), "1");
    // Reading the length through the host pointer checks that it still refers to the
    // three-character text after the second script run.
    EXPECT_EQ(abc->getLength(), 3);
}

}  // namespace
