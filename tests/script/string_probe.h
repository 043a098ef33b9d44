// Test helper for the string libraries: evaluates one script expression on a machine with both
// libraries bound and describes the result with its type, or the failure with its message.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "script/lib/string_helpers.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/thread.h"

class StringProbe {
public:
    StringProbe() {
        m_machine.setDebugMode(true);
        gmBindStringLibrary(&m_machine);
        gmBindStringHelpers(&m_machine);
        static const gmFunctionEntry record[] = {{"record", &StringProbe::record, nullptr}};
        m_machine.registerLibrary(record, 1);
    }

    gmMachine& machine() { return m_machine; }

    // 'text' for a string, 12 for an int, 2.5f for a float, null, table; a failed evaluation
    // gives "fail" and, when the failing native wrote one, ": " and its message.
    std::string eval(const std::string& a_expression) {
        std::string script = "record(" + a_expression + ");";
        return run(script);
    }

    // Runs a whole script; the value of its last record() call, described as by eval.
    std::string run(const std::string& a_script) {
        s_recorded.clear();
        m_machine.getLog().reset();
        int errors = m_machine.executeString(a_script.c_str(), nullptr, true, "probe.gm");
        if (errors != 0) return "compile error: " + logText();
        if (!m_machine.getLog().isEmpty()) return failure();
        return s_recorded;
    }

    // Calls a string-type method natively with any `this`, as a member call would.
    std::string callMethod(const gmVariable& a_this, const char* a_name) {
        gmVariable method = m_machine.getTypeMethods(GM_STRING)->getByString(&m_machine, a_name);
        gmThread* thread = m_machine.createThread();
        thread->push(a_this);
        thread->push(method);
        m_machine.getLog().reset();
        int status = thread->pushStackFrame(0);
        std::string result = status == GM_CALL_DONE ? describe(thread->getStack()[0]) : "fail";
        m_machine.killThread(thread);
        return result;
    }

    static std::string describe(const gmVariable& a_value) {
        char buffer[64];
        switch (a_value.m_type) {
            case GM_NULL:
                return "null";
            case GM_INT:
                return std::to_string(a_value.getInt());
            case GM_FLOAT:
                std::snprintf(buffer, sizeof buffer, "%gf", static_cast<double>(a_value.getFloat()));
                return buffer;
            case GM_STRING: {
                const gmStringObject* text = a_value.getStringObject();
                return "'" + std::string(text->getString(), static_cast<std::size_t>(text->getLength())) +
                       "'";
            }
            case GM_TABLE:
                return "table";
            default:
                return "other";
        }
    }

private:
    static int record(gmThread* a_thread) {
        s_recorded = describe(a_thread->paramVar(0));
        return GM_OK;
    }

    std::string logText() {
        std::string all;
        bool first = true;
        while (const char* entry = m_machine.getLog().getEntry(&first)) all += entry;
        return all;
    }

    // The error report begins with the native's own message, if any, then the "\n"-led line report.
    std::string failure() {
        bool first = true;
        const char* entry = m_machine.getLog().getEntry(&first);
        std::string message = entry ? entry : "\n";
        m_machine.getLog().reset();
        if (message[0] == '\n') return "fail";
        if (!message.empty() && message.back() == '\n') message.pop_back();
        return "fail: " + message;
    }

    static inline std::string s_recorded;
    gmMachine m_machine;
};

// One expression and the value text it should give.
struct ProbeCase {
    const char* m_expression;
    const char* m_expected;
};

inline void expectAll(StringProbe& a_probe, std::initializer_list<ProbeCase> a_cases) {
    for (const ProbeCase& c : a_cases) EXPECT_EQ(a_probe.eval(c.m_expression), c.m_expected) << c.m_expression;
}
