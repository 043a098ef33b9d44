// What registration puts into a new machine, and the completions after the boot table.

#include "app/script/host_api.h"

#include <gtest/gtest.h>

#include "app/script/call_helpers.h"
#include "app/script_machine.h"
#include "script/function_object.h"

namespace {

class HostApiTest : public apptest::ScriptMachineTest {
protected:
    gmVariable member(const char* library, const char* name) {
        gmTableObject* table = global(library).getTableObject();
        return table ? table->getByString(&machine, name) : gmVariable();
    }
};

TEST_F(HostApiTest, RegistersTheLibrariesBuiltSoFar) {
    for (const char* name : {"logText", "getOutput", "getChangeID", "reset"})
        EXPECT_TRUE(member("Logger", name).isFunction()) << name;
    EXPECT_EQ(member("GameSystem", "trace").getFunctionObject()->getNativeFunction(),
              member("Logger", "logText").getFunctionObject()->getNativeFunction());
    EXPECT_TRUE(member("GameMonkeyScript", "loadScript").isFunction());
    for (const char* name : {"ClearTable", "SAVEDATA_doRequest", "FILE_IsExists", "STRINGHELPER_GetLength"})
        EXPECT_TRUE(global(name).isFunction()) << name;
    EXPECT_EQ(global("FILEHELPER_AREA_GAMEDATA").getInt(), 1);
}

TEST_F(HostApiTest, SaveErrorDefaultsFillOnlyMissingEntries) {
    ASSERT_EQ(run("global SAVE_ERRORS = table(); SAVE_ERRORS[0] = \"kept\";"), 0);
    completeSaveErrorDefaults(&machine);
    gmTableObject* errors = global("SAVE_ERRORS").getTableObject();
    EXPECT_STREQ(errors->get(0).getCString(), "kept");
    gmFunctionObject* filled = errors->get(1).getFunctionObject();
    ASSERT_NE(filled, nullptr);
    gmVariable result;
    EXPECT_EQ(callScriptFunction(&machine, filled, gmVariable(), nullptr, 0, &result), CALL_FINISHED);
    EXPECT_TRUE(result.isInt());
    EXPECT_EQ(result.getInt(), 0);

    setGlobal("SAVE_ERRORS", gmVariable::makeInt(4));
    completeSaveErrorDefaults(&machine);
    EXPECT_EQ(global("SAVE_ERRORS").getInt(), 4);
}

TEST_F(HostApiTest, ScriptDrawingHelpersWinExceptTheThickLine) {
    ASSERT_EQ(run("global VIDEOHELPER_DrawRect = function() { return 1; };"
                  "global VIDEOHELPER_DrawThickLine2D = function() { return 2; };"
                  "global VIDEOHELPER_DrawCircle = 3;"),
              0);
    registerThickLineHelper(context);
    registerVideoHelperDefaults(context);
    EXPECT_EQ(global("VIDEOHELPER_DrawRect").getFunctionObject()->getNativeFunction(), nullptr);
    EXPECT_NE(global("VIDEOHELPER_DrawThickLine2D").getFunctionObject()->getNativeFunction(), nullptr);
    for (const char* name :
         {"VIDEOHELPER_DrawFilledRect", "VIDEOHELPER_DrawFilledRectCentered", "VIDEOHELPER_DrawCircle"}) {
        gmFunctionObject* function = global(name).getFunctionObject();
        ASSERT_NE(function, nullptr) << name;
        EXPECT_NE(function->getNativeFunction(), nullptr) << name;
    }
}

}  // namespace
