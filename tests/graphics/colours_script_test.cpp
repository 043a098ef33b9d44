// COLOUR tables, ColourManager and COLOURSCHEME_* as scripts see them.
#include "draw_list_fixture.h"

namespace {

// Fixture with five known colours in place of a colour file. Their order counts as well, since a
// colour's id is its position: red is 2 and the next new name gets 5.
class Colours : public gfxtest::DrawListScriptTest {
protected:
    Colours() {
        graphics().colours.read(
            "ground_fill 0.1 0.2 0.3\ns2_ground_fill 0.9 0.8 0.7\nred 1 0 0\nblue 0 0 1\ndebug 0.5 0.5 0\n");
    }
    // The value of one expression, as a float (ints converted).
    float value(const std::string& expression) {
        // The result goes through one global that each call overwrites, so read it before asking
        // for the next value.
        run("global out = " + expression + ";");
        return globalFloat("out");
    }
};

TEST_F(Colours, ColourTablesAndTheirMethods) {
    struct Case {
        const char* expression;
        float expected;
    };
    // The less obvious values: half red gives index 127 because 127.5 is cut and not rounded; hue
    // is a fraction of a full turn, so blue is 240/360; the grey of white is the square root of 3,
    // the length of (1, 1, 1), and is not clamped to 1; red and blue mixed evenly have the hue
    // 300/360.
    const Case cases[] = {
        {"COLOUR().getRed()", 0.0f},
        {"COLOUR().getAlpha()", 1.0f},
        {"COLOUR(1, \"x\").getRed()", 1.0f},
        {"COLOUR(1, \"x\").getGreen()", 0.0f},
        {"COLOUR(0.5, 0, 0).getRedIndexed()", 127.0f},
        {"COLOUR(1, 1, 1).getBrightness()", 1.0f},
        {"COLOUR(0, 0, 1).getHue()", 0.6666667f},
        {"COLOUR(1, 0, 0).getHue()", 0.0f},
        {"COLOUR(1, 1, 1).makeWithShade(0.5).getRed()", 0.5f},
        {"COLOUR(0, 0, 0).makeWithShade(0.5).getBlue()", 0.5f},
        {"COLOUR(1, 1, 1).makeAsGrayscale().getGreen()", 1.7320508f},
        {"COLOUR(0.5, 0.5, 0.5, 0.25).makeWithIntensity(2).getAlpha()", 0.25f},
        {"COLOUR_MakeInterpolatedColour(0.5, COLOUR(1, 0, 0), COLOUR(0, 0, 1)).getHue()", 0.8333333f},
    };
    for (const Case& c : cases) EXPECT_NEAR(value(c.expression), c.expected, 1e-5) << c.expression;
}

TEST_F(Colours, SettersStoreClampedOrIndexedValues) {
    // 300 is clamped to full red, 127.9 is cut to 127 before it is scaled by 1/255, and -3 is
    // clamped to 0. An alpha of null reads as 1. The channels are copied out before setHSL, which
    // overwrites them.
    run("global c = COLOUR(0.2, 0.2, 0.2); c.setRedIndexed(300); c.setGreenIndexed(127.9); c.setBlue(-3);"
        "c.a = null; global a = c.getAlpha(); global r = c.r; global g = c.g; global b = c.b;"
        "c.setHSL(0.6666667, 1, 0.5); global hb = c.b;");
    EXPECT_FLOAT_EQ(globalFloat("r"), 1.0f);
    EXPECT_FLOAT_EQ(globalFloat("g"), 127.0f * 0.003921569f);
    EXPECT_FLOAT_EQ(globalFloat("b"), 0.0f);
    EXPECT_FLOAT_EQ(globalFloat("a"), 1.0f);
    EXPECT_NEAR(globalFloat("hb"), 1.0f, 1e-5);
    // Argument failures end the script.
    for (const char* failing :
         {"COLOUR(1, 1, 1).setRed(\"x\");", "COLOUR_MakeInterpolatedColour(0.5, 1, 2);"}) {
        // The global turns 1 only if the script gets past the failing call, so a 0 proves that the
        // script ended there.
        machine.executeString((std::string("global after = 0; ") + failing + " after = 1;").c_str(), nullptr,
                              true, "t.gm");
        printScriptErrors(&machine);
        EXPECT_EQ(global("after").getInt(), 0) << failing;
    }
}

TEST_F(Colours, TheSchemeVariantWinsWhileItsSchemeIsCurrent) {
    EXPECT_FLOAT_EQ(value("ColourManager.getColour(\"ground_fill\").r"), 0.1f);
    EXPECT_FLOAT_EQ(value("COLOURSCHEME_GetCurrentSchemeID()"), 0.0f);
    // The fraction is cut, so 2.9 selects scheme 2, and the plain name then finds the entry with
    // the s2_ prefix.
    run("COLOURSCHEME_SetColourScheme(2.9);");
    EXPECT_FLOAT_EQ(value("COLOURSCHEME_GetCurrentSchemeID()"), 2.0f);
    EXPECT_FLOAT_EQ(value("ColourManager.getColour(\"ground_fill\").r"), 0.9f);
    run("COLOURSCHEME_SetColourScheme(0);");
    // Setting scheme 0 does not bring back the plain 0.1: the lookup still gives the value of
    // scheme 2.
    EXPECT_FLOAT_EQ(value("ColourManager.getColour(\"ground_fill\").r"), 0.9f);
    EXPECT_FLOAT_EQ(value("COLOURSCHEME_GetColour(\"not a role\").r"), 0.5f);  // the debug colour
    EXPECT_FLOAT_EQ(value("COLOURSCHEME_GetCOLOURSCHEMEID(\"clear\")"), 5.0f);
    EXPECT_FLOAT_EQ(value("ColourManager.getColour(\"missing\").g"), 1.0f);
}

TEST_F(Colours, TheManagerNamesColoursByIdAndMixesThem) {
    EXPECT_FLOAT_EQ(value("ColourManager.getColourID(\"red\")"), 2.0f);
    // Asking for the id of an unknown name adds it, and the new colour can be read by that name
    // afterwards.
    EXPECT_FLOAT_EQ(value("ColourManager.getColourID(\"brand new\")"), 5.0f);
    EXPECT_FLOAT_EQ(value("ColourManager.getColour(\"brand new\").b"), 1.0f);
    run("global names = ColourManager.getColourNames(); global first = names[0];"
        "global file = ColourManager.getCurrentFilename();");
    EXPECT_STREQ(global("first").getCString(), "ground_fill");
    EXPECT_STREQ(global("file").getCString(), "Trundel/colours.dat");
    // An amount of 1 takes the first colour entirely. The first colour is given as id 0, which is
    // ground_fill with its red of 0.1, and the unknown second name has no weight.
    EXPECT_FLOAT_EQ(value("ColourManager.makeInterpolatedColour(1, 0, \"x\").r"), 0.1f);
    // With a target table the mix is written into that table and the same table is returned. Its
    // alpha stays 0.5, so only the colour channels are replaced.
    run("global target = table(a = 0.5);"
        "global back = ColourManager.makeInterpolatedColour(1, COLOUR(1, 0, 0), \"blue\", target);");
    gmTableObject* target = global("target").getTableObject();
    EXPECT_EQ(global("back").getTableObject(), target);
    EXPECT_FLOAT_EQ(target->getByString(&machine, "r").getFloat(), 1.0f);
    EXPECT_FLOAT_EQ(target->getByString(&machine, "a").getFloat(), 0.5f);
    run("ColourManager.setColour(\"mine\", \"red\");");
    EXPECT_FLOAT_EQ(value("ColourManager.getColour(\"mine\").r"), 1.0f);
}

TEST_F(Colours, SchemeColoursOnDrawLists) {
    // The first call stores the colour on the list's stack and in the fields of its script table.
    // The second, given only the list, must leave red with alpha 0.5 in place.
    run("global l = Video.createDrawList(); COLOURSCHEME_SetColour(\"red\", 0.5, l);"
        "global la = l.a; COLOURSCHEME_SetColour(l);");
    const DrawList& list = lists().getDrawList(listIndexOf("l"));
    EXPECT_FLOAT_EQ(list.colourStack.back()[0], 1.0f);
    EXPECT_FLOAT_EQ(list.colourStack.back()[3], 0.5f);
    EXPECT_FLOAT_EQ(globalFloat("la"), 0.5f);
    run("COLOURSCHEME_SetInterpolatedColour(1, \"ground_fill\", \"debug\", 0.25, l);");
    EXPECT_FLOAT_EQ(list.colourStack.back()[0], 0.1f);
    EXPECT_FLOAT_EQ(list.colourStack.back()[3], 0.25f);
    // An unknown name sets red to 1 instead of raising. The mix runs through the hue: a quarter
    // red and three quarters blue give a hue of 0.75 at full saturation, so blue stays 1, where
    // mixing the channels would give 0.75.
    run("l.setColour(\"nowhere\"); global lr = l.r; l.setInterpolatedColour(0.25, \"red\", \"blue\");");
    EXPECT_FLOAT_EQ(globalFloat("lr"), 1.0f);
    EXPECT_NEAR(list.colourStack.back()[2], 1.0f, 1e-5);
    EXPECT_EQ(list.colourSetStack.back(), 1);
    // Fill and outline are stored as they were passed, a name or an id, and are not resolved to a
    // colour here. The table of entries is removed, so none made for earlier colours can remain.
    run("global tex = table(_hostPaletteEntries = table()); COLOURSCHEME_SetGeneratedPaletteColour(tex, "
        "\"red\", 3);"
        "global fill = tex._hostPaletteFill; global outline = tex._hostPaletteOutline;");
    EXPECT_STREQ(global("fill").getCString(), "red");
    EXPECT_EQ(global("outline").getInt(), 3);
    EXPECT_TRUE(global("tex").getTableObject()->getByString(&machine, "_hostPaletteEntries").isNull());
}

}  // namespace
