// Notes and scales: note names, the note of a scale position under modes and transpositions, the
// position of a height, and the scale-of-the-world process's methods on its behaviour table.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "app/script_eval.h"
#include "audio/scales.h"

namespace {

// A name is one capital letter, an optional small s and one octave digit, and its number is 12
// times the octave plus the semitone: Fs3 is 3 * 12 + 6 = 42. BASE_NOTE is 96, one past B7. The
// refused names give -1, among them Es and Bs, octave 8, a lower-case letter and a second digit.
TEST(NoteNames, ParseAsTheNoteRulesSay) {
    struct Case {
        const char* name;
        int note;
    };
    const std::vector<Case> cases = {
        {"C4", 48},  {"Cs4", 49}, {"B7", 95}, {"C0", 0},   {"A3", 45},  {"Fs3", 42},       {"BASE_NOTE", 96},
        {"Es4", -1}, {"Bs2", -1}, {"C8", -1}, {"c4", -1},  {"C", -1},   {"C44", -1},       {"Css4", -1},
        {"", -1},    {"H4", -1},  {"Cs", -1}, {"CS4", -1}, {"C-1", -1}, {"base_note", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(noteNumberOfName(c.name), c.note) << c.name;
}

TEST(ScaleNotes, ModesRotateWithinAnOctaveAndTranspositionsClamp) {
    const Scale& major = *scaleAt(0);
    struct Case {
        int position, mode, transpose, note;
    };
    // A position splits into octave and degree by the list's count, so 7 is 48 + 12 = 60. Mode -7
    // at position 0 gives 24, two octaves under 48, where rounding down would give 36. The sum is
    // held to 0..95: 50 + 60 ends at 95 and 50 - 60 at 0, while +45 and -50 land exactly on the
    // ends. Position INT_MAX alone adds 306783378 * 12 semitones, more than a 32-bit int holds,
    // and must still outweigh a transposition of INT_MIN.
    const std::vector<Case> cases = {
        {0, 0, 0, 48},
        {1, 0, 0, 50},
        {2, 0, 0, 52},
        {3, 0, 0, 53},
        {4, 0, 0, 55},
        {5, 0, 0, 57},
        {6, 0, 0, 59},
        {7, 0, 0, 60},
        {14, 0, 0, 72},
        // Mode 3: the rotated degree wraps to the list's start without an octave.
        {0, 3, 0, 53},
        {3, 3, 0, 59},
        {4, 3, 0, 48},
        {6, 3, 0, 52},
        {7, 3, 0, 65},
        // Negative modes: division and remainder toward zero.
        {0, -1, 0, 47},
        {1, -1, 0, 36},
        {7, -1, 0, 35},
        {0, -8, 0, 35},
        {0, -7, 0, 24},
        {1, 0, 60, 95},
        {1, 0, -60, 0},
        {1, 0, 45, 95},
        {1, 0, -50, 0},
        {0, INT_MAX, 0, 95},
        {0, INT_MIN, 0, 0},
        {INT_MAX, 0, INT_MIN, 95},
        {INT_MAX, INT_MIN, INT_MAX, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noteAtScalePosition(major, c.position, c.mode, c.transpose), c.note)
            << c.position << " mode " << c.mode << " transpose " << c.transpose;
}

TEST(ScaleNotes, CountsOfTheListsAgainstNotesPerOctave) {
    struct Case {
        int index;
        const char* name;
        std::size_t count;
        int perOctave;
        int lastNote;
    };
    // PEN lists 15 notes at 5 per octave, so the two numbers cannot stand in for each other: its
    // position 15 falls from 81 back to 12 above the first entry.
    for (const Case& c : {Case{0, "MAJ", 7, 7, 59}, Case{1, "PEN", 15, 5, 81}, Case{2, "MIN", 15, 7, 69},
                          Case{3, "CHR", 17, 12, 64}}) {
        const Scale* scale = scaleAt(c.index);
        // An unknown index gives null, so the test has to stop here before the pointer is used.
        ASSERT_NE(scale, nullptr);
        EXPECT_STREQ(scale->name, c.name);
        EXPECT_EQ(scale->notes.size(), c.count);
        EXPECT_EQ(scale->notesPerOctave, c.perOctave);
        EXPECT_EQ(scale->notes.back(), c.lastNote);
        // The list wraps by count, not by notes per octave: one past the end is an octave above the first.
        EXPECT_EQ(noteAtScalePosition(*scale, static_cast<int>(c.count), 0, 0), scale->notes.front() + 12);
    }
    // The valid indexes are 0 to 3, and the neighbours on both sides give null instead of
    // wrapping.
    EXPECT_EQ(scaleAt(-1), nullptr);
    EXPECT_EQ(scaleAt(4), nullptr);
}

TEST(ScalePositions, HeightsAcrossABandInSinglePrecision) {
    struct Case {
        float y;
        int offset;
        int count;
        int position;
    };
    // The cases fit rows 2.44 high, nine of them for seven notes, so a band repeats every 21.96.
    // The position is the row less one plus the offset, held to 0..INT_MAX: 4.89 is in row 2 and
    // gives 1, or 4 with offset 3, and height 0 with offset 5 gives 4. A height of -0.01 counts
    // from the top of the band below, hence 7. The samples sit about 0.01 from the row edges,
    // where a change of rounding would show.
    const std::vector<Case> cases = {
        {0.0f, 0, 7, 0},   {2.43f, 0, 7, 0},
        {2.45f, 0, 7, 0},  {4.89f, 0, 7, 1},
        {7.33f, 0, 7, 2},  {21.95f, 0, 7, 7},
        {21.97f, 0, 7, 0}, {-0.01f, 0, 7, 7},
        {-2.45f, 0, 7, 6}, {-19.5f, 0, 7, 0},
        {4.89f, 3, 7, 4},  {0.0f, 5, 7, 4},
        {4.89f, -9, 7, 0}, {4.89f, INT_MAX, 7, INT_MAX},
        {4.89f, 0, 15, 1}, {43.93f, 0, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scalePositionOfHeight(c.y, c.offset, c.count), c.position) << c.y << " offset " << c.offset;
}

class ScaleProcessTest : public apptest::ScriptEvalTest {
protected:
    // The function keeps its behaviour table in the global B as well, so a test can look at the
    // state without going through S. The check is an EXPECT because the fatal ASSERT macros return
    // from the function and cannot be used in a constructor.
    ScaleProcessTest() {
        // The state lives on the behaviour table the process function returns.
        EXPECT_EQ(run("global Trundel_ScaleOfTheWorld = function(p) { global B = table();"
                      " return table(kind = \"scale\", _hostBehavior = B); };"
                      "global S = GameSystem.runProcess(\"Trundel_ScaleOfTheWorld\");"),
                  0);
    }
};

TEST_F(ScaleProcessTest, ScaleStateAndTheNotesOfHeights) {
    EXPECT_EQ(evalText("S.getCurrentScaleDescription()"), "MAJ");
    EXPECT_EQ(evalInt("S.getNumNotesPerOctave()"), 7);
    EXPECT_EQ(evalInt("S.getRootNote()"), 48);
    // Heights are script text, to be spliced into the call below. A height of 7 is in row 2 (7 /
    // 2.44 = 2.87), so position 1 and note 50; 21.97 has entered the next band and starts again at
    // 48.
    const std::vector<std::pair<const char*, int>> heights = {
        {"0", 48}, {"2.45", 48}, {"4.89", 50}, {"21.97", 48}, {"7", 50}};
    for (const auto& [y, note] : heights)
        EXPECT_EQ(evalInt(std::string("S.getNoteWithPositionAndOffset(table(y = ") + y + "))"), note) << y;
    EXPECT_EQ(evalInt("S.getNoteWithPositionAndOffset(table())"), 48) << "a missing y counts as 0";
    // Position 1 plus offset 2 is position 3 of the major list.
    EXPECT_EQ(evalInt("S.getNoteWithPositionAndOffset(table(y = 4.89), 2)"), 53);
    // Position 1 plus offset 6 is 7, and the index is taken within the seven notes, so it wraps to
    // 0.
    EXPECT_EQ(evalInt("S.getNoteIndexWithPositionAndOffset(table(y = 4.89), 6)"), 0);

    // The root is position 0 under the current mode and transposition: mode 3 starts at 53, and 2
    // more make 55.
    ASSERT_EQ(run("S.setModeIndex(3); S.setTranspose(2);"), 0);
    EXPECT_EQ(evalInt("S.getRootNote()"), 55);
    EXPECT_EQ(evalInt("S.getModeIndex()"), 3);
    EXPECT_EQ(evalInt("B._hostModeIndex"), 3) << "the behaviour table holds the state";
    // The process table must hold no copy of its own, or the two could drift apart.
    EXPECT_TRUE(global("S").getTableObject()->getByString(&machine, "_hostModeIndex").isNull());
    // -1.7 is cut toward zero to -1, not down to -2. A text transposition counts as 0 and replaces
    // the 2 set before, so the root is 59 - 12 = 47.
    ASSERT_EQ(run("S.setModeIndex(-1.7); S.setTranspose(\"x\");"), 0);
    EXPECT_EQ(evalInt("S.getModeIndex()"), -1);
    EXPECT_EQ(evalInt("S.getTranspose()"), 0);
    EXPECT_EQ(evalInt("S.getRootNote()"), 47);

    // Out-of-range numbers saturate; NaN and infinities give 0.
    setGlobal("huge", gmVariable::makeFloat(1e20f));
    setGlobal("nan", gmVariable::makeFloat(std::nanf("")));
    setGlobal("inf", gmVariable::makeFloat(-INFINITY));
    ASSERT_EQ(run("S.setTranspose(huge); S.setModeIndex(nan);"), 0);
    EXPECT_EQ(evalInt("S.getTranspose()"), INT_MAX);
    EXPECT_EQ(evalInt("S.getModeIndex()"), 0);
    // 48 plus INT_MAX has to end at the top note, not wrap to a negative one.
    EXPECT_EQ(evalInt("S.getRootNote()"), 95);
    ASSERT_EQ(run("S.setTranspose(inf);"), 0);
    EXPECT_EQ(evalInt("S.getTranspose()"), 0);
}

TEST_F(ScaleProcessTest, ScaleIndexesWrapAndBadOnesFail) {
    ASSERT_EQ(run("S.setScaleIndex(3); S.nextScale();"), 0);
    EXPECT_EQ(evalInt("S.getScaleIndex()"), 0);
    ASSERT_EQ(run("S.lastScale();"), 0);
    EXPECT_EQ(evalInt("S.getScaleIndex()"), 3);
    EXPECT_EQ(evalText("S.getCurrentScaleDescription()"), "CHR");
    // -6 + 1 = -5, and -5 % 4 is -1, so stepping can leave an index that names no scale.
    ASSERT_EQ(run("S.setScaleIndex(-6); S.nextScale();"), 0);
    EXPECT_EQ(evalInt("S.getScaleIndex()"), -1) << "the remainder keeps the dividend's sign";
    // One past INT_MAX is 2147483648, a multiple of 4, so the step must give 0.
    ASSERT_EQ(run("S.setScaleIndex(2147483647); S.nextScale();"), 0);
    EXPECT_EQ(evalInt("S.getScaleIndex()"), 0);

    // The setter accepts an index without a scale; the failure comes later, from the methods that
    // need one.
    ASSERT_EQ(run("S.setScaleIndex(4);"), 0);
    std::string said;
    for (const char* call : {"S.getRootNote();", "S.getCurrentScaleDescription();",
                             "S.getNumNotesPerOctave();", "S.getNoteWithPositionAndOffset(table(y = 1));",
                             "S.getTransposeTop(1);", "S.getCurrentTransposeIndex();"}) {
        EXPECT_TRUE(raises(call)) << call;
        said += err;
    }
    EXPECT_EQ(said.find("GM: expecting"), std::string::npos)
        << "the scale methods fail without a message: " << said;
    EXPECT_FALSE(raises("S.getTransposeTop(1, 1);")) << "a named scale still works";
    ASSERT_EQ(run("S.setScaleIndex(-1);"), 0);
    EXPECT_TRUE(raises("S.getRootNote();"));
    // A valid scale is needed for the calls below, or they would fail because of the scale and not
    // their arguments.
    ASSERT_EQ(run("S.setScaleIndex(1);"), 0);
    EXPECT_FALSE(raises("S.getRootNote();"));

    for (const char* call :
         {"S.setScaleIndex();", "S.getNoteWithPositionAndOffset(3);",
          "S.getNoteIndexWithPositionAndOffset(table(y = \"x\"));", "S.getTransposeIndex();"})
        EXPECT_TRUE(raises(call)) << call;
    // An infinite height is an error here, unlike an infinite transposition, which counts as 0.
    setGlobal("inf", gmVariable::makeFloat(INFINITY));
    EXPECT_TRUE(raises("S.getNoteWithPositionAndOffset(table(y = inf));"));
    setGlobal("far", gmVariable::makeFloat(1e30f));
    EXPECT_TRUE(raises("S.getTransposeIndex(table(y = far));")) << "a band past the int range";
}

TEST_F(ScaleProcessTest, BandsOfTheScales) {
    // A transpose band is the scale's note count times 2.44 high: 15 * 2.44 = 36.6 for scale 1, so
    // band 1 runs from 36.6 to 73.2. Without arguments it is band 0 of the current scale, 7 * 2.44
    // = 17.08 high.
    EXPECT_FLOAT_EQ(eval("S.getTransposeTop(1, 1)").getFloat(), 73.2f);
    EXPECT_FLOAT_EQ(eval("S.getTransposeBottom(1, 1)").getFloat(), 36.6f);
    EXPECT_FLOAT_EQ(eval("S.getTransposeBottom()").getFloat(), 0.0f);
    EXPECT_FLOAT_EQ(eval("S.getTransposeTop()").getFloat(), 17.08f);
    EXPECT_FLOAT_EQ(eval("S.getTransposeTop(-2, 3)").getFloat(), -41.48f);
    struct Case {
        const char* y;
        const char* scale;
        int band;
    };
    // Scale -1 stands for the current one. The quotient is cut toward zero: -17.1 / 17.08 is just
    // under -1 and gives band -1, not -2.
    for (const Case& c : {Case{"17.0", "-1", 0}, Case{"17.1", "-1", 1}, Case{"-17.1", "-1", -1},
                          Case{"36.7", "1", 1}, Case{"36.5", "1", 0}, Case{"100", "3", 2}})
        EXPECT_EQ(evalInt(std::string("S.getTransposeIndex(table(y = ") + c.y + "), " + c.scale + ")"),
                  c.band)
            << c.y << " scale " << c.scale;

    EXPECT_EQ(evalInt("S.getCurrentTransposeIndex()"), -585480) << "no player: from -9999999";
    // The entry at 90 is no player and would give band 5 if it counted. The last two are players
    // without a body or without physics data, and must be skipped without an error.
    ASSERT_EQ(run("global __qb_entityOrder = table("
                  " table(_hostPlayer = 1, PhysicsData = table(body = table(y = 20.0))),"
                  " table(_hostPlayer = 0, PhysicsData = table(body = table(y = 90.0))),"
                  " table(_hostPlayer = 1, PhysicsData = table(body = table(y = 40.0))),"
                  " table(_hostPlayer = 1, PhysicsData = table()),"
                  " table(_hostPlayer = 1));"),
              0);
    EXPECT_EQ(evalInt("S.getCurrentTransposeIndex()"), 2) << "the highest player, 40 / 17.08";
    // The same player at 40 falls in band 1 once the band is 36.6 high.
    ASSERT_EQ(run("S.setScaleIndex(1);"), 0);
    EXPECT_EQ(evalInt("S.getCurrentTransposeIndex()"), 1);
}

TEST_F(ScaleProcessTest, NoteNumbersFromScripts) {
    EXPECT_EQ(evalInt("NOTES_GetNoteNumber(\"Cs4\")"), 49);
    EXPECT_EQ(evalInt("NOTES_GetNoteNumber(\"BASE_NOTE\")"), 96);
    EXPECT_EQ(evalInt("NOTES_GetNoteNumber(\"Es4\")"), -1);
    // A number is refused with a message, where the scale methods above fail silently.
    EXPECT_TRUE(raises("NOTES_GetNoteNumber(48);"));
    EXPECT_NE(err.find("GM: expecting param 0 as string\n"), std::string::npos) << err;
    EXPECT_EQ(evalInt("Cs4"), 49) << "the note constants agree";
}

}  // namespace
