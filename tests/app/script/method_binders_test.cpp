// The entity and process method sets: never over a function, one shared object per native, a
// getter of its own per table, and the sets a process name or testDraw selects.

#include "app/script/method_binders.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/script_eval.h"
#include "script/function_object.h"

namespace {

// The tests let a script create tables, run a binder over them and then inspect which function
// objects the tables hold. Objects are compared by pointer: equal pointers mean one shared object,
// different ones mean an object made for that table. The helpers find a table by its global name
// and use it at once, so the script must have created it first.
class MethodBindersTest : public apptest::ScriptEvalTest {
protected:
    gmTableObject* table(const char* name) { return global(name).getTableObject(); }
    // Gives null when the key is absent or holds something other than a function, which the tests
    // use to show that a method was not bound.
    gmFunctionObject* method(const char* table, const char* name) {
        return this->table(table)->getByString(&machine, name).getFunctionObject();
    }
    int functions(const char* name) {
        // The cursor starts at -2, the machine's mark for the beginning of a table walk. Every
        // function value counts, including those the script put there itself.
        int count = 0, cursor = -2;
        while (gmTableNode* node = table(name)->nextNode(&cursor)) count += node->m_value.isFunction();
        return count;
    }
};

TEST_F(MethodBindersTest, EntityMethodsKeepScriptFunctions) {
    ASSERT_EQ(run("global own = function() { return 1; };"
                  "global b = table(playSound = own, getType = 5); global c = table();"),
              0);
    bindEntityBehaviorMethods(&machine, table("b"));
    bindEntityBehaviorMethods(&machine, table("c"));
    bindEntityBehaviorMethods(&machine, nullptr);
    EXPECT_EQ(method("b", "playSound"), global("own").getFunctionObject());
    EXPECT_NE(method("b", "getType"), nullptr) << "a number is replaced";
    EXPECT_EQ(functions("c"), 62);
    EXPECT_EQ(method("b", "getType"), method("c", "getType"));
    EXPECT_EQ(method("c", "setGlobalVolume"), method("c", "getGlobalVolume")) << "one native, one object";
    EXPECT_NE(method("c", "isEditable"), method("c", "setIsEditable"));
    // Each table has its own getter object, unlike the shared natives above.
    EXPECT_NE(method("b", "getMinCX"), method("c", "getMinCX"));
    // The getter carries a C string as its user data: the field name maxCY, not the method name
    // getMaxCY.
    EXPECT_STREQ(static_cast<const char*>(method("c", "getMaxCY")->getUserData()), "maxCY");

    gmFunctionObject* before = method("c", "isPlayer");
    bindEntityBehaviorMethods(&machine, table("c"));
    EXPECT_EQ(method("c", "isPlayer"), before);
    gmFunctionObject* getter = method("c", "getMinCX");
    bindEntityBehaviorMethods(&machine, table("c"));
    EXPECT_EQ(method("c", "getMinCX"), getter) << "a second binding changes nothing";
}

TEST_F(MethodBindersTest, ProcessSetsAndTheirConditions) {
    ASSERT_EQ(
        run("global p = table(); global q = table(testDraw = function() {}); global g = table(_hostProc = "
            "\"Trundel_GroundProcessNEW\"); global s = table(_hostProc = \"Trundel_ScaleOfTheWorld\");"
            "global t = table(testDraw = 1, _hostProc = \"Trundel_ScaleOfTheWorldX\");"),
        0);
    for (const char* name : {"p", "q", "g", "s", "t"}) bindProcessMethods(&machine, global(name));
    // A value that is not a table must simply be ignored; the check is that the call returns.
    bindProcessMethods(&machine, gmVariable::makeInt(3));
    struct Case {
        const char* table;
        int functions;
        bool testfn, ground, scale;
    };
    // For q, 42 common methods, testfn and the script's own testDraw make 44. For t nothing is
    // added: its testDraw is a number, and its process name has one letter too many, so a matching
    // beginning is not enough.
    const Case cases[] = {
        {"p", 42, false, false, false}, {"q", 44, true, false, false},  // its own testDraw too
        {"g", 43, false, true, false},  {"s", 59, false, false, true}, {"t", 42, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(functions(c.table), c.functions) << c.table;
        EXPECT_EQ(method(c.table, "testfn") != nullptr, c.testfn) << c.table;
        EXPECT_EQ(method(c.table, "getGroundCountOnScreen") != nullptr, c.ground) << c.table;
        EXPECT_EQ(method(c.table, "nextScale") != nullptr, c.scale) << c.table;
    }
    EXPECT_EQ(method("p", "terminate"), method("q", "terminate"));
    EXPECT_NE(method("p", "getMinCX"), method("q", "getMinCX"));
    EXPECT_EQ(method("p", "setupPreDrawList"), method("p", "setupDrawList"));
    EXPECT_EQ(method("p", "getType"), method("p", "getTypeName"));
    EXPECT_NE(method("p", "initRenderStuff"), nullptr);
    EXPECT_EQ(method("p", "initRenderStuff"), method("p", "stopFades")) << "the shared no-result native";
}

}  // namespace
