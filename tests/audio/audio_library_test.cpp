// The Audio library's argument rules in a host of its own: which calls fail, which of them write a
// message, and the recorder switches reached from scripts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/script_eval.h"
#include "app/services/placeholder_natives.h"
#include "script/function_object.h"

namespace {

// Runs short script snippets against the Audio library and checks whether they raise, what they
// answer and what text they leave in err. The fixture adds nothing to ScriptEvalTest, and gtest
// builds a new one for each test, so a master volume or recording set in one test is not seen in
// the next. Where a script's answer is not enough, the tests look behind it: at the audio service,
// the queue of save requests and the native functions in the tables.
class AudioLibraryTest : public apptest::ScriptEvalTest {};

// Two independent facts are checked per row: whether the call raises and whether it writes an
// argument message. Most failing rows have a null message, which pins them as silent failures.
TEST_F(AudioLibraryTest, WrongArgumentsFailAndOnlySomeSayWhy) {
    struct Case {
        const char* code;
        bool fails;
        const char* message;  // the log line, or null for none
    };
    // A number can still be a wrong argument: 1e12 does not fit an int, so setVoiceNote and
    // setVoicePitchBend raise on it, while setVoiceLoopCount and getVoiceVolume in the last rows
    // let it pass. Likewise playSoundSlicker refuses 1.0 where it takes an int. The last three
    // rows chain several lenient calls, so one raise in the chain would fail the row.
    const std::vector<Case> cases = {
        {"Audio.setVoiceNote(1);", true, "expecting 2 param(s)"},
        {"Audio.setVoiceNote();", true, "expecting 2 param(s)"},
        {"Audio.setVoiceNote(1, 1e12);", true, nullptr},
        {"Audio.setVoiceNote(1e12, 1);", true, nullptr},
        {"Audio.setVoiceNote(1, \"x\");", true, nullptr},
        {"Audio.setVoiceNote(1, 60);", false, nullptr},
        {"Audio.setVoicePitchBend(1, 2);", true, nullptr},
        {"Audio.setVoicePitchBend(1, 2, \"x\");", true, nullptr},
        {"Audio.setVoicePitchBend(1, 1e12, 5);", true, nullptr},
        {"Audio.setVoicePitchBend(1, 60, 5.5);", false, nullptr},
        {"Audio.setVoiceSpeed(1);", true, nullptr},
        {"Audio.setVoiceSpeed(1, 2);", false, nullptr},
        {"Audio.fadeOutVoice(1);", true, nullptr},
        {"Audio.fadeOutVoice(1, \"x\");", true, nullptr},
        {"Audio.fadeOutVoice(1, 100);", false, nullptr},
        {"Audio.loadSoundSlicker();", true, nullptr},
        {"Audio.loadSoundSlicker(1);", true, nullptr},
        {"Audio.loadSoundSlicker(\"a\", \"b\");", true, nullptr},
        {"Audio.loadSoundSlicker(\"a\", 1, 2);", true, nullptr},
        {"Audio.unloadSound();", true, nullptr},
        {"Audio.unloadSound(3);", true, nullptr},
        {"Audio.unloadSound(\"a\");", false, nullptr},
        {"Audio.spawnSoundSlicker(\"a\", 1, 2, 3);", true, nullptr},
        {"Audio.spawnSoundSlicker(\"a\", 1, 2, 3, \"x\");", true, nullptr},
        {"Audio.spawnSoundSlicker(1, 1, 2, 3, 4);", true, nullptr},
        {"Audio.spawnSoundSlicker(\"a\", 1, 2, 3, 4, 5);", true, nullptr},
        {"Audio.playSoundSlicker(1.0, 0, 0, 1);", true, nullptr},
        {"Audio.playSoundSlicker(1, 0, 0);", true, nullptr},
        {"Audio.playSoundSlicker(1, 0, \"x\", 1);", true, nullptr},
        {"Audio.saveScriptToFile(\"a\");", true, "expecting 2 param(s)"},
        {"Audio.saveScriptToFile(3, 0);", true, "expecting param 0 as string"},
        {"Audio.saveScriptToFile(\"a\", 0.0);", true, "expecting param 1 as int"},
        {"Audio.saveScriptToFile(\"a\", 2);", true, nullptr},
        {"Audio.saveScriptToFile(\".\", 0);", true, nullptr},
        {"Audio.saveScriptToFile(\"..\", 1);", true, nullptr},
        {"Audio.setVoiceVolume(); Audio.setVoicePan(\"x\"); Audio.stopVoice(); Audio.stopSound(1, 2);", false,
         nullptr},
        {"Audio.setVoicePosition(); Audio.setVoiceLoopCount(1, 1e12); Audio.setVoicePause(\"x\");", false,
         nullptr},
        {"Audio.stopAllVoices(1); Audio.getVoiceSpeed(\"x\"); Audio.getVoiceVolume(1e12);", false, nullptr},
    };
    for (const Case& c : cases) {
        // The checks below rely on err holding the output of just this call. Text left over from
        // the first row would make the silent rows after it look as if they had spoken.
        EXPECT_EQ(raises(c.code), c.fails) << c.code << err;
        // This prefix is shared by the three message forms in the table. Other output in err, such
        // as the report of a raise, does not count as a message.
        const bool said = err.find("GM: expecting") != std::string::npos;
        EXPECT_EQ(said, c.message != nullptr) << c.code << err;
        // The newline in the pattern makes the message end there, so a longer text that merely
        // begins the same way does not match.
        if (c.message) EXPECT_NE(err.find(std::string("GM: ") + c.message + "\n"), std::string::npos) << err;
    }
}

// Unknown files and voices are answered with 0, an invalid iterator or null, and none of these
// calls raises.
TEST_F(AudioLibraryTest, AnswersWithoutVoicesOrSounds) {
    EXPECT_EQ(evalInt("Audio.loadSound(\"snd/none.wav\")"), 0);
    EXPECT_EQ(evalInt("Audio.playSound(\"snd/none.wav\", 60)"), 0);
    EXPECT_EQ(evalInt("Audio.isVoiceValid(1)"), 0);
    EXPECT_EQ(eval("Audio.getVoiceSpeed(1)").getFloat(), 0.0f);
    EXPECT_EQ(eval("Audio.getSoundLength(\"snd/none.wav\")").getFloat(), 0.0f);
    EXPECT_EQ(evalInt("Audio.getNumDiracDSPsFree()"), 7);
    EXPECT_EQ(evalInt("Audio.getDefaultBaseNote()"), 48);
    EXPECT_EQ(evalInt("Audio.getAllVoices().isValid()"), 0);
    EXPECT_TRUE(eval("Audio.setVoiceVolume(1, 0.5)").isNull());
    EXPECT_EQ(eval("Audio.getMasterVolume()").getFloat(), 1.0f);
    // A negative volume is clamped: -3 is read back as 0. The default of 1 has to be read before
    // this line changes it.
    ASSERT_EQ(run("Audio.setMasterVolume(-3);"), 0);
    EXPECT_EQ(eval("Audio.getMasterVolume()").getFloat(), 0.0f);
    EXPECT_EQ(context.services().audio->scriptMasterVolume(), 0.0f) << "start-up hands this to the mixer";
}

TEST_F(AudioLibraryTest, TheRecorderSwitchesAndTheTimerReset) {
    EXPECT_EQ(evalInt("Audio.isRecordingScript()"), 0);
    ASSERT_EQ(run("Audio.startRecordingScript(5);"), 0);
    EXPECT_EQ(evalInt("Audio.isRecordingScript()"), 1);
    ASSERT_EQ(run("Audio.stopRecordingScript();"), 0);
    EXPECT_EQ(evalInt("Audio.isRecordingScript()"), 0);
    // Start and reset share one script so that the reset meets a running recorder. Both timer
    // resets are tried, each after a start of its own.
    ASSERT_EQ(run("Audio.startRecordingScript(); GameSystem.resetPlayTimer();"), 0);
    EXPECT_EQ(evalInt("Audio.isRecordingScript()"), 0) << "the play-timer reset discards the recording";
    ASSERT_EQ(run("Audio.startRecordingScript(); GameSystem.resetSimulationTimer();"), 0);
    EXPECT_EQ(evalInt("Audio.isRecordingScript()"), 0);

    // A save is queued under the sanitised name with the bare header as its contents.
    ASSERT_EQ(run("global rec = Audio.saveScriptToFile(\"a/b\", 1);"), 0);
    // The script's handle keeps the name as it was given, while the queued request has the slash
    // replaced: "a/b" becomes "a_b".
    EXPECT_EQ(evalText("rec.getFilename()"), "a/b");
    const SaveRequests& requests = context.data().saveRequests;
    ASSERT_EQ(requests.queue.size(), 1u);
    EXPECT_EQ(requests.queue[0].name, "a_b");
    // A result of 0 from rfind with start position 0 means the bytes begin with this text. The 37
    // is the number of signature lines that follow.
    EXPECT_EQ(requests.queue[0].bytes.rfind("FunctionObjectRecorderV4\n37\n", 0), 0u);
    // The three zeros are the empty string table, a length of 0 seconds and the empty name map. No
    // call lines follow them.
    EXPECT_TRUE(requests.queue[0].bytes.ends_with("\n0\n0\n0\n"));
    EXPECT_EQ(evalText("rec.contents"), requests.queue[0].bytes);
}

TEST_F(AudioLibraryTest, EveryAudioNameAndModulatorIsBuilt) {
    gmTableObject* audio = global("Audio").getTableObject();
    ASSERT_NE(audio, nullptr);
    // The exact count catches a missing or an extra entry, which the walk below could not notice
    // because it sees just what is there.
    EXPECT_EQ(audio->count(), 40);
    // The walk starts from -2, the table's marker for the first node. nextNode moves the cursor on
    // and returns null at the end.
    int cursor = -2;
    while (gmTableNode* node = audio->nextNode(&cursor)) {
        gmFunctionObject* function = node->m_value.getFunctionObject();
        ASSERT_NE(function, nullptr) << node->m_key.getCString();
        EXPECT_EQ(placeholderName(function->getNativeFunction()), nullptr) << node->m_key.getCString();
    }
    // These five are globals of their own and not entries of the Audio table, so the walk above
    // does not reach them.
    for (const char* name : {"ENVELOPE", "SAWLFO", "PULSELFO", "TRIANGLELFO", "PULSEPERC"}) {
        gmFunctionObject* function = global(name).getFunctionObject();
        ASSERT_NE(function, nullptr) << name;
        EXPECT_EQ(placeholderName(function->getNativeFunction()), nullptr) << name;
    }
}

}  // namespace
