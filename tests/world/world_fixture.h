// A machine with the whole host API registered (the world's entity model chosen), with helpers to
// evaluate expressions, read numbers and capture what scripts print to stderr.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/script_eval.h"
#include "script/table.h"

namespace worldtest {

class WorldTest : public apptest::ScriptEvalTest {
protected:
    float evalFloat(const std::string& expression) {
        gmVariable value = eval(expression);
        EXPECT_TRUE(value.isFloat()) << expression;
        return value.getFloat();
    }
    gmTableObject* table(const std::string& expression) {
        gmVariable value = eval(expression);
        EXPECT_TRUE(value.isTable()) << expression;
        return value.getTableObject();
    }
    // Runs code that must compile and raise nothing.
    void exec(const std::string& code) {
        const int before = context.scriptErrorCount();
        ASSERT_EQ(run(code), 0) << code;
        ASSERT_EQ(context.scriptErrorCount(), before) << code;
    }
};

}  // namespace worldtest
