// Entity audio in the built gamehost on the test's virtual display: the running process's owned
// voice follows its global volume on the next step, the mixer records and their iterators, an
// entity's audibility by screen distance, and mixer voices whose gate follows the tempo, read back
// from a saved audio-call recording.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using znarc_test::File;

// Mono 16-bit PCM at 8000 Hz: ten seconds, so no voice ends while the run looks at it.
std::string wavFile(std::uint32_t frames) {
    // Low byte first, as the WAV header and samples require.
    auto u32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string data;
    // Each frame is one two-byte sample, so the 80000 frames used here make 160000 bytes of data.
    for (std::uint32_t i = 0; i < frames; ++i) data += u16(static_cast<std::uint16_t>((i % 64) * 256));
    // The RIFF size counts the bytes after itself: 36 of headers plus the samples. The two sizes
    // must agree with the data, so they are computed from it.
    return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVE" + "fmt " + u32(16) + u16(1) +
           u16(1) + u32(8000) + u32(16000) + u16(2) + u16(16) + "data" +
           u32(static_cast<std::uint32_t>(data.size())) + data;
}

// The process runs the steps; Main starts it as the game process, on screen (1, 0).
constexpr const char* kScript = R"gm(
global A = Audio;
global step = 0;
global showRecord = function(r) {
    print("record", r.name, r.getMinVol(), r.getMaxVol(), r.getMinPan(), r.getMaxPan(), r.getGateSteps(),
          r.getGateStepsRand());
};
global ints = function(it) {
    global seen = "";
    for (it.reset(); it.isValid(); it.goToNext()) { seen = seen + " " + it.get(); }
    return seen;
};

global r = ENTITYBASE_GetMixerParams(5, 2);
showRecord(r);
r.setMinVol(0.25); r.setMaxVol(0.75); r.setMinPan(-0.5); r.setMaxPan(0.5); r.setGateSteps(4); r.setGateStepsRand(2);
showRecord(r);
ENTITYBASE_SetMixerData(30, 1, 2, 0, 0, 0, 1, 1);
ENTITYBASE_SetMixerData(5, 0, 1, 1, 0.1, 0.2, 0.3, 0.4);
showRecord(ENTITYBASE_GetMixerParams(5, 0));
print("ids" + ints(ENTITYBASE_GetMixerIDList()), "channels" + ints(ENTITYBASE_GetMixerChannelIDList(5)),
      "type", ENTITY_GetMixerIDFromType(5));
ENTITYBASE_ClearMixer();
print("cleared" + ints(ENTITYBASE_GetMixerIDList()), __qb_mixerData);

global Audio_Run = function(p) {
    return table(currentScreenX = 1, currentScreenY = 0, update = function() {
        global step = step + 1;
        if (step == 1) {
            global v = .playSound("snd/s.wav", 96, 0, 0, 0.8);
            .setGlobalVolume(0.5);
            print("own", v > 0, A.getVoiceVolume(v), .getVoiceVolume(v));
        }
        if (step == 2) {
            print("nextStep", A.getVoiceVolume(v));
            .setVoiceVolume(v, 0.5);
            .setVoiceVolume(9999, 1);
            print("levelled", A.getVoiceVolume(v), .getVoiceVolume(v), .getVoiceVolume(9999));
            .disownVoice(v);
            .setGlobalVolume(1);
        }
        if (step == 3) {
            print("disowned", A.getVoiceVolume(v), A.isVoiceValid(v), .getVoiceVolume(v));
            global e = EntityManager.createEntity("Drum_Bell");
            e.setNumOffScreensAudible(3);
            e.mainpb = table(x = 123.0, y = 5.0);
            print("neverSeen", e.getAudibilityPerc(), e.is_getAudibilityPerc_neverOnScreen());
            e.mainpb.x = 45.0;
            print("onScreen", e.getAudibilityPerc(), e.is_getAudibilityPerc_neverOnScreen());
            e.mainpb.x = 80.0;
            print("near", e.getAudibilityPerc());
            e.mainpb.x = 123.0;
            print("two", e.getAudibilityPerc());
            e.mainpb.x = 200.0;
            print("far", e.getAudibilityPerc(), e.playSoundWithMixer(1, "snd/s.wav", 60));
            e.mainpb.x = 45.0;
            MainSequencer.setBPM(120);
            global g = e.getMixerParams(1);
            g.setGateSteps(4);
            A.startRecordingScript();
            global w1 = e.playSoundWithMixer(1, "snd/s.wav", 60, 0, 1);
            MainSequencer.setBPM(98);
            g.setGateSteps(3);
            global w2 = e.playSoundWithMixer(1, "snd/s.wav", 60, 0, 1);
            A.stopRecordingScript();
            global saved = A.saveScriptToFile("gate.txt", 1);
            print("gates", w1 > 0, w2 > 0, SAVEDATA_doRequest(), saved.getIfError());
        }
    });
};
global Main = function(p) {
    GameSystem.startNewProcessList("Audio_Run");
    return table(constructor = function() {});
};
)gm";

