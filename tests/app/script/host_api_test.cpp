// What registration puts into a new machine, and the completions after the boot table.

#include "app/script/host_api.h"

#include <gtest/gtest.h>

#include "app/input_names.h"
#include "app/script/call_helpers.h"
#include "app/script_eval.h"
#include "app/services/placeholder_natives.h"
#include "script/function_object.h"
#include "script/string_object.h"

namespace {

// Looks at what a new script machine holds once the host has registered its libraries, and at the
// steps that later fill gaps a script has left. The tests fetch functions from globals or library
// tables and compare their native pointers, which shows whether two names share an implementation
// and whether a function comes from the host or from a script. Where the host may meet values set
// by a script, the test runs that script first and the host step after it.
class HostApiTest : public apptest::ScriptEvalTest {
protected:
    // Null has two meanings here: the value is no function at all, or it is a function written in
    // script.
    gmNativeFunction nativeOf(const gmVariable& value) {
        gmFunctionObject* function = value.getFunctionObject();
        return function ? function->getNativeFunction() : nullptr;
    }
    // A missing library gives a null variable instead of a crash, so the caller's isFunction check
    // fails and names the missing entry.
    gmVariable member(const char* library, const char* name) {
        gmTableObject* table = global(library).getTableObject();
        return table ? table->getByString(&machine, name) : gmVariable();
    }
};

TEST_F(HostApiTest, RegistersTheLibrariesBuiltSoFar) {
    for (const char* name : {"logText", "getOutput", "getChangeID", "reset"})
        EXPECT_TRUE(member("Logger", name).isFunction()) << name;
    // trace is the same native as Logger.logText, so a change to one changes both.
    EXPECT_EQ(member("GameSystem", "trace").getFunctionObject()->getNativeFunction(),
              member("Logger", "logText").getFunctionObject()->getNativeFunction());
    EXPECT_TRUE(member("GameMonkeyScript", "loadScript").isFunction());
    for (const char* name : {"ClearTable", "SAVEDATA_doRequest", "FILE_IsExists", "STRINGHELPER_GetLength"})
        EXPECT_TRUE(global(name).isFunction()) << name;
    EXPECT_EQ(global("FILEHELPER_AREA_GAMEDATA").getInt(), 1);
}

TEST_F(HostApiTest, SaveErrorDefaultsFillOnlyMissingEntries) {
    // Entry 0 is taken in advance, so it has to survive, while entry 1 is missing and has to be
    // filled.
    ASSERT_EQ(run("global SAVE_ERRORS = table(); SAVE_ERRORS[0] = \"kept\";"), 0);
    completeSaveErrorDefaults(&machine);
    gmTableObject* errors = global("SAVE_ERRORS").getTableObject();
    EXPECT_STREQ(errors->get(0).getCString(), "kept");
    gmFunctionObject* filled = errors->get(1).getFunctionObject();
    ASSERT_NE(filled, nullptr);
    gmVariable result;
    // A filled entry is a callable function that finishes at once and returns the int 0, not null.
    EXPECT_EQ(callScriptFunction(&machine, filled, gmVariable(), nullptr, 0, &result), CALL_FINISHED);
    EXPECT_TRUE(result.isInt());
    EXPECT_EQ(result.getInt(), 0);

    // A SAVE_ERRORS that is no table is left alone and not replaced by a new one.
    setGlobal("SAVE_ERRORS", gmVariable::makeInt(4));
    completeSaveErrorDefaults(&machine);
    EXPECT_EQ(global("SAVE_ERRORS").getInt(), 4);
}

TEST_F(HostApiTest, ScriptDrawingHelpersWinExceptTheThickLine) {
    // Covers three situations: a script function that must stay, one that the host must replace,
    // and a global that holds a number and so doesn't count as a script version.
    ASSERT_EQ(run("global VIDEOHELPER_DrawRect = function() { return 1; };"
                  "global VIDEOHELPER_DrawThickLine2D = function() { return 2; };"
                  "global VIDEOHELPER_DrawCircle = 3;"),
              0);
    registerThickLineHelper(context);
    registerVideoHelperDefaults(context);
    // No native pointer means that the script's own function is still in place.
    EXPECT_EQ(global("VIDEOHELPER_DrawRect").getFunctionObject()->getNativeFunction(), nullptr);
    EXPECT_NE(global("VIDEOHELPER_DrawThickLine2D").getFunctionObject()->getNativeFunction(), nullptr);
    // The first two names were never set and the third held 3, and all of them must end up as host
    // functions.
    for (const char* name :
         {"VIDEOHELPER_DrawFilledRect", "VIDEOHELPER_DrawFilledRectCentered", "VIDEOHELPER_DrawCircle"}) {
        gmFunctionObject* function = global(name).getFunctionObject();
        ASSERT_NE(function, nullptr) << name;
        EXPECT_NE(function->getNativeFunction(), nullptr) << name;
    }
}

}  // namespace

