// gmrun [--steps N] FILE: compiles FILE on a machine with the debug flag set, runs it, then steps
// the machine by 16 ms until no thread is left or N steps have run. Printed lines go to stdout;
// script errors go to stderr in the host's own report format. Exit status 1 after a compile
// failure or a script exception.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/fs.h"
#include "script/lib/string_helpers.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

constexpr long kDefaultSteps = 100000;
constexpr unsigned kStepMs = 16;

// What the run keeps beside its machine: the exceptions decide the exit status.
struct RunHost final : gmHost {
    int exceptions = 0;
};

void printLine(gmMachine*, const char* a_text) {
    std::printf("%s\n", a_text ? a_text : "");
}

bool onMachineEvent(gmMachine* a_machine, int a_command, gmThread* a_thread) {
    if (!a_machine || a_command != MC_THREAD_EXCEPTION) return false;
    ++static_cast<RunHost*>(a_machine->getHost())->exceptions;
    std::fprintf(stderr, "GM exception in thread %d\n", a_thread ? a_thread->getId() : -1);
    bool first = true;
    while (const char* entry = a_machine->getLog().getEntry(&first)) std::fprintf(stderr, "GM: %s\n", entry);
    a_machine->getLog().reset();
    return false;
}

bool printScriptErrors(gmMachine* a_machine) {
    if (a_machine->getLog().isEmpty()) return false;
    bool first = true;
    while (const char* entry = a_machine->getLog().getEntry(&first)) std::fprintf(stderr, "%s\n", entry);
    a_machine->getLog().reset();
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: gmrun [--steps N] FILE\n");
    return 1;
}

int run(const char* a_path, long a_steps) {
    // A folder or a pipe would read as an empty script and fail as a parse error.
    std::optional<std::string> file = platform::readWholeFile(a_path);
    if (!file) {
        std::string reason = platform::notReadableReason(a_path);
        std::fprintf(stderr, "gmrun: cannot read %s: %s\n", a_path,
                     reason.empty() ? "read error" : reason.c_str());
        return 1;
    }
    std::string text = std::move(*file);

    RunHost host;
    gmMachine machine;
    machine.setHost(&host);
    machine.setPrintCallback(printLine);
    machine.setCallback(onMachineEvent);
    machine.setDebugMode(true);
    gmBindStringLibrary(&machine);
    gmBindStringHelpers(&machine);

    if (machine.executeString(text.c_str(), nullptr, true, a_path) != 0) {
        printScriptErrors(&machine);
        return 1;
    }
    for (long step = 0; step < a_steps && machine.getNumThreads() > 0; ++step) machine.execute(kStepMs);
    printScriptErrors(&machine);
    std::fflush(stdout);
    return host.exceptions == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    long steps = kDefaultSteps;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--steps") == 0) {
            if (i + 1 >= argc) return usage();
            char* end = nullptr;
            errno = 0;
            steps = std::strtol(argv[++i], &end, 10);
            if (errno != 0 || end == argv[i] || *end != '\0' || steps < 0) {
                std::fprintf(stderr, "gmrun: --steps needs a whole number of steps, not '%s'\n", argv[i]);
                return 1;
            }
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "gmrun: unknown option %s\n", argv[i]);
            return usage();
        } else if (path) {
            return usage();
        } else {
            path = argv[i];
        }
    }
    if (!path) return usage();

    return run(path, steps);
}
