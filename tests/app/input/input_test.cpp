// The input state, the keyboard's key delivery, the direction merge, text entry, the quit
// confirmation, the debug keys and the Input library, driven without a window; events that need
// the platform queue go through the SDL3-shaped layer on the test's virtual display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/debug_keys.h"
#include "app/input/event_pump.h"
#include "app/input/gamepads.h"
#include "app/input/input_state.h"
#include "app/input/keyboard.h"
#include "app/script_eval.h"
#include "app/services/neutral_services.h"
#include "platform/sdl/sdl3_events.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_keyboard.h"
#include "support/display_server.h"
#include "support/script_recorder.h"

namespace {

// Voices 1 to 3 play; 2 was paused before anything here ran.
class FakeAudio final : public NeutralAudioService {
public:
    std::vector<int64_t> activeVoiceIds() override { return {1, 2, 3}; }
    bool isVoiceValid(int64_t id) override { return id >= 1 && id <= 3; }
    // The array is indexed by the id itself, so slot 0 stands unused and ids have to stay within 1
    // to 3.
    bool isVoicePaused(int64_t id) override { return paused[id]; }
    void setVoicePause(int64_t id, bool on) override {
        paused[id] = on;
        // Logged on each call, even one that changes nothing: pausing voice 1 adds "1+", resuming
        // it "1-". A needless pause of voice 2 would therefore show up in the compared list.
        changes.push_back(std::to_string(id) + (on ? "+" : "-"));
    }
    bool paused[4] = {false, false, true, false};
    std::vector<std::string> changes;
};

class FakeAudioProviders final : public ServiceProviders {
public:
    // The member initializer fills in the services first, and the body then swaps in the fake
    // audio, so this pointer is the last one written. It points into this object, which must
    // outlive any use of the services.
    FakeAudioProviders(WorldState& world, const Vfs& vfs, HostServices& services)
        : m_chosen(chooseHostServices(world, vfs, services)) {
        services.audio = &audio;
    }
    FakeAudio audio;

private:
    std::unique_ptr<ServiceProviders> m_chosen;
};

// Has the shape HostContext takes in its constructor, which is how BrowserTest gets the fake audio
// without touching the rest of the chosen services.
std::unique_ptr<ServiceProviders> chooseWithFakeAudio(WorldState& world, const Vfs& vfs,
                                                      HostServices& services) {
    return std::make_unique<FakeAudioProviders>(world, vfs, services);
}

class InputTest : public apptest::ScriptEvalTest {
protected:
    // The recorder gives scripts their record function, so it has to be bound before a test runs a
    // script that calls it.
    InputTest() { recorder.bind(machine); }

    // A process on the stack that records what keys it gets, under its own name.
    void stackRecorder(const std::string& name, const std::string& members = "") {
        // The name serves three ends: the global function, the process started from it and the
        // prefix of each recorded line. The members text is pasted into the function body after
        // the handlers, so "p._hostStealsInputFocus = 1;" sets a field on the new process.
        ASSERT_EQ(run("global " + name + " = function(p) { p.onKeyPress = function(c) { record(\"" + name +
                      " press\", c); }; p.onKeyRelease = function(c) { record(\"" + name +
                      " release\", c); }; p.onKeyType = function(c) { record(\"" + name + " type\", c); }; " +
                      members + " }; GameSystem.runProcess(\"" + name + "\");"),
                  0);
    }
    // One entity in __qb_all recording its keys.
    void addRecordingEntity() {
        // The whole entity list is replaced, so this entity is the only one the keys can reach. It
        // has no onKeyType, so it records presses and releases only.
        ASSERT_EQ(
            run("global __qb_all = table(table(onKeyPress = function(c) { record(\"entity press\", c); },"
                " onKeyRelease = function(c) { record(\"entity release\", c); }));"),
            0);
    }
    // Empties the log while returning it, so each comparison covers just the events since the last
    // take.
    std::vector<std::string> take() {
        std::vector<std::string> lines = recorder.lines;
        recorder.lines.clear();
        return lines;
    }
    bool pressed(const char* name) { return isInputPressed(context, name); }

