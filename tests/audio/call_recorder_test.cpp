// The audio-call recorder's file: header, string table, token rule, voice numbering, the values'
// formats, the calls it drops and the bound on its call list.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "audio/call_recorder.h"

namespace {

// Feeds the recorder hand-picked clock values in milliseconds and compares the text it writes.
// After the title, the signature count and the signatures come the string table, the length in
// seconds, the name map and then the calls, each as a time, an index and arguments. The usual
// order is start, a play, calls on that voice and perhaps stop; a voice call is kept only if its
// play was recorded first. linesOf splits that text, and the final newline gives no empty last
// line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines after the 37 signatures: string-table count onwards.
std::vector<std::string> afterHeader(const FunctionObjectRecorder& recorder) {
    const std::string file = recorder.writeFile();
    EXPECT_EQ(file.back(), '\n');
    EXPECT_EQ(file.find('\r'), std::string::npos);
    std::vector<std::string> lines = linesOf(file);
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. The 39 lines
    // are the title, the count and 37 signatures.
    EXPECT_GE(lines.size(), 39u);
    EXPECT_EQ(lines[0], "FunctionObjectRecorderV4");
    EXPECT_EQ(lines[1], "37");
    for (int i = 0; i < FunctionObjectRecorder::signatureCount; ++i)
        EXPECT_EQ(lines[2 + i], FunctionObjectRecorder::signature(i));
    return {lines.begin() + 39, lines.end()};
}

using Lines = std::vector<std::string>;

// The spaces before the pointer stars are part of the text and must stay. Index 36 is the last
// valid one, as the table runs from 0 to 36.
TEST(FunctionObjectRecorder, SignaturesStandAsWrittenSpacesIncluded) {
    EXPECT_STREQ(FunctionObjectRecorder::signature(25),
                 "boolAUDIOMODULE&AUDIOMODULE::setChorusParamSoundEffect *EnumChorusParamREAL");
    EXPECT_STREQ(
        FunctionObjectRecorder::signature(32),
        "VOICEIDAUDIOMODULE&AUDIOMODULE::playSoundstd::stringNOTEREALREALREALintEffectChain *unsigned int");
    EXPECT_STREQ(
        FunctionObjectRecorder::signature(36),
        "boolAUDIOMODULE&AUDIOMODULE::setTimeStretchParamAUDIOMODULE::EFFECTIDEnumTimeStretchParamREAL");
}

TEST(FunctionObjectRecorder, AnEmptyRecordingIsTheBareHeader) {
    FunctionObjectRecorder recorder;
    recorder.start(1000.0);
    // The file can be written while the recorder is still running; stop is not needed first.
    EXPECT_EQ(afterHeader(recorder), (Lines{"0", "0", "0"}));
    // Stopping at 500 after a start at 1000 would give -0.5 seconds, and the length is held at 0
    // instead.
    recorder.stop(500.0);
    EXPECT_EQ(afterHeader(recorder), (Lines{"0", "0", "0"})) << "a clock behind the start counts as 0";
}

TEST(FunctionObjectRecorder, APlayedVoiceAndAChangeOfIt) {
    FunctionObjectRecorder recorder;
    recorder.start(10000.0);
    recorder.recordPlaySound(12500.0, 7, "Kick.wav", 60.9, 0.0, -0.25, 0.8f);
    recorder.recordVoiceCall(13500.0, 3, 7, {0.5});
    recorder.recordPlaySound(13600.0, 8, "Kick.wav", -3.5, 250.0, 1e-5, 1234567.0);
    recorder.recordVoiceCall(13700.0, 3, 8, {2.0});
    recorder.stop(14000.0);
    EXPECT_EQ(
        afterHeader(recorder),
        (Lines{"1",   "Kick.wav", "4",                                                                  //
               "1",   "$0",       "48",                                                                 //
               "2.5", "#32",      "$0",         "60",  "0",   "-0.25", "0.8",         "128", "0", "0",  //
               "3.5", "#3",       "2000000001", "0.5",                                                  //
               "3.6", "#32",      "$0",         "-3",  "250", "1e-05", "1.23457e+06", "128", "0", "0",  //
               "3.7", "#3",       "2000000002", "2"}));
}

TEST(FunctionObjectRecorder, StringTableInFirstAppearanceOrderNamesFirst) {
    FunctionObjectRecorder recorder;
    recorder.start(0.0);
    // The plays are deliberately out of byte order. Were the table filled in play order, b.wav
    // would be $0 and the empty name last.
    recorder.recordPlaySound(0.0, 1, "b.wav", 96, 0, 0, 1);
    recorder.recordPlaySound(0.0, 2, "9lives.wav", 96, 0, 0, 1);
    recorder.recordPlaySound(0.0, 3, "a.wav", 96, 0, 0, 1);
    recorder.recordPlaySound(0.0, 4, "", 96, 0, 0, 1);
    // Arguments that are signatures or numbers are no strings.
    recorder.recordCall(0.0, 16, {"late text", FunctionObjectRecorder::signature(5), "-x", "a.wav"});
    const Lines lines = afterHeader(recorder);
    // The name map in byte order: "" < "9lives.wav" < "a.wav" < "b.wav"; the digit name stays as it is.
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 6), (Lines{"4", "", "a.wav", "b.wav", "late text", "0"}));
    // The name map holds four names, each followed by 48. "9lives.wav" stands unreplaced because
    // its leading digit makes it count as a number, so it takes no place in the string table.
    EXPECT_EQ(Lines(lines.begin() + 6, lines.begin() + 15),
              (Lines{"4", "$0", "48", "9lives.wav", "48", "$1", "48", "$2", "48"}));
    // One call takes six lines here: time, index and four arguments. The signature turns into its
    // number #5, "-x" stays because of its minus sign, and a.wav reuses the $1 it got as a played
    // name.
    EXPECT_EQ(Lines(lines.end() - 6, lines.end()), (Lines{"0", "#16", "$3", "#5", "-x", "$1"}));
}

