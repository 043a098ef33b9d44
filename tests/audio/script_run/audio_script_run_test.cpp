// The Audio library and the audio-call recorder in the built gamehost: a main script plays a
// packed sample every way the library allows and prints what the mixer answers; a second one records
// calls at known steps and saves the recording into the save folder, which must equal the golden.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

using znarc_test::File;

// Mono 16-bit PCM at 8000 Hz: ten seconds, so no voice ends while a run looks at it.
std::string wavFile(std::uint32_t frames) {
    // WAV numbers are little-endian, so the low byte goes first; each char conversion keeps the
    // lowest eight bits of the shifted value.
    auto u32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string data;
    // The samples climb from 0 to 63 * 256 = 16128 and start over, a sawtooth that stays inside
    // the signed 16-bit range.
    for (std::uint32_t i = 0; i < frames; ++i) data += u16(static_cast<std::uint16_t>((i % 64) * 256));
    // The 36 is what follows the RIFF size field before the samples: 4 bytes of WAVE, 24 of the
    // fmt chunk and 8 of the data chunk's header. The byte rate is 8000 * 2 = 16000. 80000 frames
    // last ten seconds, which the script reads back as a length of 10000.
    return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVE" + "fmt " + u32(16) + u16(1) +
           u16(1) + u32(8000) + u32(16000) + u16(2) + u16(16) + "data" +
           u32(static_cast<std::uint32_t>(data.size())) + data;
}

