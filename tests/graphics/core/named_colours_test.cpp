// The named-colour table: colours.dat text read as whitespace-separated records up to the first
// unreadable one, stable ids, and schemes applied by copying their variants over the roles.
#include <gtest/gtest.h>

#include "graphics/core/named_colours.h"

namespace {

TEST(NamedColours, ReadsRecordsUpToTheFirstUnreadableOne) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
        bool ok;
        std::size_t line, column;
    };
    const Case cases[] = {
        {"a 1 0 0\nb 0 1 0\n", {"a", "b"}, true, 0, 0},
        {"a 1 0 0 b 0 1", {"a"}, false, 1, 9},            // the file ends inside b
        {"# comment\nx 1 1 1\n", {}, false, 1, 1},        // '#' is a name, "comment" no number
        {"\n\n  a\t0.5e0 -1 +2.\n", {"a"}, true, 0, 0},   // any whitespace, any real
        {"a 1 0 0\n  b nan 0 0\n", {"a"}, false, 2, 3},   // nan is not a decimal real
        {"a 1 0 0 0.5 0 0 0", {"a", "0.5"}, true, 0, 0},  // a fifth value starts a record
    };
    for (const Case& c : cases) {
        NamedColourTable table;
        const ColoursReadResult result = table.read(c.text);
        EXPECT_EQ(table.names(), c.names) << c.text;
        EXPECT_EQ(result.ok, c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(result.line, c.line) << c.text;
            EXPECT_EQ(result.column, c.column) << c.text;
        }
    }
}

TEST(NamedColours, ARepeatedNameKeepsItsIdAndEveryColourIsOpaque) {
    NamedColourTable table;
    table.read("a 0.1 0.2 0.3\nb 0 0 0\na 2 3 4\n");
    EXPECT_EQ(table.idOf("a"), 0);
    EXPECT_EQ(table.idOf("b"), 1);
    const ColourValue* a = table.find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->r, 2.0f);  // not clamped
    EXPECT_FLOAT_EQ(a->a, 1.0f);
    table.read("c 1 1 1");
    EXPECT_EQ(table.names(), (std::vector<std::string>{"a", "b", "c"}));  // reading adds
}

TEST(NamedColours, SchemesCopyTheirVariantsOverTheRoles) {
    NamedColourTable table;
    table.read("ground_fill 0.1 0.1 0.1\ns2_ground_fill 0.9 0.8 0.7\ns2_clear 0 0 1\ns-3_clear 1 0 0\n");
    ColourValue colour;
    ASSERT_TRUE(table.lookupScheme("ground_fill", colour));
    EXPECT_FLOAT_EQ(colour.r, 0.1f);
    table.applyScheme(2);
    ASSERT_TRUE(table.lookupScheme("ground_fill", colour));
    EXPECT_FLOAT_EQ(colour.r, 0.9f);
    // The role had no plain entry: applying gave it one with the next id.
    EXPECT_EQ(table.idOf("clear"), 4);
    table.applyScheme(0);
    ASSERT_TRUE(table.lookupScheme("ground_fill", colour));
    EXPECT_FLOAT_EQ(colour.r, 0.9f);  // switching back restores nothing
    table.applyScheme(-3);
    ASSERT_TRUE(table.lookupScheme("clear", colour));
    EXPECT_FLOAT_EQ(colour.r, 1.0f);
    EXPECT_FALSE(table.lookupScheme("", colour));
    EXPECT_FALSE(table.lookupScheme("missing", colour));
}

TEST(NamedColours, AVariantAddedAfterAnApplyIsFoundByTheNextApply) {
    NamedColourTable table;
    table.read("s1_grid 0 1 0");
    table.applyScheme(1);
    table.read("s1_vibe_fill 0.5 0.5 0.5");
    table.applyScheme(1);
    ASSERT_NE(table.find("vibe_fill"), nullptr);
    EXPECT_FLOAT_EQ(table.find("vibe_fill")->g, 0.5f);
}

TEST(NamedColours, RoleIndicesFollowTheFixedList) {
    EXPECT_EQ(schemeRoleIndex("debug"), 0);
    EXPECT_EQ(schemeRoleIndex("clear"), 5);
    EXPECT_EQ(schemeRoleIndex("game_out"), 46);
    EXPECT_EQ(schemeRoleIndex("not a role"), 0);
}

}  // namespace
