// A native for script tests: each call keeps one line, its parameters as text joined by spaces.
// The recorder is the native's user data, so every machine's calls land in the recorder its test owns.
#pragma once

#include <string>
#include <vector>

#include "script/machine.h"
#include "script/thread.h"

namespace testsupport {

class ScriptRecorder {
public:
    // Registers the native as a global function of `machine` under `name`.
    void bind(gmMachine& machine, const char* name = "record") {
        const gmFunctionEntry entry{name, record, this};
        machine.registerLibrary(&entry, 1);
    }

    std::vector<std::string> lines;

private:
    static int record(gmThread* a_thread) {
        auto* self = const_cast<ScriptRecorder*>(
            static_cast<const ScriptRecorder*>(a_thread->getFunctionObject()->getUserData()));
        std::string line;
        char buffer[256];
        for (int i = 0; i < a_thread->getNumParams(); ++i) {
            if (i) line += " ";
            line += a_thread->param(i).asString(a_thread->getMachine(), buffer, sizeof buffer);
        }
        self->lines.push_back(line);
        return GM_OK;
    }
};

}  // namespace testsupport