namespace {

TEST_F(HostApiTest, JointCallsWithoutArgumentsAnswerNullSilently) {
    // Capturing starts before the calls, so even a warning printed during them would fail the
    // test.
    testing::internal::CaptureStderr();
    ASSERT_EQ(run("global a = Physics.getJoint(); global b = Physics.deleteJoint(); Physics.getJoint();"
                  "Physics.deleteAllJoints();"),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(global("a").isNull());
    EXPECT_EQ(nativeOf(global("MATH_SQRT")), nativeOf(global("MATH_ABS")));
    // MATH_SQRT and MATH_ABS above share one native, so the function object has to carry what sets
    // it apart. The user data is a small number stored as a pointer, 8 for MATH_LN, and must not
    // be followed as an address.
    EXPECT_EQ(global("MATH_LN").getFunctionObject()->getUserData(), reinterpret_cast<const void*>(8));
    // A null name says that this native is not one of the placeholders.
    EXPECT_EQ(placeholderName(nativeOf(global("typeName"))), nullptr);
}

TEST_F(HostApiTest, BracketedNamesShareANativeAndOthersNever) {
    struct Pair {
        const char* library;
        const char* first;
        const char* second;
        bool shared;
    };
    const Pair pairs[] = {
        {"Video", "getTextureExtX", "getTextureExtY", true},
        {"Video", "createDrawList", "createDynamicDrawList", true},
        {"MainSequencer", "start", "play", true},
        {"Audio", "stopVoice", "stopSound", true},
        {"GameSystem", "getMSSincePlayStart", "getMSAlive", true},
        {"EntityManager", "getAllEntities", "getAllNonManualEntities", true},
        {"Video", "getTexture", "loadTexture", false},
        {"Audio", "setVoiceVolume", "getVoiceVolume", false},
        {"Physics", "raycast", "raycastOne", false},
        {"Input", "getMousePos", "isAltPressed", false},
    };
    for (const Pair& p : pairs) {
        gmNativeFunction first = nativeOf(member(p.library, p.first));
        // Without this check two missing functions would both give null, compare equal and pass as
        // shared.
        ASSERT_NE(first, nullptr) << p.first;
        EXPECT_EQ(first == nativeOf(member(p.library, p.second)), p.shared) << p.library << "." << p.first;
    }
    // Sharing also crosses from a plain global to a library member.
    EXPECT_EQ(nativeOf(global("GAME_GetPostDrawList")), nativeOf(member("Video", "createDrawList")));
    EXPECT_NE(nativeOf(global("MATHUTIL_Rotate")), nativeOf(global("MATHUTIL_DEGTORAD")));
}

TEST_F(HostApiTest, ReplacementsAndWhatStaysTheMachinesOwn) {
    EXPECT_EQ(evalText("typeName(table())"), "table");
    EXPECT_EQ(placeholderName(nativeOf(global("__qb_vecOwn"))), nullptr) << "the system library's own";
    // The arrow writes the same member that the dot reads back below.
    ASSERT_EQ(run("global v = table(x = 1); v->x = 2;"), 0);
    EXPECT_EQ(evalInt("v.x"), 2);
    EXPECT_TRUE(member("Video", "clear").isFunction());
    EXPECT_TRUE(eval("Video.clear()").isNull());
    // These online calls give fixed answers without any setup: permission is granted, but the post
    // reports 0.
    EXPECT_EQ(evalInt("OnlineCoordinator_HasChatPermissions()"), 1);
    EXPECT_EQ(evalInt("Network_ActivityStreamPost()"), 0);
    EXPECT_TRUE(eval("ENTITYLISTREFCONTAINER()").isTable());
}

// The iterator methods live in the global __qb_nativeMethods and are reused by each new iterator.
// A script that overwrites that global only causes a new set to be built on the next use.
TEST_F(HostApiTest, AReplacedSharedTableIsMadeAfresh) {
    gmFunctionObject* before = member("GameSystem", "getAllProcesses").getFunctionObject();
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(run("global it1 = GameSystem.getAllProcesses(); global __qb_nativeMethods = 3;"
                  "global it2 = GameSystem.getAllProcesses(); global it3 = GameSystem.getAllProcesses();"),
              0);
    EXPECT_TRUE(global("__qb_nativeMethods").isTable());
    // it1 keeps the methods it was made with, while it2 and it3 share the new set, so the rebuild
    // happens once and not per call.
    EXPECT_NE(eval("it1.reset").getFunctionObject(), eval("it2.reset").getFunctionObject());
    EXPECT_EQ(eval("it2.reset").getFunctionObject(), eval("it3.reset").getFunctionObject());
    // No process has been pushed, so 0 is the right answer, and getting it at all shows that the
    // rebuilt methods can be called.
    EXPECT_EQ(evalInt("it2.isValid()"), 0);
}

TEST(InputNameMap, FixedCodesThenACounter) {
    InputNameMap names;
    // The map works without a machine, in which case it only hands out codes. New names start at
    // 155, right after the highest joystick code checked below, 154.
    EXPECT_EQ(names.inputNameCode(nullptr, "Brand_New"), 155);
    EXPECT_EQ(names.inputNameCode(nullptr, "KEYBOARD_A"), 0) << "a fixed name keeps its code";
    // Gets 156 and not 157, because looking up a fixed name uses up no number. Asking for a known
    // name again doesn't either.
    EXPECT_EQ(names.inputNameCode(nullptr, "Other_New"), 156);
    EXPECT_EQ(names.inputNameCode(nullptr, "Brand_New"), 155);
    EXPECT_EQ(names.inputNameCode(nullptr, "JOYSTICK0_BUTTON0"),
              names.inputNameCode(nullptr, "JOYSTICK0_CROSS"));
}

TEST_F(HostApiTest, InputNamesAreGlobalsAndMayReplaceOthers) {
    // There are more names than the 155 where new codes start, as several names can share a code
    // the way JOYSTICK0_BUTTON0 and JOYSTICK0_CROSS do. This is checked before a new name is added
    // below.
    EXPECT_EQ(context.inputNames().size(), 167);
    EXPECT_EQ(evalInt("JOYSTICK0_BUTTON22"), 154);
    // With a machine given, a new name also becomes a script global holding its code.
    EXPECT_EQ(context.inputNames().inputNameCode(&machine, "SHINY_BUTTON"), 155);
    EXPECT_EQ(evalInt("SHINY_BUTTON"), 155);
}

}  // namespace
