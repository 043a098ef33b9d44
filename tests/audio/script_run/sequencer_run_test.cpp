// gamehost runs on the test's virtual display: a script's triggers print the call on which each
// step of the main sequencer fires, at two tempos and across a pause of all sequencers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sequencer_clock.h"
#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using znarc_test::File;

constexpr int kFrames = 240;  // four seconds of fixed steps
// Both counts are GAME_Update calls, so the sequencers stand still for 30 updates.
constexpr int kPauseAfter = 60;
constexpr int kResumeAfter = 90;

// `tempo` is the script line that sets the tempo before the loop, if any.
std::string mainScript(const std::string& tempo) {
    // One record serves the 32 steps, and it prints the step together with the updates counted so
    // far plus one, which is the number of the call in progress. The tempo line goes in before
    // start(), so the first step already runs at that tempo.
    return "global updates = 0;"
           "global GAME_Update = function(ms) { global updates = updates + 1;"
           " if (updates == " +
           std::to_string(kPauseAfter) +
           ") { SEQUENCER_PauseAllSequencers(); }"
           " if (updates == " +
           std::to_string(kResumeAfter) +
           ") { SEQUENCER_UnpauseAllSequencers(); } };"
           "GAME_RegisterFunctionCallbacks();"
           "global rec = table(execute = function() {"
           " print(\"step \" + MainSequencer.getCurrentStep() + \" call \" + (updates + 1)); });"
           "for (s = 0; s < 32; s = s + 1) { MainSequencer.setTrigger(0, s, rec); }" +
           tempo +
           "MainSequencer.start();"
           "global Main = function(p) { return table(constructor = function() {}); };";
}

std::string expectedOut(int bpm, bool tempoSet) {
    // The script pauses and resumes inside an update, after its counter has gone up, so the clock
    // is given the following call for both.
    const std::vector<int> calls =
        audiotest::stepCalls(bpm, tempoSet, kFrames, kPauseAfter + 1, kResumeAfter + 1);
    std::string out;
    // The sequencer has 32 steps, so firing number 32 prints as step 0 again. The space before the
    // line break comes from the script's print.
    for (std::size_t i = 0; i < calls.size(); ++i)
        out += "step " + std::to_string(i % 32) + " call " + std::to_string(calls[i]) + " \n";
    // The closing line shows the last step fired. This needs at least one entry in calls, as
    // size() - 1 would wrap around on an empty list.
    out += "frames " + std::to_string(kFrames) + " tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step " +
           std::to_string((calls.size() - 1) % 32) + "\n";
    return out;
}

testsupport::ProgramRun runGame(const std::string& script) {
    testsupport::displayServer();
    testfiles::TempDir dir;
    const std::vector<File> files = {{"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
                                     {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
                                     {"T.gm", script}};
    testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(files));
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "T.gm", "--frames", std::to_string(kFrames)},
        dir.path());
    run.err = testsupport::withoutAudioNotice(run.err);
    return run;
}

TEST(SequencerRun, StepsFireOnTheCallsOfTheClockAtTwoTempos) {
    struct Case {
        const char* tempo;
        int bpm;
        bool tempoSet;
    };
    // The first case leaves the tempo untouched and expects 120 BPM. It passes tempoSet as false,
    // since the clock model tells a default tempo from one that was set.
    for (const Case& c : {Case{"", 120, false}, Case{"MainSequencer.setBPM(98);", 98, true}}) {
        const testsupport::ProgramRun run = runGame(mainScript(c.tempo));
        // The checks are not fatal, so a mismatch at one tempo still lets the other run.
        EXPECT_EQ(run.out, expectedOut(c.bpm, c.tempoSet)) << c.bpm;
        EXPECT_EQ(run.err, testsupport::kJoystickReport);
        EXPECT_EQ(run.status, 0);
    }
}

}  // namespace
