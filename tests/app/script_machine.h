// A fresh host context per case with its machine set up as start-up sets it: the host's print and
// exception callbacks, the debug flag, the string library and the host API registered. Scripts run
// through `run`.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "app/script/logging.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"

namespace apptest {

class ScriptMachineTest : public testing::Test {
protected:
    ScriptMachineTest() {
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
    }

    // The number of compile errors; a compile failure leaves its messages in the log.
    int run(const std::string& text) { return machine.executeString(text.c_str(), nullptr, true, "test.gm"); }

    gmVariable global(const char* name) { return machine.getGlobals()->getByString(&machine, name); }
    void setGlobal(const char* name, const gmVariable& value) {
        machine.getGlobals()->setByString(&machine, name, value);
    }

    HostContext context;
    gmMachine& machine = context.createMachine();
};

}  // namespace apptest
