// Instruments over a fixture archive: which file and script note getSampleInfo gives for notes
// below, between and above the roots and for each layer case, the files the naming rule leaves out,
// an empty folder's error sound and its one message, and a note played through a mixer channel.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/instruments.h"
#include "audio_host.h"

namespace {

using znarc_test::File;

// Mounts a small archive whose usable files sit at three roots: C4 is note 48, G4 is 55 and A4 is
// 57, which is the octave times 12 plus the semitone. The other entries are decoys that the
// lookups below must pass over.
class InstrumentTest : public audiotest::AudioHostTest {
protected:
    InstrumentTest() {
        // The wav files share one content, so the tests tell samples apart by path or by sample
        // pointer, not by sound.
        const std::string wav = audiotest::wavFile(8000);
        // C3 in the sub folder is note 36 and would be the nearest root for note 40. The cases
        // expect C4 there, so folders below the given one must not be searched.
        mount({
            {"inst/piano/C4V1.wav", wav},
            {"inst/piano/C4V1x.wav", wav},  // a tie with C4V1.wav, listed after it
            {"inst/piano/C4V2.wav", wav},
            {"inst/piano/G4V1.wav", wav},
            {"inst/piano/G4V2.wav", wav},
            {"inst/piano/A4V2.wav", wav},  // a root with only its second layer
            {"inst/piano/sub/C3V1.wav", wav},
            // Outside the naming rule.
            {"inst/piano/BASE_NOTEV1.wav", wav},
            {"inst/piano/H4V1.wav", wav},
            {"inst/piano/V1.wav", wav},
            {"inst/piano/C4V3", wav},
            {"inst/piano/Es4V1.wav", wav},
            {"inst/piano/c4V1.wav", wav},
            {"inst/piano/readme.txt", "x"},
            {"inst/junk/D4.wav", wav},
        });
    }
};

// The root is what stands before the first V, and the layer is read from there up to the first
// dot: B7V2.x.y is layer 2, while C4.V2 is refused because its dot comes before its V. Fs3 gives 3
// × 12 + 6 = 42.
TEST(InstrumentFileNames, RootAndLayerFromTheFirstVAndDot) {
    struct Case {
        const char* name;
        bool parses;
        int note, layer;
    };
    // The layer is read leniently: a leading blank or trailing letters do no harm (" 7" is 7,
    // "12x" is 12), a missing, zero or negative number becomes 1, and one too large for 32 bits
    // stops at 2147483647.
    const std::vector<Case> cases = {
        {"Fs3V2.wav", true, 42, 2},       {"C4V1.wav", true, 48, 1},
        {"C4V.wav", true, 48, 1},         {"C4V0.wav", true, 48, 1},
        {"C4V-3.wav", true, 48, 1},       {"C4V 7.wav", true, 48, 7},
        {"C4V12x.wav", true, 48, 12},     {"C4V99999999999.wav", true, 48, 2147483647},
        {"B7V2.x.y", true, 95, 2},        {"C4.V2", false, 0, 0},
        {"BASE_NOTEV1.wav", false, 0, 0}, {"H4V1.wav", false, 0, 0},
        {"V1.wav", false, 0, 0},          {"C4V1", false, 0, 0},
        {"Bs4V1.wav", false, 0, 0},       {"C4v1.wav", false, 0, 0},
    };
    for (const Case& c : cases) {
        int note = 0, layer = 0;
        EXPECT_EQ(parseInstrumentFileName(c.name, note, layer), c.parses) << c.name;
        // For a refused name the two outputs are not checked, so the zeros in its row are only
        // filler.
        if (!c.parses) continue;
        EXPECT_EQ(note, c.note) << c.name;
        EXPECT_EQ(layer, c.layer) << c.name;
    }
}

// The script note is the distance from the chosen root plus 48. Note 70 takes A4 (57), so 70 − 57
// + 48 = 61; note 40 takes C4 and stays 40.
TEST_F(InstrumentTest, SampleChoicesForNotesAndLayers) {
    ASSERT_EQ(run("global I = INSTRUMENT(\"inst/piano\");"), 0);
    // The argument strings are pasted into script source, so these two floats are bound to names
    // the cases can use. A NaN note is answered like note 48, and -1e20 ends at the smallest
    // 32-bit integer.
    setGlobal("nan", gmVariable::makeFloat(std::nanf("")));
    setGlobal("low", gmVariable::makeFloat(-1e20f));
    struct Case {
        const char* args;
        const char* sound;
        int note;
    };
    // A fractional layer is cut, so 1.9 asks for layer 1. A NaN, a text or a missing layer gives
    // the first-layer file as well.
    const std::vector<Case> cases = {
        {"50, 1", "inst/piano/C4V1.wav", 50},   // between the roots: the one below
        {"55, 1", "inst/piano/G4V1.wav", 48},   // on a root
        {"40, 1", "inst/piano/C4V1.wav", 40},   // below every root: the lowest
        {"70, 1", "inst/piano/A4V1.wav", 61},   // above every root: the highest
        {"105, 0", "inst/piano/A4V2.wav", 96},  // 48 above the root: the sample's own pitch
        {"56, 2", "inst/piano/G4V2.wav", 49},   {"50, 2", "inst/piano/C4V2.wav", 50},
        {"50, 3", "inst/piano/C4V1.wav", 50},  // above the largest layer: 1
        {"58, 1", "inst/piano/A4V1.wav", 49},  // a layer the root lacks is still written
        {"58, 0", "inst/piano/A4V2.wav", 49},  // below 1 keeps the chosen file's own name
        {"58, -4", "inst/piano/A4V2.wav", 49},  {"50, 1.9", "inst/piano/C4V1.wav", 50},
        {"50, nan", "inst/piano/C4V1.wav", 50}, {"50, \"x\"", "inst/piano/C4V1.wav", 50},
        {"55.7", "inst/piano/G4V1.wav", 48},    {"", "inst/piano/C4V1.wav", 48},
        {"nan, 2", "inst/piano/C4V2.wav", 48},  {"low, 1", "inst/piano/C4V1.wav", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string("global info = I.getSampleInfo(") + c.args + ");"), 0) << c.args;
        EXPECT_EQ(evalText("info.sound"), c.sound) << c.args;
        EXPECT_EQ(evalInt("info.note"), c.note) << c.args;
    }
}

