/*
 * Checks that binding a C++ function to a table member goes through one function object per native
 * address, kept in a table among the machine's globals. Registering a native on several tables
 * must give them the same object, and that object must outlive the tables that used it. The last
 * test instead runs the ready-made constant natives from a script and reads their results back
 * through the globals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "script/machine.h"
#include "script/native_methods.h"
#include "script/thread.h"

namespace {

// The two natives push different values so that their bodies differ. A toolchain that folds
// identical functions could otherwise give both one address, and so one key.
int firstNative(gmThread* a_thread) {
    a_thread->pushInt(1);
    return GM_OK;
}

int secondNative(gmThread* a_thread) {
    a_thread->pushInt(2);
    return GM_OK;
}

// The key spells the address bytes in memory order, least significant first on this target.
std::string expectedKey(gmNativeFunction native) {
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(native);
    unsigned char bytes[sizeof address];
    std::memcpy(bytes, &address, sizeof bytes);
    std::string key;
    char pair[3];
    for (unsigned char b : bytes) {
        // Each byte must give two digits, zero padded, or the key would fall short of 16
        // characters on a 64-bit target. An address of 0x401a20 becomes "201a400000000000".
        std::snprintf(pair, sizeof pair, "%02x", b);
        key += pair;
    }
    return key;
}

class NativeMethodTest : public ::testing::Test {
protected:
    gmMachine machine;
    gmTableObject* shared() {
        return machine.getGlobals()->getByString(&machine, "__qb_nativeMethods").getTableObject();
    }
};

TEST_F(NativeMethodTest, OneFunctionObjectPerNativeUnderItsAddressKey) {
    gmCollectionGuard hold(&machine);
    gmTableObject* a = machine.allocTableObject();
    gmTableObject* b = machine.allocTableObject();
    machine.getGlobals()->setByString(&machine, "a", gmVariable(a));
    machine.getGlobals()->setByString(&machine, "b", gmVariable(b));
    registerNativeMethod(&machine, a, "get", firstNative);
    registerNativeMethod(&machine, b, "other", firstNative);
    registerNativeMethod(&machine, b, "next", secondNative);

    gmFunctionObject* f = a->getByString(&machine, "get").getFunctionObject();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getNativeFunction(), firstNative);
    EXPECT_EQ(b->getByString(&machine, "other").getFunctionObject(), f);
    ASSERT_NE(shared(), nullptr);
    // Three registrations leave two entries, because the key comes from the native's address and
    // not from the member name.
    EXPECT_EQ(shared()->count(), 2);
    EXPECT_EQ(shared()->getByString(&machine, expectedKey(firstNative).c_str()).getFunctionObject(), f);
    EXPECT_EQ(expectedKey(firstNative).size(), 16u);
}

TEST_F(NativeMethodTest, ReplacesOtherValuesAndKeepsTheSameNative) {
    gmCollectionGuard hold(&machine);
    gmTableObject* t = machine.allocTableObject();
    machine.getGlobals()->setByString(&machine, "t", gmVariable(t));
    t->setByString(&machine, "m", gmVariable::makeInt(5));
    registerNativeMethod(&machine, t, "m", firstNative);
    EXPECT_EQ(t->getByString(&machine, "m").getFunctionObject()->getNativeFunction(), firstNative);

    // A function object of its own with the same native stays in place.
    gmFunctionObject* own = machine.allocFunctionObject(secondNative);
    t->setByString(&machine, "own", gmVariable(own));
    // The member already runs this native, so its object stays although it is not the shared one.
    // The next call brings a different native and swaps in the shared object that "m" holds.
    registerNativeMethod(&machine, t, "own", secondNative);
    EXPECT_EQ(t->getByString(&machine, "own").getFunctionObject(), own);
    registerNativeMethod(&machine, t, "own", firstNative);
    EXPECT_EQ(t->getByString(&machine, "own").getFunctionObject(),
              t->getByString(&machine, "m").getFunctionObject());
}

TEST_F(NativeMethodTest, SharedObjectsSurviveCollection) {
    {
        // The table is never stored in the globals and the guard ends with this block, so during
        // the collections below only the shared table can keep the function object reachable.
        gmCollectionGuard hold(&machine);
        gmTableObject* t = machine.allocTableObject();
        registerNativeMethod(&machine, t, "m", firstNative);
    }
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    gmCollectionGuard hold(&machine);
    gmTableObject* t = machine.allocTableObject();
    machine.getGlobals()->setByString(&machine, "t", gmVariable(t));
    registerNativeMethod(&machine, t, "m", firstNative);
    EXPECT_EQ(shared()->count(), 1);
    EXPECT_EQ(t->getByString(&machine, "m").getFunctionObject(),
              shared()->getByString(&machine, expectedKey(firstNative).c_str()).getFunctionObject());
}

TEST_F(NativeMethodTest, SharedNativesPushTheirConstants) {
    machine.setDebugMode(true);
    const gmFunctionEntry rows[] = {
        {"none", gmNativeNoResult, nullptr},
        {"zero", gmNativeReturnZero, nullptr},
        {"one", gmNativeReturnOne, nullptr},
        {"fresh", gmNativeNewTable, nullptr},
    };
    machine.registerLibrary(rows, 4);
    ASSERT_EQ(
        machine.executeString("global r = none(); global z = zero(); global o = one(); global t = fresh();"),
        0);
    gmTableObject* g = machine.getGlobals();
    EXPECT_TRUE(g->getByString(&machine, "r").isNull());
    EXPECT_EQ(g->getByString(&machine, "z").getInt(), 0);
    // A null can carry a zero payload too, so the value check alone would not prove that an int
    // came back.
    EXPECT_TRUE(g->getByString(&machine, "z").isInt());
    EXPECT_EQ(g->getByString(&machine, "o").getInt(), 1);
    ASSERT_TRUE(g->getByString(&machine, "t").isTable());
    EXPECT_EQ(g->getByString(&machine, "t").getTableObject()->count(), 0);
}

}  // namespace
