// Entity audio in a host of its own: mixer records and their methods, mixer ids, owned voices and
// the per-step volume pass, audibility across screens, and mixer playback's draws of the shared
// generator and its gate lengths.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/services/neutral_services.h"
#include "audio_host.h"
#include "mixer_probe.h"

namespace {

using znarc_test::File;

// Plays sounds through script behaviour tables and compares the script's view with the mixer's
// voices. makeBehavior links a behaviour with its entity; playSound starts a mixer voice and lists
// it on that entity, and applyEntityVoiceVolumes later carries the owner's volume to the listed
// voices. playSoundWithMixer takes its ranges from the record found by mixer id and channel and
// draws pan and volume from the shared generator, so those tests depend on the order of calls. One
// test replaces the entity model with fixed answers.
class EntityAudioTest : public audiotest::AudioHostTest {
protected:
    // 80000 frames at 8000 Hz last 10 seconds, far longer than the few short renders here, so
    // voices do not run out during a test.
    EntityAudioTest() { mount({{"snd/s.wav", audiotest::wavFile(80000)}}); }

    // The ints an iterator yields, as text.
    std::string walk(const std::string& iterator) {
        // The iterator is kept in a global and reset before its first use. Each value gets a space
        // in front, so three ids read " -4 10 30" and an empty iterator gives an empty text.
        EXPECT_EQ(run("global it = " + iterator +
                      "; global seen = \"\"; for (it.reset(); it.isValid(); it.goToNext()) {"
                      " seen = seen + \" \" + it.get(); }"),
                  0);
        const gmVariable seen = global("seen");
        // The question mark matches no expected list, so a missing text is not taken for an empty
        // one.
        return seen.isString() ? seen.getCString() : "?";
    }