// The junk folder holds only D4.wav, which has no V, so it counts as empty. Two lookups there
// print one line, and changing to another empty folder prints one more. An instrument made without
// a folder prints nothing, and setSampleDir(7) leaves the folder as it was.
TEST_F(InstrumentTest, AnEmptyFolderGivesTheErrorSoundAndSaysSoOnce) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(
        run("global E = INSTRUMENT(\"inst/junk\"); global a = E.getSampleInfo(50, 1);"
            " global b = E.getSampleInfo(60, 2); global N = INSTRUMENT(); global c = N.getSampleInfo(50);"
            " E.setSampleDir(\"inst/none\"); global d = E.getSampleInfo(); E.setSampleDir(7);"
            " global e = E.getSampleInfo();"),
        0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "audio: no instrument samples in 'inst/junk'\n"
              "audio: no instrument samples in 'inst/none'\n");
    // The error answer does not depend on the note or layer asked for: 50, 60 and no argument at
    // all give note 48.
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        EXPECT_EQ(evalText(std::string(name) + ".sound"), "Trundel/sounds/error.mp3") << name;
        EXPECT_EQ(evalInt(std::string(name) + ".note"), 48) << name;
    }
    EXPECT_EQ(evalText("E.dir"), "inst/none");
    EXPECT_TRUE(eval("N.dir").isNull());
}

TEST_F(InstrumentTest, PlayedThroughAMixerChannel) {
    makeBehavior("b", "Trundel_Piano", "getAudibilityPerc_neverOnScreen = 0");
    ASSERT_EQ(run("global I = INSTRUMENT(\"inst/piano\");"), 0);
    const int voice = evalInt("b.playInstrumentWithMixer(0, I, 50, 2, 0, 1, 1)");
    ASSERT_GT(voice, 0);
    // Script notes count from 48, so 50 is two semitones up. The mixer's own notes count from 60.
    EXPECT_FLOAT_EQ(audio().mixer().voiceRate(voice), static_cast<float>(std::pow(2.0, 2.0 / 12.0)));
    // This compares pointers, so it also needs loadSample to hand out the same sample object again
    // for the same path.
    EXPECT_EQ(audio().mixer().voiceSample(voice), audio().loadSample(&machine, "inst/piano/C4V2.wav"));
    // Counted from 48, script note 96 would be four octaves up, a rate of 16. It is a case of its
    // own and must give 1.
    const int own = evalInt("b.playInstrumentWithMixer(0, I, 105, 0, 0, 1, 1)");
    EXPECT_FLOAT_EQ(audio().mixer().voiceRate(own), 1.0f) << "script note 96 plays the sample as it is";

    EXPECT_EQ(evalInt("b.playInstrumentWithMixer(0, I, 50)"), 0) << "fewer than four parameters";
    EXPECT_EQ(evalInt("b.playInstrumentWithMixer(0, 5, 50, 1)"), 0);
    // A script table with a getSampleInfo function can stand in for an instrument. F answers with
    // a number and is refused with 0. G gives a sound but no note, so the requested 60 is used:
    // 2^((60 − 48) / 12) = 2.
    ASSERT_EQ(run("global F = table(getSampleInfo = function(n, l) { return 3; });"
                  "global G = table(getSampleInfo = function(n, l) { return table(sound = "
                  "\"inst/piano/G4V1.wav\"); });"),
              0);
    EXPECT_EQ(evalInt("b.playInstrumentWithMixer(0, F, 50, 1, 0, 1, 1)"), 0);
    const int fallback = evalInt("b.playInstrumentWithMixer(0, G, 60, 1, 0, 1, 1)");
    ASSERT_GT(fallback, 0);
    EXPECT_FLOAT_EQ(audio().mixer().voiceRate(fallback), 2.0f) << "without a note the requested one plays";
    EXPECT_EQ(evalInt("b.playInstrumentWithMixer(0, INSTRUMENT(\"inst/junk\"), 50, 1, 0, 1, 1)"), 0)
        << "the error sound is an empty sample";
}

}  // namespace
