// A script machine for the online tests without a host: a native probe(...) that hands its thread to
// the test, a caller of script functions as the shell would make it, and values described as text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "online/online_context.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/table.h"
#include "script/thread.h"

namespace onlinetest {

// Runs a script function to its end: 3 when it finished, 4 when it raised an error.
inline int callScript(gmMachine* machine, gmFunctionObject* function, const gmVariable& self,
                      const gmVariable* args, int count, gmVariable* result) {
    gmThread* thread = machine->createThread();
    thread->push(self);
    thread->push(gmVariable(function));
    for (int i = 0; i < count; ++i) thread->push(args[i]);
    int status = thread->pushStackFrame(count);
    if (status == GM_CALL_DONE) {
        if (result) *result = thread->getTop() > 0 ? thread->getStack()[thread->getTop() - 1] : gmVariable();
        machine->killThread(thread);
        return 3;
    }
    if (status == GM_CALL_OK) status = thread->execute(result);
    if (status != 3 && status != 4) machine->killThread(thread);
    return status;
}

// "null", "7", "2.5f", a string in quotes, a table as {key=value,...} with its keys sorted.
inline std::string describe(gmMachine* machine, const gmVariable& value) {
    if (value.isNull()) return "null";
    if (value.isInt()) return std::to_string(value.getInt());
    if (value.isFloat()) return std::to_string(value.getFloat()) + "f";
    if (value.isString())
        return "\"" +
               std::string(value.getStringObject()->getString(), value.getStringObject()->getLength()) + "\"";
    if (gmTableObject* table = value.getTableObject()) {
        std::vector<std::string> members;
        int cursor = -2;
        while (gmTableNode* node = table->nextNode(&cursor)) {
            std::string key = describe(machine, node->m_key);
            if (node->m_key.isString()) key = key.substr(1, key.size() - 2);
            members.push_back(key + "=" + describe(machine, node->m_value));
        }
        std::sort(members.begin(), members.end());
        std::string text = "{";
        for (std::size_t i = 0; i < members.size(); ++i) text += (i ? "," : "") + members[i];
        return text + "}";
    }
    return "function";
}

struct ScriptMachine {
    gmMachine machine;
    std::function<void(gmThread*)> body;

    ScriptMachine() {
        gmFunctionEntry row{"probe", call, this};
        machine.registerLibrary(&row, 1);
    }
    static int call(gmThread* thread) {
        static_cast<ScriptMachine*>(const_cast<void*>(thread->getFunctionObject()->getUserData()))
            ->body(thread);
        return GM_OK;
    }
    void run(const std::string& script, std::function<void(gmThread*)> onCall = {}) {
        if (onCall) body = std::move(onCall);
        ASSERT_EQ(machine.executeString(script.c_str(), nullptr, true, "test.gm"), 0) << script;
    }
    gmVariable global(const char* name) { return machine.getGlobals()->getByString(&machine, name); }
    std::string describeGlobal(const char* name) { return describe(&machine, global(name)); }
};

// Calls `step` until `done` holds or ten seconds pass; whether it held.
inline bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace onlinetest