    // Renders 16 stereo frames, hence 32 floats, before it looks at the slot, so the pan is read
    // after the mixer has run. For a voice without a slot the answer is NaN, which equals nothing
    // and so fails the caller's comparison too.
    float pan(int voice) {
        std::vector<float> out(32);
        audio().mixer().render(out.data(), 16);
        const VoiceSlot* slot = MixerProbe::slot(audio().mixer(), voice);
        EXPECT_NE(slot, nullptr) << voice;
        return slot ? slot->pan : NAN;
    }
};

// Takes one draw and scales it by 2^-32. The largest draws round up to 2^32 as floats, so the
// result can be exactly 1.
float unit(std::mt19937& a_generator) {
    return static_cast<float>(a_generator()) * 2.3283064e-10f;
}

TEST_F(EntityAudioTest, MixerRecordsAndTheirTwelveMethods) {
    // Asking for a record makes it if it is missing. Its name is the channel, and it starts with
    // volume 1 and with pan and gate steps 0.
    ASSERT_EQ(run("global rec = ENTITYBASE_GetMixerParams(5, 2);"), 0);
    EXPECT_EQ(evalInt("rec.name"), 2);
    for (const char* getter : {"getMinVol", "getMaxVol"})
        EXPECT_EQ(eval(std::string("rec.") + getter + "()").getFloat(), 1.0f);
    for (const char* getter : {"getMinPan", "getMaxPan", "getGateSteps", "getGateStepsRand"})
        EXPECT_EQ(eval(std::string("rec.") + getter + "()").getFloat(), 0.0f) << getter;

    // The whole number 2 is stored as a float, and the text given to setGateStepsRand counts as 0
    // and does not raise.
    ASSERT_EQ(run("rec.setMinVol(0.25); rec.setMaxVol(2); rec.setMinPan(-0.5); rec.setMaxPan(0.5); "
                  "rec.setGateSteps(4);"
                  " rec.setGateStepsRand(\"x\");"),
              0);
    EXPECT_EQ(eval("rec.getMinVol()").getFloat(), 0.25f);
    EXPECT_TRUE(eval("rec.maxVol").isFloat()) << "setters store floats";
    EXPECT_EQ(eval("rec.getMaxVol()").getFloat(), 2.0f);
    EXPECT_EQ(eval("rec.getMinPan()").getFloat(), -0.5f);
    EXPECT_EQ(eval("rec.getMaxPan()").getFloat(), 0.5f);
    EXPECT_EQ(eval("rec.getGateSteps()").getFloat(), 4.0f);
    EXPECT_EQ(eval("rec.getGateStepsRand()").getFloat(), 0.0f);
    EXPECT_TRUE(raises("rec.setMinVol();"));
    EXPECT_TRUE(raises("global f = rec.setMinVol; f(1);")) << "a setter needs a table as this";
    // Functions are compared by identity here. The setters are separate objects for each record,
    // while the getters are shared between records.
    EXPECT_EQ(evalInt("rec.setMinVol == ENTITYBASE_GetMixerParams(6, 1).setMinVol"), 0)
        << "each record's setters carry their field";
    EXPECT_EQ(evalInt("rec.getMinVol == ENTITYBASE_GetMixerParams(6, 1).getMinVol"), 1);

    // The id 5.9 is cut to 5, so this fills the record made above. After id and channel come gate
    // steps, their random part, lowest and highest pan, then lowest and highest volume.
    ASSERT_EQ(run("ENTITYBASE_SetMixerData(5.9, 2, 3, 1, -0.25, 0.75, 0.2, 0.8);"), 0);
    // The record is changed in place, so a script that already holds it sees the new values.
    EXPECT_EQ(evalInt("ENTITYBASE_GetMixerParams(5, 2) == rec"), 1);
    EXPECT_EQ(eval("rec.gateSteps").getFloat(), 3.0f);
    EXPECT_EQ(eval("rec.gateStepsRand").getFloat(), 1.0f);
    EXPECT_EQ(eval("rec.minPan").getFloat(), -0.25f);
    EXPECT_EQ(eval("rec.maxPan").getFloat(), 0.75f);
    EXPECT_EQ(eval("rec.minVol").getFloat(), 0.2f);
    EXPECT_EQ(eval("rec.maxVol").getFloat(), 0.8f);
    EXPECT_TRUE(raises("ENTITYBASE_SetMixerData(5, 2, 3, 1, -0.25, 0.75, 0.2);"));
    EXPECT_TRUE(raises("ENTITYBASE_GetMixerParams(5);"));
    EXPECT_EQ(err.find("GM: expecting"), std::string::npos);

    // Records the scripts made themselves get the methods on first use, unless they hold getMaxVol.
    ASSERT_EQ(run("__qb_mixerData[7] = table(); __qb_mixerData[7][1] = table(maxVol = 0.5);"
                  "__qb_mixerData[7][2] = table(getMaxVol = function() { return 42; });"),
              0);
    // The field the script set is used, and getMinVol falls back to 1 because that field is
    // missing.
    EXPECT_EQ(eval("ENTITYBASE_GetMixerParams(7, 1).getMaxVol()").getFloat(), 0.5f);
    EXPECT_EQ(eval("ENTITYBASE_GetMixerParams(7, 1).getMinVol()").getFloat(), 1.0f);
    EXPECT_EQ(evalInt("ENTITYBASE_GetMixerParams(7, 2).getMaxVol()"), 42);
    // Holding a getMaxVol of its own marks the record as already equipped, so none of the other
    // methods are added.
    EXPECT_TRUE(eval("ENTITYBASE_GetMixerParams(7, 2).getMinVol").isNull());
}

TEST_F(EntityAudioTest, MixerIdListsAndClearing) {
    ASSERT_EQ(run("ENTITYBASE_SetMixerData(30, 0, 0, 0, 0, 0, 1, 1); ENTITYBASE_SetMixerData(10, 3, 0, 0, 0, "
                  "0, 1, 1);"
                  "ENTITYBASE_SetMixerData(10, 1, 0, 0, 0, 0, 1, 1); ENTITYBASE_SetMixerData(-4, 2, 0, 0, 0, "
                  "0, 1, 1);"),
              0);
    // Ids come out in ascending order, although 30 was stored first and -4 last.
    EXPECT_EQ(walk("ENTITYBASE_GetMixerIDList()"), " -4 10 30");
    EXPECT_EQ(walk("ENTITYBASE_GetMixerChannelIDList(10)"), " 1 3");
    EXPECT_EQ(walk("ENTITYBASE_GetMixerChannelIDList(99)"), "");
    EXPECT_EQ(walk("ENTITYBASE_GetMixerIDList()"), " -4 10 30 99")
        << "asking for channels makes the id's table";
    // Without an id the list is empty and the call does not raise.
    EXPECT_EQ(walk("ENTITYBASE_GetMixerChannelIDList()"), "");

    ASSERT_EQ(run("ENTITYBASE_ClearMixer();"), 0);
    // Clearing removes the global table altogether. The next request for a record builds it anew,
    // with just that id in it.
    EXPECT_TRUE(global("__qb_mixerData").isNull());
    EXPECT_EQ(walk("ENTITYBASE_GetMixerIDList()"), "");
    EXPECT_EQ(eval("ENTITYBASE_GetMixerParams(10, 1).getMinVol()").getFloat(), 1.0f) << "a fresh record";
    EXPECT_EQ(walk("ENTITYBASE_GetMixerIDList()"), " 10");

    setGlobal("nan", gmVariable::makeFloat(std::nanf("")));
    // The mixer id is 1000000 plus the type. Fractions are cut, a missing or NaN type counts as 0,
    // and a sum too large for an int stops at INT_MAX.
    EXPECT_EQ(evalInt("ENTITY_GetMixerIDFromType(5)"), 1000005);
    EXPECT_EQ(evalInt("ENTITY_GetMixerIDFromType()"), 1000000);
    EXPECT_EQ(evalInt("ENTITY_GetMixerIDFromType(2147483647)"), INT_MAX);
    EXPECT_EQ(evalInt("ENTITY_GetMixerIDFromType(nan)"), 1000000);
    EXPECT_EQ(evalInt("ENTITY_GetMixerIDFromType(5.7)"), 1000005);
}

// Behaviours whose entities have the same type share a mixer id until one of them is given its
// own.
TEST_F(EntityAudioTest, MixerIdsOfEntityTypes) {
    makeBehavior("a", "Trundel_Drum");
    makeBehavior("b", "Trundel_Drum");
    makeBehavior("c", "Trundel_Bell");
    const int drum = evalInt("a.getMixerID()");
    EXPECT_GT(drum, 1000000);
    EXPECT_EQ(evalInt("b.getMixerID()"), drum);
    EXPECT_EQ(evalInt("a_e._hostMixerID"), drum) << "kept on the entity";
    EXPECT_NE(evalInt("c.getMixerID()"), drum);
    // The value is cut to 77 and from then on used in place of the id derived from the type.
    ASSERT_EQ(run("b.setMixerID(77.9);"), 0);
    EXPECT_EQ(evalInt("b.getMixerID()"), 77);
    EXPECT_EQ(evalInt("b.getMixerParams(3) == ENTITYBASE_GetMixerParams(77, 3)"), 1);
    // A call without a channel means channel 0.
    EXPECT_EQ(evalInt("b.getMixerParams() == ENTITYBASE_GetMixerParams(77, 0)"), 1);

    ASSERT_EQ(run("global loose = table();"), 0);
    bindEntityBehaviorMethods(&machine, global("loose").getTableObject());
    // Without an entity the type counts as 0, which gives the bare base number. There is also
    // nowhere to keep a set id, so setMixerID changes nothing.
    EXPECT_EQ(evalInt("loose.getMixerID()"), 1000000) << "no entity";
    ASSERT_EQ(run("loose.setMixerID(5);"), 0);
    EXPECT_EQ(evalInt("loose.getMixerID()"), 1000000);
}

// A listed voice has a volume of its own, and the mixer gets that volume times the owner's global
// volume. The steps build on each other, so the list and the global volume carry over from one to
// the next.
TEST_F(EntityAudioTest, OwnedVoicesFollowTheirOwnersVolume) {
    makeBehavior("b", "Trundel_Drum");
    AudioMixer& mixer = audio().mixer();
    const int v1 = evalInt("b.playSound(\"snd/s.wav\", 96, 0, 0, 0.8)");
    ASSERT_GT(v1, 0);
    EXPECT_FLOAT_EQ(mixer.voiceVolume(v1), 0.8f);
    EXPECT_FLOAT_EQ(mixer.voiceRate(v1), 1.0f) << "note 96: the sample's own pitch";
    EXPECT_EQ(evalInt("b_e._hostOwnedVoices[0].id"), v1) << "listed on the entity";
    // This field holds the product last given to the mixer, here 1 * 0.8.
    EXPECT_FLOAT_EQ(eval("b_e._hostOwnedVoices[0].effective").getFloat(), 0.8f);

    ASSERT_EQ(run("b.setGlobalVolume(1);"), 0);
    EXPECT_TRUE(eval("b_e._hostAudio").isNull()) << "1 on an owner without audio state makes none";
    EXPECT_EQ(eval("b.getGlobalVolume()").getFloat(), 1.0f);
    ASSERT_EQ(run("b.setGlobalVolume(0.5);"), 0);
    EXPECT_EQ(eval("b_e._hostAudio.globalVolume").getFloat(), 0.5f);
    EXPECT_FLOAT_EQ(mixer.voiceVolume(v1), 0.8f) << "the change waits for the step";
    // The pass brings the mixer up to date: 0.5 * 0.8 = 0.4.
    audio().applyEntityVoiceVolumes(&machine, global("b").getTableObject());
    EXPECT_FLOAT_EQ(mixer.voiceVolume(v1), 0.4f);
    EXPECT_FLOAT_EQ(eval("b_e._hostOwnedVoices[0].effective").getFloat(), 0.4f);

    // A voice's own volume acts at once, without waiting for the pass: 0.5 * 0.5 = 0.25. An id
    // that is not listed is ignored.
    ASSERT_EQ(run("b.setVoiceVolume(" + std::to_string(v1) + ", 0.5); b.setVoiceVolume(9999, 1);"), 0);
    EXPECT_FLOAT_EQ(mixer.voiceVolume(v1), 0.25f);
    // The getter answers with the voice's own volume and not with the 0.25 the mixer plays.
    EXPECT_EQ(eval("b.getVoiceVolume(" + std::to_string(v1) + ")").getFloat(), 0.5f);
    EXPECT_EQ(eval("b.getVoiceVolume(9999)").getFloat(), 0.0f);

    const int v2 = evalInt("b.playSound(\"snd/s.wav\", 36, 0, 0, 1)");
    EXPECT_FLOAT_EQ(mixer.voiceVolume(v2), 0.5f) << "new voices start at the global volume";
    // 36 is twelve semitones below the default base note 48, so the rate is 2^(-12/12) = 0.5. Note
    // 96 is not on this scale; otherwise its rate would be 16.
    EXPECT_FLOAT_EQ(mixer.voiceRate(v2), 0.5f) << "script note 36 plays an octave below the sample";
    EXPECT_EQ(evalInt("b.playSound(\"snd/none.wav\", 60, 0, 0, 1)"), 0);
    EXPECT_EQ(evalInt("b_e._hostOwnedVoices[2].id"), 0) << "a refused voice is listed too";

    // The pass drops ended entries by moving the last one into their place.
    mixer.stopVoice(v1);
    // The list is v1, v2 and the refused 0, and the two ended entries go in one pass. A forward
    // pass that went on without checking the entry it had just moved in would leave the 0 behind.
    audio().applyEntityVoiceVolumes(&machine, global("b").getTableObject());
    EXPECT_EQ(evalInt("b_e._hostOwnedVoices[0].id"), v2);
    EXPECT_TRUE(eval("b_e._hostOwnedVoices[1]").isNull());
    EXPECT_TRUE(eval("b_e._hostOwnedVoices[2]").isNull());

    ASSERT_EQ(run("b.disownVoice(" + std::to_string(v2) + ");"), 0);
    EXPECT_TRUE(eval("b_e._hostOwnedVoices[0]").isNull());
    EXPECT_TRUE(mixer.isVoiceValid(v2)) << "a disowned voice keeps playing";
    ASSERT_EQ(run("b.setGlobalVolume(0.1);"), 0);
    audio().applyEntityVoiceVolumes(&machine, global("b").getTableObject());
    // Were it still listed, the pass would have set it to 0.1 * 1.
    EXPECT_FLOAT_EQ(mixer.voiceVolume(v2), 0.5f) << "and no longer follows its owner";

    // These raise on missing arguments, on a sound name that is no string and, in the last call,
    // on a setter without a behaviour as its this.
    for (const char* call :
         {"b.playSound(\"snd/s.wav\", 60, 0, 0);", "b.playSound(3, 60, 0, 0, 1);", "b.setVoiceVolume();",
          "b.getVoiceVolume();", "b.disownVoice();", "global f = b.setGlobalVolume; f(0.5);"})
        EXPECT_TRUE(raises(call)) << call;

    ASSERT_EQ(run("b.setLimitVolPerc(0.5);"), 0);
    EXPECT_EQ(eval("b.getLimitVolPerc()").getFloat(), 0.5f);
    // The limit is kept on the entity too and not on the behaviour.
    EXPECT_EQ(eval("b_e._hostLimitVolPerc").getFloat(), 0.5f);

    // A behaviour of a process lists its voices on the process.
    ASSERT_EQ(run("global P = table(); global pb = table(Process = P);"), 0);
    // This behaviour has a Process and no Entity, so the process table takes over as the owner
    // that holds the list.
    bindEntityBehaviorMethods(&machine, global("pb").getTableObject());
    const int v3 = evalInt("pb.playSound(\"snd/s.wav\", 60, 0, 0, 1)");
    EXPECT_EQ(evalInt("P._hostOwnedVoices[0].id"), v3);
}

TEST_F(EntityAudioTest, AudibilityAcrossScreensAndBeforeBeingSeen) {
    // The player is on screen (1, 0); a screen is 39.0365 by 21.95803.
    ASSERT_EQ(run("global __qb_active = table(currentScreenX = 1, currentScreenY = 0);"), 0);
    struct Case {
        const char* name;
        const char* fields;
        float audibility;
        // What the never-on-screen flag must read after the call, since asking for the audibility
        // can clear it.
        int neverOnScreenAfter;
    };
    // Off the player's screen the result is 1 - d / (n + 1), with d the screens away on both axes
    // added up and n the audible count. x = 123 lies on column 3, so d = 2 and 1 - 2/4 = 0.5. x =
    // 80 with y = -30 lies on column 2, row -2, so d = 1 + 2 and the result is 0.25. The last case
    // has n + 1 = 2^31, which does not fit an int. A missing flag counts as never seen.
    const std::vector<Case> cases = {
        {"on screen, never seen", "mainpb = table(x = 45.0, y = 5.0)", 1.0f, 0},
        {"two away, never seen", "mainpb = table(x = 123.0, y = 5.0), numOffScreensAudible = 3", 0.0f, 1},
        {"one away, never seen", "mainpb = table(x = 80.0, y = 5.0), numOffScreensAudible = 3", 0.0f, 1},
        {"two away",
         "mainpb = table(x = 123.0, y = 5.0), numOffScreensAudible = 3, "
         "getAudibilityPerc_neverOnScreen = 0",
         0.5f, 0},
        {"three away on both axes",
         "pbnote = table(x = 80.0, y = -30.0), numOffScreensAudible = 3, "
         "getAudibilityPerc_neverOnScreen = 0",
         0.25f, 0},
        {"four away",
         "mainpb = table(x = 200.0, y = 5.0), numOffScreensAudible = 3, "
         "getAudibilityPerc_neverOnScreen = 0",
         0.0f, 0},
        {"one away, not audible off screen",
         "mainpb = table(x = 80.0, y = 5.0), getAudibilityPerc_neverOnScreen = 0", 0.0f, 0},
        {"no position", "getAudibilityPerc_neverOnScreen = 0", 0.0f, 0},
        {"on screen by its bounds",
         "configureData = table(posX = 400.0, posY = 0.0, minScreenX = 0, maxScreenX = 2,"
         " minScreenY = 0, maxScreenY = 0)",
         1.0f, 0},
        {"configured position", "configureData = table(posX = 40.0, posY = 3.0)", 1.0f, 0},
        {"far away on a huge axis",
         "mainpb = table(x = 1e30, y = 5.0), numOffScreensAudible = 2147483647, "
         "getAudibilityPerc_neverOnScreen = 0",
         1.0f - 2147483646.0f / 2147483648.0f, 0},
    };
    for (const Case& c : cases) {
        makeBehavior("b", "Trundel_Bell", c.fields);
        // This has to come before the flag is read: finding the entity on the player's screen is
        // what clears it.
        EXPECT_FLOAT_EQ(eval("b.getAudibilityPerc()").getFloat(), c.audibility) << c.name;
        EXPECT_EQ(evalInt("b.is_getAudibilityPerc_neverOnScreen()"), c.neverOnScreenAfter) << c.name;
    }

    makeBehavior("b", "Trundel_Bell", "mainpb = table(x = 123.0, y = 5.0)");
    ASSERT_EQ(run("b.setNumOffScreensAudible(3);"), 0);
    // Two screens away is within the range of 3, but the entity has not been on screen yet, so it
    // stays silent.
    EXPECT_EQ(eval("b.getAudibilityPerc()").getFloat(), 0.0f);
    ASSERT_EQ(run("b.mainpb.x = 45.0;"), 0);
    EXPECT_EQ(eval("b.getAudibilityPerc()").getFloat(), 1.0f) << "found on the player's screen";
    ASSERT_EQ(run("b.mainpb.x = 123.0;"), 0);
    EXPECT_EQ(eval("b.getAudibilityPerc()").getFloat(), 0.5f) << "heard from then on";
    // A number other than 0 is stored as 1. The entity then counts as never seen again and falls
    // silent at the same place where it was just heard.
    ASSERT_EQ(run("b.set_getAudibilityPerc_neverOnScreen(2.5);"), 0);
    EXPECT_EQ(evalInt("b.getAudibilityPerc_neverOnScreen"), 1);
    EXPECT_EQ(eval("b.getAudibilityPerc()").getFloat(), 0.0f);
    // Text counts as 0, which is the same as having been seen.
    ASSERT_EQ(run("b.set_getAudibilityPerc_neverOnScreen(\"x\");"), 0);
    EXPECT_EQ(evalInt("b.is_getAudibilityPerc_neverOnScreen()"), 0);
}

TEST_F(EntityAudioTest, OffScreenCountsAndTheMusicRegistration) {
    makeBehavior("b", "Trundel_Bell");
    EXPECT_EQ(evalInt("b.getNumOffScreensAudible()"), 0);
    EXPECT_FALSE(audio().sequencers().musicRegistrationPending());
    // Called on the entity table: stored there and on its behaviour.
    ASSERT_EQ(
        run("b_e.setNumOffScreensAudible = b.setNumOffScreensAudible; b_e.setNumOffScreensAudible(2.9);"), 0);
    // 2.9 is cut to 2, and the behaviour gets it although the call was made on its entity.
    EXPECT_EQ(evalInt("b.getNumOffScreensAudible()"), 2);
    EXPECT_EQ(evalInt("b_e.numOffScreensAudible"), 2);
    // The change leaves a mark on the behaviour and a pending flag in the sequencers.
    EXPECT_EQ(evalInt("b._hostMusicRegistrationDirty"), 1);
    EXPECT_TRUE(audio().sequencers().musicRegistrationPending());
    // Negative numbers, fractions below 1, text and a missing argument all end as 0. The empty
    // string makes a call without an argument.
    for (const char* value : {"-2", "0.5", "\"x\"", ""}) {
        ASSERT_EQ(run(std::string("b.setNumOffScreensAudible(") + value + ");"), 0);
        EXPECT_EQ(evalInt("b.numOffScreensAudible"), 0) << value;
    }
}

// The test runs a second generator beside the shared one and makes the same draws from it. One
// draw too many, too few or in another order would shift all later results, so its blocks cannot
// be reordered freely.
TEST_F(EntityAudioTest, MixerPlaybackDrawsPanThenVolumeFromTheSharedGenerator) {
    makeBehavior("b", "Trundel_Bell",
                 "getAudibilityPerc_neverOnScreen = 0, mainpb = table(x = 1.0, y = 1.0)");
    ASSERT_EQ(
        run("global __qb_active = table(currentScreenX = 0, currentScreenY = 0);"
            "global rec = b.getMixerParams(2); rec.setMinPan(-0.5); rec.setMaxPan(0.5); rec.setMinVol(0.2);"
            " rec.setMaxVol(0.8);"),
        0);
    // The reseed comes after the set-up, so both generators start level at seed 1 with the first
    // playback.
    context.services().entities->reseedRandomGenerators();
    std::mt19937 expected(1);
    AudioMixer& mixer = audio().mixer();

    for (int i = 0; i < 4; ++i) {
        const int voice = evalInt("b.playSoundWithMixer(2, \"snd/s.wav\", 60, 0, 0.5, 1)");
        ASSERT_GT(voice, 0);
        // The pan takes the first draw and the volume the second. With range 1 and lowest value
        // -0.5, a draw of 0.75 would give 0.25. The exact comparison needs fma here, since
        // separate multiplying and adding can round differently.
        const float wantPan = std::fma(unit(expected), 1.0f, -0.5f);
        const float wantVolume = std::fma(unit(expected), 0.8f - 0.2f, 0.2f) * 0.5f;
        EXPECT_EQ(pan(voice), wantPan) << i;
        EXPECT_EQ(mixer.voiceVolume(voice), wantVolume) << i;
    }
    // Muted: the voice starts silent and is listed, and only the pan is drawn.
    const int muted = evalInt("b.playSoundWithMixer(2, \"snd/s.wav\", 60, 0.001, 1, 1)");
    ASSERT_GT(muted, 0);
    // One draw is taken, for the pan. Even a mute argument of 0.001 mutes, as it is not 0.
    EXPECT_EQ(pan(muted), std::fma(unit(expected), 1.0f, -0.5f));
    EXPECT_EQ(mixer.voiceVolume(muted), 0.0f);
    // The four voices of the loop fill entries 0 to 3.
    EXPECT_EQ(evalInt("b_e._hostOwnedVoices[4].id"), muted);
    // Inaudible: nothing plays and nothing is drawn.
    EXPECT_EQ(evalInt("b.playSoundWithMixer(2, \"snd/s.wav\", 60, 0, 1, 0)"), 0);
    // The audibility asked of the behaviour, and the owner's limit.
    ASSERT_EQ(run("b.setLimitVolPerc(0.5); b.setNumOffScreensAudible(3); b.mainpb.x = 80.0;"), 0);
    // With the last arguments left out, the behaviour's own values apply: the limit 0.5 and the
    // audibility. x = 80 is on column 2 and the player on column 0, so that is 1 - 2/4 = 0.5, and
    // the drawn volume is multiplied by 0.25 in all.
    const int scaled = evalInt("b.playSoundWithMixer(2, \"snd/s.wav\", 60)");
    EXPECT_EQ(pan(scaled), std::fma(unit(expected), 1.0f, -0.5f));
    EXPECT_FLOAT_EQ(mixer.voiceVolume(scaled), std::fma(unit(expected), 0.8f - 0.2f, 0.2f) * 0.5f * 0.5f)
        << "two screens away of three: half";
    ASSERT_EQ(run("b.getAudibilityPerc = function() { return \"loud\"; };"), 0);
    // The script's own function is asked in place of the bound method. The limit of 0.5 still
    // applies, which is why one factor remains.
    const int anyAnswer = evalInt("b.playSoundWithMixer(2, \"snd/s.wav\", 60)");
    EXPECT_EQ(pan(anyAnswer), std::fma(unit(expected), 1.0f, -0.5f));
    EXPECT_FLOAT_EQ(mixer.voiceVolume(anyAnswer), std::fma(unit(expected), 0.8f - 0.2f, 0.2f) * 0.5f)
        << "an answer that is no number counts as 1";
    ASSERT_EQ(run("b.getAudibilityPerc = function() { return 0; };"), 0);
    // An audibility of 0 from the script also stops the playback before anything is drawn.
    EXPECT_EQ(evalInt("b.playSoundWithMixer(2, \"snd/s.wav\", 60)"), 0);

    ASSERT_EQ(run("rec.setMinPan(0.25); rec.setMaxPan(0.25);"), 0);
    const int fixed = evalInt("b.playSoundWithMixer(2, \"snd/s.wav\", 60, 0, 1, 1)");
    // With equal bounds the pan does not depend on the draw, but the draw is still made.
    EXPECT_EQ(pan(fixed), 0.25f);
    // Skips the pan and volume draws of the fixed voice, so the next output of both generators can
    // be compared.
    unit(expected);
    unit(expected);
    EXPECT_EQ(context.services().entities->nextSharedRandom(), expected()) << "every draw accounted for";
    EXPECT_TRUE(context.world().randomGlobalsGenerator == std::mt19937(1)) << "RANDOM_* is never drawn from";

    // The note is required, and the sound must be given as a string.
    EXPECT_TRUE(raises("b.playSoundWithMixer(2, \"snd/s.wav\");"));
    EXPECT_TRUE(raises("b.playSoundWithMixer(2, 5, 60);"));
}

// The length is seen through the recorder, which writes it as the third argument of a play. The
// random part of the gate stays 0, so the lengths are exact.
TEST_F(EntityAudioTest, GateStepsGiveVoiceLengthsFromTheTempo) {
    makeBehavior("b", "Trundel_Bell");
    ASSERT_EQ(run("global rec = b.getMixerParams(1);"), 0);
    FunctionObjectRecorder& recorder = audio().recorder();
    // The recorder drops plays while it is off, so it has to run before the first voice.
    recorder.start(0.0);
    struct Case {
        const char* tempo;
        const char* gate;
        const char* lengthMs;
    };
    // One gate step is an eighth of a beat: 60000 / 120 / 8 = 62.5 ms, so 4 steps give 250. At 98
    // bpm 3 steps are 229.59 ms, cut to 229, and -2 steps are cut toward zero to -153. 1e37 steps
    // exceed the range of a float and give 0, while 1e30 stays finite and is kept far beyond the
    // int range.
    const std::vector<Case> cases = {
        {"120", "4", "250"},  {"120", "0", "0"},    {"120", "0.5", "31"},        {"98", "3", "229"},
        {"98", "-2", "-153"}, {"120", "1e37", "0"}, {"120", "1e30", "6.25e+31"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(
            run(std::string("MainSequencer.setBPM(") + c.tempo + "); rec.setGateSteps(" + c.gate + ");"), 0);
        ASSERT_GT(evalInt("b.playSoundWithMixer(1, \"snd/s.wav\", 60, 0, 1, 1)"), 0);
        ASSERT_FALSE(recorder.calls().empty());
        EXPECT_EQ(recorder.calls().back().arguments.at(2), c.lengthMs) << c.tempo << " bpm, gate " << c.gate;
    }
}

// The entity model as entity audio sees it, answering from fixed values.
class FixedEntities : public NeutralEntityService {
public:
    using NeutralEntityService::NeutralEntityService;
    // The same number is returned for any name. What was asked is therefore read from the list of
    // names, not from the resulting id.
    int internName(gmMachine*, const std::string& name) override {
        interned.push_back(name);
        return 41;
    }
    std::string entityTypeName(gmMachine*, gmTableObject*) override { return "Fixed_Type"; }
    bool entityIsOnScreen(gmMachine*, gmTableObject*, int column, int row) override {
        asked.push_back({column, row});
        return onScreen;
    }
    std::vector<gmTableObject*> collectPlayers(gmMachine*) override { return players; }
    // The at call throws once the prepared draws run out, so an unexpected extra draw cannot pass
    // unnoticed.
    std::uint32_t nextSharedRandom() override { return draws.at(next++); }

    std::vector<std::string> interned;
    std::vector<std::pair<int, int>> asked;
    bool onScreen = true;
    std::vector<gmTableObject*> players;
    std::vector<std::uint32_t> draws;
    std::size_t next = 0;
};

TEST_F(EntityAudioTest, WhatEntityAudioAsksOfTheEntityModel) {
    FixedEntities fixed(context.world());
    // From here on the audio code asks this object. The behaviours are made afterwards, so no
    // earlier answer of the usual model is kept on them.
    context.services().entities = &fixed;

    // Type ids: the entity's own type when it is a string, else the model's name for the behaviour.
    makeBehavior("a", "Trundel_Drum");
    // 1000000 plus the 41 that internName returns.
    EXPECT_EQ(evalInt("a.getMixerID()"), 1000041);
    ASSERT_EQ(
        run("global n = table(); global n_e = table(_hostBehavior = n, _hostEntType = 3); n.Entity = n_e;"),
        0);
    bindEntityBehaviorMethods(&machine, global("n").getTableObject());
    // The entity's type is the number 3 and not a string, so the model's name for the behaviour is
    // interned instead.
    EXPECT_EQ(evalInt("n.getMixerID()"), 1000041);
    // One request per behaviour, in the order of the two calls.
    EXPECT_EQ(fixed.interned, (std::vector<std::string>{"Trundel_Drum", "Fixed_Type"}));

    // Membership is the model's answer, asked for the game process's screen.
    ASSERT_EQ(run("global __qb_active = table(currentScreenX = 7.9, currentScreenY = -2);"
                  "a.mainpb = table(x = 900.0, y = 900.0);"),
              0);
    // The position at 900 lies far outside, so the 1 comes from the model's answer alone. It also
    // marks the entity as seen.
    EXPECT_EQ(eval("a.getAudibilityPerc()").getFloat(), 1.0f);
    ASSERT_EQ(fixed.asked.size(), 1u);
    // The screen numbers are cut to whole ones before the question is put: 7.9 becomes 7.
    EXPECT_EQ(fixed.asked[0], std::make_pair(7, -2));
    fixed.onScreen = false;
    // No off-screen range was set, so a seen entity is silent as soon as it leaves the screen.
    EXPECT_EQ(eval("a.getAudibilityPerc()").getFloat(), 0.0f) << "seen once, now far";

    // The draws: the largest output rounds to 1 in single precision, so the pan reaches maxPan.
    fixed.draws = {0u, 0x80000000u, 0xFFFFFFFFu, 0u};
    ASSERT_EQ(
        run("global rec = a.getMixerParams(0); rec.setMinPan(-1); rec.setMaxPan(0.5); rec.setMinVol(0.5);"
            " rec.setMaxVol(1);"),
        0);
    const int first = evalInt("a.playSoundWithMixer(0, \"snd/s.wav\", 60, 0, 1, 1)");
    // The draw 0 gives the lowest pan: 0 * 1.5 - 1 = -1. The next draw, 0x80000000, is 0.5 and
    // gives the volume 0.5 * 0.5 + 0.5 = 0.75.
    EXPECT_EQ(pan(first), -1.0f);
    EXPECT_EQ(audio().mixer().voiceVolume(first), 0.75f);
    const int second = evalInt("a.playSoundWithMixer(0, \"snd/s.wav\", 60, 0, 1, 1)");
    // The largest draw counts as 1, so the pan is 1 * 1.5 - 1 = 0.5. The upper bound can be
    // reached, not just approached.
    EXPECT_EQ(pan(second), 0.5f);
    EXPECT_EQ(audio().mixer().voiceVolume(second), 0.5f);
    // Two draws per voice, four in all, and none for the audibility.
    EXPECT_EQ(fixed.next, 4u);

    // The players of the transpose index.
    ASSERT_EQ(run("global Trundel_ScaleOfTheWorld = function(p) { return table(); };"
                  "global S = GameSystem.runProcess(\"Trundel_ScaleOfTheWorld\");"
                  "global high = table(PhysicsData = table(body = table(y = 35.0)));"),
              0);
    // The player is handed over through the model and is not linked to the process itself, so the
    // index below shows that the list comes from collectPlayers.
    fixed.players = {global("high").getTableObject()};
    EXPECT_EQ(evalInt("S.getCurrentTransposeIndex()"), 2);
}

}  // namespace