    testsupport::ScriptRecorder recorder;
};

using Lines = std::vector<std::string>;

// Each code travels down the whole stack before the next one starts, and a process gets its press
// and type together. Enter carries two codes, 113 then 125. Middle still receives both although it
// steals the focus; Bottom, underneath it, gets neither.
TEST_F(InputTest, KeysGoTopDownAndStopBelowAProcessThatStealsTheFocus) {
    stackRecorder("Bottom");
    stackRecorder("Middle", "p._hostStealsInputFocus = 1;");
    stackRecorder("Top");
    keyboardKeyEvent(context, 40, true);  // Enter
    EXPECT_EQ(take(), (Lines{"Top press 113", "Top type 113", "Middle press 113", "Middle type 113",
                             "Top press 125", "Top type 125", "Middle press 125", "Middle type 125"}));
    // The key is already down, so a second down event changes no state and must deliver nothing,
    // not even a type.
    keyboardKeyEvent(context, 40, true);  // a repeat
    EXPECT_EQ(take(), Lines{});
    // A release has no type counterpart, and the focus rule holds for it too: Bottom sees no
    // release for a press it never saw.
    keyboardKeyEvent(context, 40, false);
    EXPECT_EQ(take(),
              (Lines{"Top release 113", "Middle release 113", "Top release 125", "Middle release 125"}));
}

TEST_F(InputTest, EachKeyReachesProcessesAndEntitiesUnderItsNames) {
    // Names in held must read as pressed while the key is down and as released afterwards; names
    // in notHeld are checked only while it is down.
    struct Case {
        int scancode;
        Lines delivered;
        std::vector<const char*> held, notHeld;
    };
    // Processes and entities can get different codes for one key: scancode 44 arrives as 125 at
    // the process and as 23 at the entity. One key may also set several names, yet W sets
    // JOYSTICK0_UP without setting KEYBOARD_UP. Some keys, such as 62, reach no entity.
    const Case cases[] = {
        {44,
         {"Proc press 125", "entity press 23"},
         {"KEYBOARD_SPACE", "KEYBOARD_X", "JOYSTICK0_ACCEPT"},
         {"JOYSTICK0_CROSS"}},
        {26, {"Proc press 103", "entity press 82"}, {"KEYBOARD_W", "JOYSTICK0_UP"}, {"KEYBOARD_UP"}},
        {40,
         {"Proc press 113", "Proc press 125", "entity press 70"},
         {"JOYSTICK0_CROSS", "JOYSTICK0_ACCEPT"},
         {}},
        {62, {"Proc press 40"}, {"KEYBOARD_F5"}, {}},
        {228, {"Proc press 61"}, {"KEYBOARD_RIGHTCONTROL"}, {}},
        {41,
         {"Proc press 114", "Proc press 126", "entity press 48"},
         {"JOYSTICK0_CIRCLE", "JOYSTICK0_CANCEL"},
         {}},
        {8, {"Proc press 118"}, {"KEYBOARD_E", "JOYSTICK0_R1"}, {}},
        {300, {}, {}, {}},  // a scancode no table names
    };
    // This process has only a press handler, which keeps type and release lines out of the
    // expected lists.
    ASSERT_EQ(run("global Proc = function(p) { p.onKeyPress = function(c) { record(\"Proc press\", c); }; };"
                  "GameSystem.runProcess(\"Proc\");"),
              0);
    addRecordingEntity();
    for (const Case& c : cases) {
        keyboardKeyEvent(context, c.scancode, true);
        EXPECT_EQ(take(), c.delivered) << c.scancode;
        for (const char* name : c.held) EXPECT_TRUE(pressed(name)) << c.scancode << " " << name;
        for (const char* name : c.notHeld) EXPECT_FALSE(pressed(name)) << c.scancode << " " << name;
        keyboardKeyEvent(context, c.scancode, false);
        // The entity also records releases. Dropping them here keeps them from turning up at the
        // head of the next case's deliveries.
        take();
        for (const char* name : c.held) EXPECT_FALSE(pressed(name)) << c.scancode << " " << name;
    }
}

TEST_F(InputTest, DirectionSourcesMergeIntoOnePressAndOneRelease) {
    stackRecorder("Proc");
    keyboardKeyEvent(context, 80, true);    // left arrow
    gamepadButtonEvent(context, 13, true);  // d-pad left
    // The d-pad still holds left, so letting go of the arrow must not release the direction. Three
    // events so far yield one press and one type.
    keyboardKeyEvent(context, 80, false);
    EXPECT_EQ(take(), (Lines{"Proc press 101", "Proc type 101"}));
    EXPECT_TRUE(pressed("JOYSTICK0_LEFT"));
    // The last source lets go, and only now does the process get its release.
    gamepadButtonEvent(context, 13, false);
    EXPECT_EQ(take(), Lines{"Proc release 101"});
    EXPECT_FALSE(pressed("JOYSTICK0_LEFT"));
}

TEST_F(InputTest, SticksHaveADeadZoneAndHysteresisAndTriggersPressPastHalf) {
    // Both values lie inside the dead zone and are stored as exactly zero, so a stick resting
    // slightly off centre causes no drift.
    mapSticksToVirtualKeys(context, 0.15f, 0.1f, 0.0f, 0.0f);
    EXPECT_EQ(context.input().sticks[0], 0.0f);
    EXPECT_EQ(context.input().sticks[1], 0.0f);
    EXPECT_FALSE(pressed("JOYSTICK0_RIGHT"));
    // The order of these samples matters, as the answer depends on the one before. 0.6 presses and
    // 0.4 keeps the press; 0.3 releases, after which 0.45 is not enough to press again. The press
    // threshold thus lies above the release threshold, and a stick trembling between them does not
    // flicker.
    const struct {
        float x;
        bool right;
    } path[] = {{0.6f, true}, {0.4f, true}, {0.3f, false}, {0.45f, false}};
    for (const auto& at : path) {
        mapSticksToVirtualKeys(context, at.x, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(pressed("JOYSTICK0_RIGHT"), at.right) << at.x;
        EXPECT_EQ(pressed("JOYSTICK0_LS_RIGHT"), at.right) << at.x;
    }
    // A signed 16-bit axis has one more step below zero than above. Dividing by 32768 on both
    // sides would leave the right end just short of 1, and dividing by 32767 would push the left
    // end past -1.
    EXPECT_EQ(normaliseAxis(-32768), -1.0f);
    EXPECT_EQ(normaliseAxis(32767), 1.0f);
    EXPECT_TRUE(controllerIsConsoleStyle("Wireless Controller"));
    // A pad may have no name at all, so both the empty and the null name must give a plain false.
    EXPECT_FALSE(controllerIsConsoleStyle(""));
    EXPECT_FALSE(controllerIsConsoleStyle(nullptr));
}

TEST_F(InputTest, PadButtonsOutsideTheTablesAreIgnored) {
    // These ids come from the device layer. Negative or large ones must neither set a slot nor
    // index past the button array.
    for (int button : {-1, 26, 255, 100000}) gamepadButtonEvent(context, button, true);
    // Raw joystick buttons pass through a translation of their own, which must turn away ids it
    // has no entry for.
    for (int button : {10, 15, 32, -3}) joystickButtonEvent(context, button, true);
    for (bool held : context.input().padButtons) EXPECT_FALSE(held);
    joystickButtonEvent(context, 6, true);  // a raw joystick's back
    // Raw button 6 lands in slot 4, the slot a gamepad's own back button uses, so the names that
    // follow from it are the same for both kinds of device.
    EXPECT_TRUE(context.input().padButtons[4]);
    EXPECT_TRUE(pressed("JOYSTICK0_SELECT"));
}

TEST_F(InputTest, PadSouthDeliversCrossAcceptAndXToEntities) {
    stackRecorder("Proc");
    addRecordingEntity();
    gamepadButtonEvent(context, 0, true);
    // The entity is served before the process, and the process then gets both codes, each as a
    // press followed by its type.
    EXPECT_EQ(take(), (Lines{"entity press 23", "Proc press 113", "Proc type 113", "Proc press 125",
                             "Proc type 125"}));
    // Releasing everything is not a silent reset: it delivers ordinary releases in the same order
    // as the presses, so scripts do not go on believing that a key is down.
    releaseAllInputs(context);
    EXPECT_EQ(take(), (Lines{"entity release 23", "Proc release 113", "Proc release 125"}));
}

TEST_F(InputTest, PadWestReachesOnlyEnabledVehicles) {
    // The car and the disabled entity share one counting function, so asked adds up the questions
    // put to both. The rock has no getIsVehicle and must get no key, although it has a handler
    // that would record one.
    ASSERT_EQ(
        run("global asked = 0; global vehicle = function() { global asked = asked + 1; return 1; };"
            "global __qb_all = table("
            " table(name = \"car\", getIsVehicle = vehicle, onKeyPress = function(c) { record(.name, c); }),"
            " table(name = \"off\", _hostEnabled = 0, getIsVehicle = vehicle,"
            " onKeyPress = function(c) { record(.name, c); }),"
            " table(name = \"rock\", onKeyPress = function(c) { record(.name, c); }));"),
        0);
    gamepadButtonEvent(context, 2, true);
    // The release makes the second down event a fresh press; without it the button would merely
    // still be held. The release itself records nothing, as these entities have no onKeyRelease.
    gamepadButtonEvent(context, 2, false);
    gamepadButtonEvent(context, 2, true);
    // Being a vehicle is not enough: the disabled entity would also answer 1, but no line appears
    // under its name.
    EXPECT_EQ(take(), (Lines{"car 115", "car 115"}));
    EXPECT_EQ(evalInt("asked"), 2);  // once per entity while its method stays the same
    // West sets a keyboard name along with the pad's own, so scripts that poll KEYBOARD_Z react to
    // the pad as well.
    EXPECT_TRUE(pressed("KEYBOARD_Z"));
    EXPECT_TRUE(pressed("JOYSTICK0_SQUARE"));
}

class QuitTest : public InputTest {
protected:
    QuitTest() {
        // The dialog is replaced by a stub that records its first four arguments as they are and
        // the last two by type. It starts no process, so the menu stays on top after the question.
        // EXPECT is used because googletest's fatal assertions return from the function, which a
        // constructor does not permit.
        EXPECT_EQ(
            run("global GenericYesNoProcess = function(a, b, c, d, e, f) { record(a, b, c, d, typeName(e),"
                " typeName(f), typeName(e.execute)); };"
                "global Trundel_MainMenu5 = function(p) { p.currentRegion = 2; p.HOME_REGION = 2;"
                " p.onKeyPress = function(c) { record(\"menu press\", c); }; };"
                "GameSystem.runProcess(\"Trundel_MainMenu5\");"),
            0);
    }
    // What the stub records for one question: four texts, then two tables, then the function held
    // in the first table's execute field.
    static constexpr const char* kDialog =
        "Quit Are you sure you want to quit Orvendel? Yes No table table function";
};

TEST_F(QuitTest, ThePadsBackButtonAsksOnceAndNeverRegisters) {
    gamepadButtonEvent(context, 4, true);
    gamepadButtonEvent(context, 4, false);
    // The stub leaves nothing above the menu, so the second press meets the same conditions as the
    // first and asks again. Together they make two dialog lines, and the release in between adds
    // none.
    gamepadButtonEvent(context, 4, true);
    EXPECT_EQ(take(), (Lines{kDialog, kDialog}));
    // The press is used up by the question. Were it also stored, the game would see select held
    // down underneath the dialog.
    EXPECT_FALSE(pressed("JOYSTICK0_SELECT"));
    EXPECT_FALSE(context.input().padButtons[4]);

    // Away from the home region, or under a popup, the button is the game's.
    gamepadButtonEvent(context, 4, false);
    // With currentRegion at 3 and HOME_REGION still at 2 the menu is no longer at home, so the
    // same button is delivered as key 119 and stored as held.
    ASSERT_EQ(run("__qb_procs[\"Trundel_MainMenu5\"].currentRegion = 3;"), 0);
    gamepadButtonEvent(context, 4, true);
    EXPECT_EQ(take(), Lines{"menu press 119"});
    EXPECT_TRUE(pressed("JOYSTICK0_SELECT"));
}

TEST_F(QuitTest, QuitIsAllowedOnlyAtTheMenusHomeRegionWithNothingAbove) {
    EXPECT_TRUE(quitConfirmAllowed(context));
    stackRecorder("SomePopup");
    EXPECT_FALSE(quitConfirmAllowed(context));
    // The popup is still on the stack, but a terminated process no longer counts as being above
    // the menu.
    ASSERT_EQ(run("__qb_procs[\"SomePopup\"]._hostTerminated = 1;"), 0);
    EXPECT_TRUE(quitConfirmAllowed(context));
    // A process that steals the focus blocks the question just as the plain popup did.
    stackRecorder("Overlay", "p._hostStealsInputFocus = 1;");
    EXPECT_FALSE(quitConfirmAllowed(context));
}

// Events are built by hand and passed straight to the filter, so these tests need neither a window
// nor the platform queue.
class TextEntryTest : public InputTest {
protected:
    // The scancode may stay 0 because Escape and Enter are recognised by their key code here.
    static sdl3::SDL_Event key(int32_t code, uint16_t mod = 0, int scancode = 0) {
        sdl3::SDL_Event event;
        event.type = sdl3::SDL_EVENT_KEY_DOWN;
        event.key.key = code;
        event.key.mod = mod;
        event.key.scancode = scancode;
        event.key.down = true;
        return event;
    }
    static sdl3::SDL_Event text(const std::string& typed) {
        sdl3::SDL_Event event;
        event.type = sdl3::SDL_EVENT_TEXT_INPUT;
        event.text = typed;
        return event;
    }
    // True means that the text field took the event and the game must not see it.
    bool feed(const sdl3::SDL_Event& event) { return filterTextEntryEvent(context, event); }
    TextEntryState& entry() { return context.input().textEntry; }
};

TEST_F(TextEntryTest, TypingStopsAtTheLimitAndEscapeRestoresTheText) {
    EXPECT_FALSE(feed(text("x")));  // no field open
    // openIME answers 1 when it opens the field. The second call gets 0 since one is already open,
    // and it leaves the first field's title and text as they were.
    EXPECT_EQ(evalInt("Input.openIME(\"ab\", \"T\", 3)"), 1);
    EXPECT_EQ(evalInt("Input.openIME(\"zz\")"), 0);
    // The status goes through three values in this test: 1 while the field is open, 2 once it has
    // closed with its result waiting, and 0 after the script has fetched the string.
    EXPECT_EQ(evalInt("Input.getIMEStatus()"), 1);
    EXPECT_EQ(entry().title, "T");
    // The field holds "ab" with a limit of 3, so of "cd" only the c fits. The event still counts
    // as taken although part of it was dropped.
    EXPECT_TRUE(feed(text("cd")));
    EXPECT_EQ(entry().text, "abc");
    // The key press itself adds no letter; characters come through the separate text event. Adding
    // one here as well would double whatever is typed.
    EXPECT_TRUE(feed(key('q')));  // every key press is the field's
    EXPECT_TRUE(feed(key(sdl3::SDLK_ESCAPE)));
    EXPECT_FALSE(entry().active);
    EXPECT_EQ(evalInt("Input.getIMEStatus()"), 2);
    // Escape closes the field like Enter does, but the result goes back to the "ab" it was opened
    // with, and the typed c is lost.
    EXPECT_EQ(evalText("Input.getStringIME()"), "ab");
    EXPECT_EQ(evalInt("Input.getIMEStatus()"), 0);
}

TEST_F(TextEntryTest, BackspaceTakesWholeCharactersAndEnterAccepts) {
    // openIME also accepts a single table with named fields instead of separate arguments; each
    // field must end up in its own place in the state.
    EXPECT_EQ(evalInt("Input.openIME(table(defaultTxt = \"z\", titleTxt = \"P\", maxLen = 8, password = 1))"),
              1);
    EXPECT_TRUE(entry().password);
    EXPECT_EQ(entry().text, "z");
    EXPECT_EQ(entry().title, "P");
    EXPECT_EQ(entry().maxLength, 8);
    // A field that is still open would refuse the next one, so this one is closed first. Its
    // result is never fetched, and that does not stop the new field from opening.
    stopTextEntry(context, true);
    ASSERT_TRUE(openTextEntry(context, "a\xc3\xa9", "", 8, false));
    // The last character takes two bytes, c3 a9. Removing just one would leave a lone lead byte,
    // which is not valid UTF-8, so both go and "a" remains.
    feed(key(sdl3::SDLK_BACKSPACE, 0, 42));
    EXPECT_EQ(entry().text, "a");
    feed(text("bc"));
    // With Ctrl held, Backspace clears the whole "abc" instead of one character.
    feed(key(sdl3::SDLK_BACKSPACE, sdl3::SDL_KMOD_LCTRL, 42));
    EXPECT_EQ(entry().text, "");
    feed(text("ok"));
    // The keypad's Enter closes the field and keeps the typed text as the result.
    feed(key(sdl3::SDLK_KP_ENTER));
    EXPECT_EQ(evalText("Input.getStringIME()"), "ok");

    // A text of nothing but continuation bytes: Backspace stops at its start.
    ASSERT_TRUE(openTextEntry(context, "\x80\x80", "", 8, false));
    // No lead byte is found on the way back, so both bytes go at once. The second Backspace then
    // meets an empty text and must leave it alone.
    feed(key(sdl3::SDLK_BACKSPACE, 0, 42));
    EXPECT_EQ(entry().text, "");
    feed(key(sdl3::SDLK_BACKSPACE, 0, 42));
    EXPECT_EQ(entry().text, "");
}

TEST_F(TextEntryTest, AppendingNeverReadsPastTheTextAndSkipsWhatStartsNoCharacter) {
    // Some literals are split because a hex escape in C++ swallows every hex digit that follows:
    // "\x80b" would be read as one escape, not as a byte and the letter b.
    const struct {
        std::string in, out;
    } cases[] = {
        {"a\xe2\x82", "a"},  // a three-byte lead with two bytes left is no character: nothing of it is kept
        {"\x80"
         "b\xbf",
         "b"},  // stray continuation bytes
        {"\xff\xf8"
         "c",
         "c"},  // bytes no UTF-8 text holds
        {"d\x01\x7f"
         "e",
         "de"},  // control characters
        {"\xf0\x9f\x98\x80"
         "f",
         "\xf0\x9f\x98\x80"
         "f"},
    };
    for (const auto& c : cases) {
        // The function works on the state alone, so the cases need no open field in the context.
        TextEntryState state;
        state.active = true;
        appendTextEntryText(state, c.in);
        EXPECT_EQ(state.text, c.out);
    }
    // The limit counts characters, not bytes. The text already has two bytes but is one character,
    // so at a limit of 2 one more fits: x is kept, y and z are dropped. Counting bytes would have
    // refused all three.
    TextEntryState full;
    full.maxLength = 2;
    full.text = "\xc3\xa9";
    appendTextEntryText(full, "xyz");
    EXPECT_EQ(full.text, "\xc3\xa9x");
}

TEST_F(TextEntryTest, OpeningReleasesHeldInputsAndPadButtonsAnswerTheField) {
    stackRecorder("Proc");
    keyboardKeyEvent(context, 26, true);  // W held
    take();
    // A number in second place is taken as the length limit, where the earlier call had a title.
    EXPECT_EQ(evalInt("Input.openIME(\"\", 4)"), 1);
    EXPECT_EQ(entry().maxLength, 4);
    // Opening the field lets go of held keys first and tells the process so. Otherwise W would
    // stay pressed for the game throughout the typing.
    EXPECT_EQ(take(), Lines{"Proc release 103"});
    EXPECT_FALSE(pressed("KEYBOARD_W"));
    sdl3::SDL_Event button;
    button.type = sdl3::SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    button.device.button = 1;  // east cancels
    EXPECT_TRUE(feed(button));
    EXPECT_FALSE(entry().active);
    sdl3::SDL_Event release;
    release.type = sdl3::SDL_EVENT_KEY_UP;
    // The field has been closed by the button, so the filter leaves this event to the game.
    EXPECT_FALSE(feed(release));
}

TEST_F(InputTest, TheInputLibraryReadsTheState) {
    setInputState(context, "JOYSTICK0_CROSS", true);
    // A fractional key code is accepted and cut down to 113, the code of JOYSTICK0_CROSS.
    EXPECT_EQ(evalInt("Input.isKeyPressed(113.7)"), 1);
    // Without an argument the question is about the keyboard: the held pad button does not count,
    // while KEYBOARD_A on its own turns the answer to 1.
    EXPECT_EQ(evalInt("Input.isKeyPressed()"), 0);
    setInputState(context, "KEYBOARD_A", true);
    EXPECT_EQ(evalInt("Input.isKeyPressed()"), 1);
    // Either modifier key may answer for the pair; here the right one alone is enough for Shift.
    setInputState(context, "KEYBOARD_RIGHTSHIFT", true);
    EXPECT_EQ(evalInt("Input.isShiftPressed()"), 1);
    EXPECT_EQ(evalInt("Input.isAltPressed()"), 0);

    // The axis formula on stored stick values.
    setInputState(context, "KEYBOARD_A", false);
    // A held direction key counts as a full unit added to the stored stick value: 0.6 with left
    // held gives 0.6 - 1 = -0.4.
    context.input().sticks[0] = 0.6f;
    setInputState(context, "KEYBOARD_LEFT", true);
    EXPECT_FLOAT_EQ(eval("Input.getJoystickAxis(0, 0)").getFloat(), -0.4f);
    setInputState(context, "KEYBOARD_LEFT", false);
    // 0.9 with D held would make 1.9, and the result is limited to 1. The axis may also be given
    // as a float, here 0.0.
    context.input().sticks[0] = 0.9f;
    setInputState(context, "KEYBOARD_D", true);
    EXPECT_EQ(eval("Input.getJoystickAxis(0, 0.0)").getFloat(), 1.0f);
    // An axis that does not exist reads as 0, even with a direction key held.
    EXPECT_EQ(eval("Input.getJoystickAxis(0, 7)").getFloat(), 0.0f);

    context.input().mouseX = 0.25f;
    context.input().mouseY = -0.5f;
    // Both calls read the same stored position and pass it on unscaled, sign included.
    EXPECT_EQ(run("global m = Input.getMousePos(); global v = Input.getMousePosVec();"), 0);
    EXPECT_EQ(eval("m.x").getFloat(), 0.25f);
    EXPECT_EQ(eval("m.y").getFloat(), -0.5f);
    EXPECT_EQ(eval("v.y").getFloat(), -0.5f);
}

TEST_F(InputTest, KeycodeGetAsciiFollowsTheUsLayout) {
    // The optional second argument stands for Shift. Keypad digits ignore it, and codes without a
    // character, such as F1, pad buttons and negative numbers, give an empty text instead of an
    // error.
    const struct {
        const char* call;
        const char* text;
    } cases[] = {
        {"KEYCODE_GetAscii(KEYBOARD_A)", "a"},
        {"KEYCODE_GetAscii(KEYBOARD_A, 1)", "A"},
        {"KEYCODE_GetAscii(KEYBOARD_1, 1)", "!"},
        {"KEYCODE_GetAscii(KEYBOARD_0, 1)", ")"},
        {"KEYCODE_GetAscii(KEYBOARD_0)", "0"},
        {"KEYCODE_GetAscii(KEYBOARD_F1)", ""},
        {"KEYCODE_GetAscii(KEYBOARD_SLASH, 1)", "?"},
        {"KEYCODE_GetAscii(KEYBOARD_KEYPAD_7, 1)", "7"},
        {"KEYCODE_GetAscii(KEYBOARD_DOUBLEQUOTE, 1)", "\""},
        {"KEYCODE_GetAscii(KEYBOARD_SPACE)", " "},
        {"KEYCODE_GetAscii(JOYSTICK0_CROSS)", ""},
        {"KEYCODE_GetAscii(-5, 0)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(evalText(c.call), c.text) << c.call;
    // Unlike isKeyPressed, this call insists on integers for both parameters, and the first one is
    // required.
    EXPECT_TRUE(raises("KEYCODE_GetAscii(0.0);"));
    EXPECT_TRUE(raises("KEYCODE_GetAscii(0, 1.0);"));
    EXPECT_TRUE(raises("KEYCODE_GetAscii();"));
}

TEST_F(InputTest, TouchStubsCheckTheirParameters) {
    EXPECT_TRUE(raises("Input.getFrontTouchPos();"));
    // The message has to name the number of parameters this particular call needs, so a script's
    // author can see what is missing.
    EXPECT_NE(err.find("expecting 1 param(s)"), std::string::npos) << err;
    EXPECT_TRUE(raises("Input.getIsTouchMoving(0);"));
    EXPECT_NE(err.find("expecting 2 param(s)"), std::string::npos) << err;
    EXPECT_TRUE(raises("Input.getWasTouchTap(0, 1, 2);"));
    // One argument too many is refused as well, but with a message other than the one for missing
    // parameters.
    EXPECT_EQ(err.find("expecting"), std::string::npos) << err;
    EXPECT_EQ(evalInt("Input.getWasTouchTap(0)"), 0);
    EXPECT_EQ(evalInt("Input.getIsTouchHold(0, 1)"), 0);
    EXPECT_EQ(evalInt("Input.getIsTouchMoving(0, 1)"), 0);
    EXPECT_EQ(evalInt("Input.getBackTouchCount()"), 0);
}

// Builds its own context instead of deriving from InputTest, because the fake audio has to be
// chosen when the context is constructed.
class BrowserTest : public testing::Test {
protected:
    BrowserTest() {
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
        recorder.bind(machine);
        // The level has two screens side by side, columns 0 and 1 in row 0, so a move to any other
        // cell finds no screen. isWizard reads a global, which lets a test switch the mode after
        // the process has started.
        EXPECT_EQ(
            machine.executeString(
                "global Level = function(p) { p.startLevel = 1; p.currentScreenX = 0; p.currentScreenY = 0;"
                " p.player = table(isWizard = function() { return wizard; });"
                " p.screenData = table(); p.screenData[0] = table(); p.screenData[0][0] = table();"
                " p.screenData[1] = table(); p.screenData[1][0] = table();"
                " p.enterCurrentScreen = function() { record(\"enter\", .currentScreenX, .currentScreenY); };"
                " }; global wizard = 0; GameSystem.runProcess(\"Level\");"),
            0);
        // Level is the one process started so far, so the first entry of the stack is the level
        // that the debug keys get.
        level = context.processes().stack.entries().front();
    }
    bool key(int scancode, bool repeat = false) { return handleDebugKey(context, level, scancode, repeat); }
    // The cast relies on chooseWithFakeAudio having put a FakeAudio behind the service pointer.
    FakeAudio& audio() { return *static_cast<FakeAudio*>(context.services().audio); }
    // Each key in the list has to be taken as a debug key, even when it changes nothing. The
    // messages of the whole list come back as one text.
    std::string keys(std::initializer_list<int> scancodes) {
        testing::internal::CaptureStderr();
        for (int scancode : scancodes) EXPECT_TRUE(key(scancode)) << scancode;
        return testing::internal::GetCapturedStderr();
    }

    // The order of these members matters: the machine belongs to the context, so the context must
    // be built before it and destroyed after the recorder and the variable that refer to the
    // machine.
    HostContext context{chooseWithFakeAudio};
    gmMachine& machine = context.createMachine();
    testsupport::ScriptRecorder recorder;
    gmVariable level;
};

TEST_F(BrowserTest, TabBrowsesTheScreensAndPutsEverythingBack) {
    EXPECT_EQ(keys({43}), "screen browser: on at 0,0 (arrows move, TAB/Esc return)\n");
    EXPECT_TRUE(checkWorldFrozen(context));
    // Voice 2 was paused already and is left out, so that the browser later resumes only what it
    // stopped itself.
    EXPECT_EQ(audio().changes, (std::vector<std::string>{"1+", "3+"}));
    // Five arrow presses give three moves. The first 79 goes to column 1, and the second finds no
    // column 2; the first 80 returns to 0, and the second finds nothing to the left; the last 79
    // goes to 1 again.
    EXPECT_EQ(keys({79, 79, 80, 80, 79}), "screen browser: 1,0\nscreen browser: 0,0\nscreen browser: 1,0\n");
    // The camera stands at the middle of the browsed screen: one full width of 39.0365 plus half a
    // width, 19.51825, for column 1. In row 0 the height contributes its half alone.
    EXPECT_FLOAT_EQ(context.services().graphics->view().cameraX, 39.0365f + 19.51825f);
    EXPECT_FLOAT_EQ(context.services().graphics->view().cameraY, 10.979015f);
    EXPECT_EQ(keys({43}), "screen browser: off\n");
    EXPECT_FALSE(checkWorldFrozen(context));
    EXPECT_EQ(audio().changes, (std::vector<std::string>{"1+", "3+", "1-", "3-"}));
    EXPECT_TRUE(audio().paused[2]);
    // Three moves enter three screens, and leaving the browser enters the starting screen 0,0 once
    // more. Turning it on enters none, as that screen is current already.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"enter 1 0", "enter 0 0", "enter 1 0", "enter 0 0"}));
}

TEST_F(BrowserTest, TabIsTheGamesInWizardModeWhilePausedOrLoading) {
    ASSERT_EQ(machine.executeString("global wizard = 1;"), 0);
    // A false return hands the key on to the game, which has its own use for Tab in this mode.
    EXPECT_FALSE(key(43));
    ASSERT_EQ(machine.executeString("global wizard = 0;"), 0);
    context.gameSystem().loading = true;
    EXPECT_FALSE(key(43));
    context.gameSystem().loading = false;
    // Key repeat must not count, or holding Tab would switch the browser on and off in turn.
    EXPECT_FALSE(key(43, true));
    // Without a level there is nothing to browse, so the null variable must be accepted and
    // refused, not dereferenced.
    EXPECT_FALSE(handleDebugKey(context, gmVariable(), 43, false));
    EXPECT_FALSE(key(40));
    EXPECT_FALSE(context.input().browser.on);
}

TEST_F(BrowserTest, TheBrowserEndsWhenTheLevelIsGone) {
    // Catches the browser's "on" message to keep it out of the test output.
    testing::internal::CaptureStderr();
    key(43);
    testing::internal::GetCapturedStderr();
    context.processes().stack.clear();
    // No key is needed to end the browser: the check for a frozen world itself notices that the
    // level has left the stack. Otherwise the world would stay frozen with nothing left to browse.
    EXPECT_FALSE(checkWorldFrozen(context));
    EXPECT_EQ(context.input().browser.browsedX, 0);
}

TEST_F(BrowserTest, F12HeldDownAsksForOneScreenshot) {
    // A repeat is still taken, so the game never sees it, but it asks for nothing.
    EXPECT_TRUE(key(69, true));
    EXPECT_FALSE(context.gameSystem().screenshotRequested);
    EXPECT_TRUE(key(69));
    EXPECT_TRUE(context.gameSystem().screenshotRequested);
    // Cleared by hand, as if the picture had been taken, so that a request made by the repeats
    // below would show.
    context.gameSystem().screenshotRequested = false;
    for (int i = 0; i < 3; ++i) key(69, true);
    EXPECT_FALSE(context.gameSystem().screenshotRequested);
}

TEST_F(BrowserTest, ShouldersPageTheEditorsEntityMenu) {
    // Both processes are written straight into the process table instead of being started, as
    // paging looks them up by name. The menu has no open field yet, and paging works without it.
    ASSERT_EQ(machine.executeString("__qb_procs[\"Trundel_Main\"] = table(mode = \"editPlay\");"
                                    "__qb_procs[\"Trundel_EntityMenuNew\"] = table(changePage = function(d) "
                                    "{ record(\"page\", d); });"),
              0);
    gamepadButtonEvent(context, 9, true);
    gamepadButtonEvent(context, 9, false);
    gamepadButtonEvent(context, 10, true);
    // Pad button 10 is still down at this point, which does not keep the other shoulder from
    // paging.
    keyboardKeyEvent(context, 20, true);  // Q is L1 too
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"page -1", "page 1", "page -1"}));
    recorder.lines.clear();
    // Lets go of the button so that the next down event is a new press. Otherwise the missing page
    // call could be put down to the held button and would prove nothing about open.
    gamepadButtonEvent(context, 10, false);
    ASSERT_EQ(machine.executeString("__qb_procs[\"Trundel_EntityMenuNew\"].open = 0;"), 0);
    gamepadButtonEvent(context, 10, true);
    gamepadButtonEvent(context, 10, false);
    // The menu is open again, so the tutorial flag is now the only thing that can hold the paging
    // back.
    ASSERT_EQ(machine.executeString(
                  "__qb_procs[\"Trundel_EntityMenuNew\"].open = 1;"
                  "__qb_procs[\"Trundel_Main\"].tutorialFlags = table(entityMenuChangePage = 1);"),
              0);
    gamepadButtonEvent(context, 10, true);
    EXPECT_EQ(recorder.lines, std::vector<std::string>{});
}

}  // namespace