// The two Trundel scripts are stubs that just define their globals as empty tables. The list is
// static, so the two samples are built once and copied into each run's package.
const std::vector<File>& libraries() {
    static const std::vector<File> files = {
        {"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
        {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
        {"snd/s.wav", wavFile(80000)},
        {"snd/9.wav", wavFile(80000)},
    };
    return files;
}

// The search moves on by one character after a match, so overlapping matches would count too.
int count(const std::string& text, const std::string& part) {
    int found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// This is appended to each script in runScript, so the scripts themselves must not define Main.
// The process it returns does nothing, which leaves the work to the script's top level and to
// GAME_Update.
constexpr const char* kMain = "global Main = function(p) { return table(constructor = function() {}); };\n";

// The program runs inside dir, so the package and the save folder are named relative to it. The
// caller owns dir and has to keep it alive for as long as it reads the saved files. The notice
// about audio is taken out of the error text here so that the tests can compare the rest exactly.
testsupport::ProgramRun runScript(const testfiles::TempDir& dir, const std::string& script, int frames) {
    std::vector<File> files = libraries();
    files.push_back({"T.gm", script + kMain});
    testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(files));
    testsupport::displayServer();
    testsupport::ProgramRun run =
        testsupport::runProgram(GAMEHOST_PATH,
                                {"--znarc", "game.znarc", "--script", "T.gm", "--save-dir", "saves",
                                 "--frames", std::to_string(frames)},
                                dir.path());
    run.err = testsupport::withoutAudioNotice(run.err);
    return run;
}

// The speed is 2 to the power of (note - 48) / 12, so 60 plays at 2 and 72 at 4, while 96, the
// base note, plays at 1. With four arguments a note of 60.7 keeps its fraction and gives 2.08252;
// with a fifth it is cut to 60 and gives 2. With three arguments the second is the pan and the
// third the volume, and a text volume falls back to 1. A negative volume becomes 0.
constexpr const char* kPlayScript = R"gm(
global A = Audio;
print("load", A.loadSound("snd/s.wav"), A.loadSound("snd/none.wav"), A.loadSound(""), A.loadSound(),
      A.loadSoundSlicker("snd/s.wav", 3));
print("length", A.getSoundLength("snd/s.wav"), A.getSoundLength("snd/none.wav"), A.getDefaultBaseNote());

// Each form: the voice, its speed and its volume.
global show = function(name, v) { print(name, v, A.getVoiceSpeed(v), A.getVoiceVolume(v)); };
global v1 = A.playSound("snd/s.wav");
show("one", v1);
show("note48", A.playSound("snd/s.wav", 48));
show("note60", A.playSound("snd/s.wav", 60));
show("notText", A.playSound("snd/s.wav", "x"));
show("panVolume", A.playSound("snd/s.wav", 0.5, 0.8));
show("panNoVolume", A.playSound("snd/s.wav", 0.5, "x"));
show("four", A.playSound("snd/s.wav", 60.7, 0, 0));
show("five", A.playSound("snd/s.wav", 60.7, 0, 0, 1));
show("negativeVolume", A.playSoundWithMixer("snd/s.wav", 72, 0, 0, -2));
show("base96", A.playSound("snd/s.wav", 96, 0, 0, 0.5));
print("refused", A.playSound(), A.playSound(""), A.playSound("snd/none.wav"), A.playSound(7, 60));
print("voiceLength", A.getVoiceLength(v1), A.getVoiceLength(9999), A.getVoiceLength());

A.setVoiceSpeed(v1, 2, 500);
print("intTime", A.getVoiceSpeed(v1));
global v2 = A.playSound("snd/s.wav");
A.setVoiceSpeed(v2, 2, 500.0);
print("floatTime", A.getVoiceSpeed(v2));
A.setVoiceNote(v2, 72);
print("note", A.getVoiceSpeed(v2));
A.setVoiceNote(v2, 96.9);
print("baseNote", A.getVoiceSpeed(v2));
A.setVoiceVolume(v2, 0.25);
print("volume", A.getVoiceVolume(v2), A.getVoiceVolume(v2 + 0.9));
A.setVoiceVolume(v2);
print("volumeDefault", A.getVoiceVolume(v2));

print("valid", A.isVoiceValid(v1), A.isVoiceValid(v1 + 0.5), A.isVoiceValid(9999), A.isVoiceValid());
A.setVoicePause(v1, 2);
print("paused", A.isVoicePaused(v1));
A.setVoicePause(v1);
print("resumed", A.isVoicePaused(v1));
A.stopVoice(v1);
print("stopped", A.isVoiceValid(v1));

global it = A.getAllVoices();
global ids = "";
for (it.reset(); it.isValid(); it.goToNext()) { ids = ids + " " + it.get(); }
print("voices" + ids);
A.stopSound(2);
A.stopAllVoices();
global it2 = A.getAllVoices();
print("afterStopAll", it2.isValid());

print("pool", A.getNumDiracDSPs(), A.getNumDiracDSPsUsed(), A.getNumDiracDSPsFree(),
      A.checkDiracPoolIntegrity());
global s1 = A.spawnSoundSlicker("snd/s.wav", 0.5, 0, 1.5, 0);
print("spawned", s1 != 0, A.getNumDiracDSPsUsed(), A.getNumDiracDSPChannelsUsed(), A.getNumDiracDSPsFree(),
      A.checkDiracPoolIntegrity());
for (i = 0; i < 6; i += 1) { A.spawnSoundSlicker("snd/s.wav", 0.5, 2, 1.5, 10.9); }
print("full", A.getNumDiracDSPsUsed(), A.getNumDiracDSPsFree(),
      A.spawnSoundSlicker("snd/s.wav", 0.5, 0, 1.5, 0));
print("started", A.playSoundSlicker(s1, 0, 0, 1) == s1, A.playSoundSlicker(9999, 0, 0, 1));
A.stopAllVoices();
print("emptied", A.getNumDiracDSPsFree(), A.checkDiracPoolIntegrity());

print("master", A.getMasterVolume());
global v3 = A.playSound("snd/s.wav");
A.setMasterVolume(-3);
print("negativeMaster", A.getMasterVolume(), A.getVoiceVolume(v3));
A.setMasterVolume(0.5);
print("halfMaster", A.getMasterVolume(), A.getVoiceVolume(v3));
A.setMasterVolume();
print("defaultMaster", A.getMasterVolume());
A.unloadAllSounds();
A.unloadSound("snd/s.wav");
A.hack_setEnabled(1);
print("reloaded", A.loadSound("snd/s.wav"));

// Wrong arguments, one failing call per step: only setVoiceNote says why.
global __qb_gameCallbacks = 1;
global step = 0;
global GAME_Update = function(ms) {
    global step = step + 1;
    if (step == 1) { A.setVoiceNote(1); }
    if (step == 2) { A.setVoicePitchBend(1, 2); }
    if (step == 3) { A.setVoiceSpeed(1); }
};
)gm";

TEST(AudioScriptRun, EveryPlayFormAndQueryAgainstTheMixer) {
    testfiles::TempDir dir;
    // Three frames give the three failing calls a step each. A failing call ends that step's
    // GAME_Update, so two in one step would hide the second.
    const testsupport::ProgramRun run = runScript(dir, kPlayScript, 3);
    EXPECT_EQ(run.status, 0) << run.err;
    // Voice ids count up from 1 and refused plays use none: base96 is 10 and the next voice is 11,
    // so with voice 1 stopped the list is 2 to 11. A speed change with the whole-number time 500
    // reads 2 at once, while with 500.0 it still reads 1, as no time has passed. Ids given with a
    // fraction are cut, so v2 + 0.9 is still v2. The pool has 7 places: one spawn and six more
    // fill it, the eighth answers 0, and stopping the voices frees them again.
    EXPECT_EQ(run.out,
              "load 1 0 0 0 1 \n"
              "length 10000 0 48 \n"
              "one 1 1 1 \n"
              "note48 2 1 1 \n"
              "note60 3 2 1 \n"
              "notText 4 1 1 \n"
              "panVolume 5 1 0.8 \n"
              "panNoVolume 6 1 1 \n"
              "four 7 2.08252 1 \n"
              "five 8 2 1 \n"
              "negativeVolume 9 4 0 \n"
              "base96 10 1 0.5 \n"
              "refused 0 0 0 0 \n"
              "voiceLength 10000 0 0 \n"
              "intTime 2 \n"
              "floatTime 1 \n"
              "note 4 \n"
              "baseNote 1 \n"
              "volume 0.25 0.25 \n"
              "volumeDefault 1 \n"
              "valid 1 1 0 0 \n"
              "paused 1 \n"
              "resumed 0 \n"
              "stopped 0 \n"
              "voices 2 3 4 5 6 7 8 9 10 11 \n"
              "afterStopAll 0 \n"
              "pool 7 0 7 1 \n"
              "spawned 1 1 1 6 0 \n"
              "full 7 0 0 \n"
              "started 1 0 \n"
              "emptied 7 1 \n"
              "master 1 \n"
              "negativeMaster 0 0 \n"
              "halfMaster 0.5 1 \n"
              "defaultMaster 1 \n"
              "reloaded 1 \n"
              "frames 3 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
    // The script asks for the missing sample three times, by load, length and play, yet the failed
    // read is reported once.
    const std::string before =
        "audio: failed to read sample 'snd/none.wav'\n"
        "WARNING: disabled Audio.unloadAllSounds for now because it may crash dirac\n" +
        std::string(testsupport::kJoystickReport);
    // The start alone is compared, because the reports of the failing steps follow it.
    EXPECT_EQ(run.err.substr(0, before.size()), before);
    // Three failed steps, and the one message among their reports.
    EXPECT_EQ(count(run.err, "GM exception in thread "), 3) << run.err;
    EXPECT_EQ(count(run.err, "GM: expecting"), 1) << run.err;
    // The inner search finds the first report, and going on one character later finds the second.
    // A message before that point belongs to the first step, the setVoiceNote call. If it were
    // absent, find would return npos and the comparison would fail.
    const size_t second =
        run.err.find("GM exception in thread ", run.err.find("GM exception in thread ") + 1);
    EXPECT_LT(run.err.find("GM: expecting 2 param(s)\n"), second) << "the first step's failure says it";
}

// Steps are counted by GAME_Update; the game clock has advanced by one fixed step more before each
// call, so a call on step n stands (n - 2) steps of 16.666666 ms after a start on step 2.
constexpr const char* kRecordScript = R"gm(
global __qb_gameCallbacks = 1;
global A = Audio;
global step = 0;
global early = A.playSound("snd/s.wav");
global GAME_Update = function(ms) {
    global step = step + 1;
    if (step == 1) {
        A.startRecordingScript();
        global empty = A.saveScriptToFile("empty.txt", 0);
        print("emptyQueued", SAVEDATA_doRequest(), empty.getIfDone(), empty.getIfError(),
              SAVEDATA_processRequest());
    }
    if (step == 2) { A.startRecordingScript(); A.setVoiceVolume(early, 0.5); }
    if (step == 4) {
        global v = A.playSound("snd/s.wav", 60.9, 250, -0.5, 0.75);
        global w = A.playSoundWithMixer("snd/9.wav", 50.5);
    }
    if (step == 5) {
        A.setVoiceVolume(v, 0.5);
        A.setVoicePan(v, 0.25);
        A.setVoicePause(v, 2);
        A.setVoicePause(v, 0);
        A.setVoicePosition(v, -1);
        A.setVoicePosition(v, 1234.9);
    }
    if (step == 8) {
        A.setVoiceSpeed(v, 1.5, 100);
        A.setVoiceSpeed(v, 1.25, 100.0);
        A.setVoiceNote(v, 50.7);
        A.setVoicePitchBend(v, 40.9, 33);
        A.setVoiceLoopCount(v, 2.7);
        A.fadeOutVoice(v, 120);
        A.stopSound(w, 3);
        A.setVoiceVolume(v, 1e30 * 1e30);
        A.playSound("snd/s.wav", 96);
    }
    if (step == 11) {
        A.stopAllVoices();
        A.stopRecordingScript();
        global r = A.saveScriptToFile("rec/one.txt", 1);
        print("saved", SAVEDATA_doRequest(), r.getIfDone(), r.getIfError(), r.getFilename());
        SAVEDATA_processRequest();
        global bad = A.saveScriptToFile("taken", 0);
        print("unwritable", SAVEDATA_doRequest(), bad.getIfDone(), bad.getIfError());
    }
};
)gm";

// The recording begun on step 1 is saved while still empty, and starting again on step 2 sets the
// zero of the times in the golden. The play on step 4 therefore stands at 33.33 ms and the stop on
// step 11 at 150 ms. Changing a step number in the script moves these times, and the golden has to
// change with it.
TEST(AudioScriptRun, ARecordingSavedThroughTheSaveQueueEqualsTheGolden) {
    testfiles::TempDir dir;
    // A folder named taken stands where the script later wants to write a file of that name, which
    // forces the write to fail. It has to exist before the program starts.
    std::filesystem::create_directories(dir / "saves/taken");
    // The script's last work is on step 11, so 12 frames cover it.
    const testsupport::ProgramRun run = runScript(dir, kRecordScript, 12);
    EXPECT_EQ(run.status, 0) << run.err;
    // A request that fails still counts as done: unwritable prints 1 for done and 1 for error. The
    // saved request gives back the name as the script passed it, with its slash.
    EXPECT_EQ(run.out,
              "emptyQueued 1 1 0 0 \n"
              "saved 1 1 0 rec/one.txt \n"
              "unwritable 1 1 1 \n"
              "frames 12 tris 0 scheme 0 cam 0.00 0.00 0.00 prints 0 step -1\n");
    // The failed write is reported to the script alone and adds nothing to the error output.
    EXPECT_EQ(run.err, testsupport::kJoystickReport);

    // The slash in rec/one.txt becomes an underscore on disk, so the file lies directly in the
    // save folder. The golden's path is relative to the test's own working directory, not to dir.
    EXPECT_EQ(testfiles::readBytes(dir / "saves/rec_one.txt"), testfiles::readBytes("golden/recording.txt"));
    EXPECT_EQ(testfiles::readBytes(dir / "saves/empty.txt"),
              testfiles::readBytes("golden/empty_recording.txt"));
    // The failed write leaves nothing beside the folder in its way.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/saves"))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"empty.txt", "rec_one.txt", "taken"}));
}

}  // namespace
