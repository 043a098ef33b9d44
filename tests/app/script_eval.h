// A script machine test with the helpers most script-face tests share: evaluate an expression into
// a global, and run code that may raise a script error, keeping what went to stderr.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/script_machine.h"

namespace apptest {

class ScriptEvalTest : public ScriptMachineTest {
protected:
    gmVariable eval(const std::string& expression) {
        setGlobal("r", gmVariable());
        EXPECT_EQ(run("global r = " + expression + ";"), 0) << expression;
        return global("r");
    }
    int evalInt(const std::string& expression) {
        gmVariable value = eval(expression);
        EXPECT_TRUE(value.isInt()) << expression;
        return value.getInt();
    }
    std::string evalText(const std::string& expression) {
        gmVariable value = eval(expression);
        EXPECT_TRUE(value.isString()) << expression;
        return value.isString() ? value.getCString() : "";
    }
    // True when the code raised a script error; its report is kept in `err`.
    bool raises(const std::string& code) {
        const int before = context.scriptErrorCount();
        testing::internal::CaptureStderr();
        const int compileErrors = run(code);
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(compileErrors, 0) << code;
        return context.scriptErrorCount() != before;
    }

    std::string err;
};

}  // namespace apptest