TEST(FunctionObjectRecorder, VoiceCallValuesByIndex) {
    struct Case {
        int index;
        std::vector<double> values;
        // An empty list means the whole call must be dropped.
        Lines arguments;  // after the voice number
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The index decides the format. Index 5 gives 0 or 1, so 2.0 becomes 1; index 6 cuts toward
    // zero, so -61.7 becomes -61. Index 33 is unsigned with 32 bits and wraps: -1 becomes
    // 4294967295 and 4294967296 + 5 becomes 5. A single value that is not finite drops the call,
    // even beside a good one.
    const std::vector<Case> cases = {
        {5, {2.0}, {"1"}},
        {5, {0.0}, {"0"}},
        {6, {-61.7}, {"-61"}},
        {7, {50.9, 12.5}, {"50", "12.5"}},
        {9, {0.0}, {"0"}},
        {10, {2.0, 0.0}, {"2", "0"}},
        {12, {3.9}, {"3"}},
        {13, {333.3333}, {"333.333"}},
        {33, {-1.0}, {"4294967295"}},
        {33, {4294967296.0 + 5.0}, {"5"}},
        {33, {1500.9}, {"1500"}},
        {4, {1.5e-7}, {"1.5e-07"}},
        {3, {nan}, {}},
        {7, {60.0, std::numeric_limits<double>::infinity()}, {}},
    };
    for (const Case& c : cases) {
        FunctionObjectRecorder recorder;
        recorder.start(0.0);
        // Without this play the voice call would be dropped for its unknown voice, and the dropped
        // cases would prove nothing about their values.
        recorder.recordPlaySound(0.0, 5, "s", 96, 0, 0, 1);
        recorder.recordVoiceCall(0.0, c.index, 5, c.values);
        if (c.arguments.empty()) {
            EXPECT_EQ(recorder.calls().size(), 1u) << "a call with a value that is not finite is dropped";
            continue;
        }
        ASSERT_EQ(recorder.calls().size(), 2u) << c.index;
        // The recorder is new for each case, so voice 5 always gets the first number.
        Lines expected{"2000000001"};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(recorder.calls()[1].arguments, expected) << c.index;
        EXPECT_EQ(recorder.calls()[1].callIndex, c.index);
    }
}

TEST(FunctionObjectRecorder, WhatIsNotRecorded) {
    FunctionObjectRecorder recorder;
    recorder.recordPlaySound(0.0, 1, "s", 96, 0, 0, 1);
    EXPECT_TRUE(recorder.calls().empty()) << "nothing while off";
    recorder.start(0.0);
    // Voice 1 was played while the recorder was off, so it has no number and calls on it are left
    // out.
    recorder.recordVoiceCall(0.0, 3, 1, {0.5});
    EXPECT_TRUE(recorder.calls().empty()) << "a voice started before the recording";
    recorder.recordPlaySound(0.0, 0, "s", 96, 0, 0, 1);
    EXPECT_TRUE(recorder.calls().empty()) << "a voice the mixer refused";
    // The two indexes are the direct neighbours of the valid range 0 to 36.
    recorder.recordCall(0.0, 37, {});
    recorder.recordCall(0.0, -1, {});
    EXPECT_TRUE(recorder.calls().empty()) << "an index outside the table";

    // A reused mixer id gets the next number.
    recorder.recordPlaySound(0.0, 4, "s", 96, 0, 0, 1);
    recorder.recordPlaySound(0.0, 4, "s", 96, 0, 0, 1);
    recorder.recordVoiceCall(0.0, 4, 4, {0.5});
    // The call on voice 4 goes to its latest play. The second number also shows that neither the
    // play while off nor the refused one used up a number.
    EXPECT_EQ(recorder.calls().back().arguments.front(), "2000000002");

    // A reset both ends the recording and empties it, so the file is the bare header again.
    recorder.reset();
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(afterHeader(recorder), (Lines{"0", "0", "0"}));
}

TEST(FunctionObjectRecorder, TheCallListIsBoundedWithOneNotice) {
    FunctionObjectRecorder recorder(3);
    recorder.start(0.0);
    testing::internal::CaptureStderr();
    // The id is i + 1 because a play with id 0 counts as refused and would not reach the limit.
    for (int i = 0; i < 6; ++i) recorder.recordPlaySound(1000.0 * i, i + 1, "s", 96, 0, 0, 1);
    // Comparing the whole text proves there is one notice for the three dropped calls.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "audio: the call recorder holds 3 calls; later calls are dropped\n");
    ASSERT_EQ(recorder.calls().size(), 3u);
    // The first three plays, at 0, 1 and 2 seconds, are kept, so the list drops new calls and not
    // old ones.
    EXPECT_FLOAT_EQ(recorder.calls().back().seconds, 2.0f);
    // A fresh start may fill the list again and report again.
    recorder.start(0.0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) recorder.recordPlaySound(0.0, i + 1, "s", 96, 0, 0, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(FunctionObjectRecorder::defaultCallLimit, 1000000u);
}

// Reals get six significant digits, as with printf's %g. 123456 still fits, while 1234567 needs an
// exponent and is rounded to 1.23457e+06. Small values stay plain down to 0.0001, and negative
// zero keeps its sign.
TEST(FunctionObjectRecorder, RealsInGeneralNotation) {
    const std::vector<std::pair<double, const char*>> cases = {
        {0.5, "0.5"},
        {12.34567, "12.3457"},
        {48, "48"},
        {1.5e-7, "1.5e-07"},
        {1234567, "1.23457e+06"},
        {0.0001, "0.0001"},
        {123456, "123456"},
        {-0.0, "-0"},
        {0.016666666, "0.0166667"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(formatRecorderReal(value), text) << value;
}

}  // namespace