TEST(EntityAudioRun, OwnedVoicesMixerRecordsAudibilityAndGates) {
    testsupport::displayServer();
    testfiles::TempDir dir;
    const std::vector<File> files = {{"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
                                     {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
                                     {"snd/s.wav", wavFile(80000)},
                                     {"T.gm", kScript}};
    testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(files));
    // The process acts on its first three steps, and five frames leave room for them.
    testsupport::ProgramRun run = testsupport::runProgram(
        GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "T.gm", "--save-dir", "saves", "--frames", "5"},
        dir.path());
    run.err = testsupport::withoutAudioNotice(run.err);
    EXPECT_EQ(run.status, 0) << run.err;
    // The error output must hold nothing but the joystick report, so a script error in any step
    // shows up here as well.
    EXPECT_EQ(run.err, testsupport::kJoystickReport);
    // Channel 2 of id 5 is made before channel 0, yet the iterator gives 0 first. The own voice
    // keeps 0.8 until the next step applies the global volume: 0.8 * 0.5 = 0.4. Setting it to 0.5
    // acts at once, so the mixer has 0.25 while the process still answers 0.5. Once disowned, it
    // stays at 0.25 although the global volume returns to 1. At x = 123 the entity is silent
    // before it has been on screen, but has 0.5 afterwards. At 200 it is inaudible, and its play
    // call returns 0.
    EXPECT_EQ(run.out,
              "record 2 1 1 0 0 0 0 \n"
              "record 2 0.25 0.75 -0.5 0.5 4 2 \n"
              "record 0 0.3 0.4 0.1 0.2 1 1 \n"
              "ids 5 30 channels 0 2 type 1000005 \n"
              "cleared null \n"
              "own 1 0.8 0.8 \n"
              "nextStep 0.4 \n"
              "levelled 0.25 0.5 0 \n"
              "disowned 0.25 1 0 \n"
              "neverSeen 0 1 \n"
              "onScreen 1 0 \n"
              "near 0.75 \n"
              "two 0.5 \n"
              "far 0 0 \n"
              "gates 1 1 1 0 \n"
              "frames 5 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
    // Four steps at 120 BPM and three at 98 BPM, each value a line of the recording.
    const std::string recording = testfiles::readBytes(dir / "saves/gate.txt");
    // The recorded gate is the step count times 60000 / bpm / 8 ms: at 120 BPM a step lasts 62.5
    // ms, and four make 250. The line breaks on both sides keep a longer number that contains 250
    // from matching.
    EXPECT_NE(recording.find("\n250\n"), std::string::npos) << recording;
    // At 98 BPM a step lasts 76.53 ms and three make 229.59, which is cut to 229, not rounded to
    // 230. The second play has to see both the new tempo and the new gate steps.
    EXPECT_NE(recording.find("\n229\n"), std::string::npos) << recording;
}

}  // namespace
