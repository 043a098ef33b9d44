// Finds gamehost's window on the test's display and gives it the keyboard, so that keys sent with
// xdotool reach it. Under load the window can be named before it is mapped, and focus asked for then
// is refused, so this waits until it shows and checks that the focus took.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "support/run_program.h"

namespace testsupport {

// The window's id, or "" when none showed within 20 s or it never took the focus.
inline std::string focusGameWindow() {
    const ProgramRun found =
        runProgram("timeout", {"20", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Orvendel$"});
    const std::string window = found.out.substr(0, found.out.find('\n'));
    if (window.empty()) return window;
    for (int attempt = 0; attempt < 40; ++attempt) {
        runProgram("timeout", {"5", "xdotool", "windowfocus", "--sync", window});
        const ProgramRun focus = runProgram("xdotool", {"getwindowfocus"});
        if (focus.out.substr(0, focus.out.find('\n')) == window) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return {};
}

}  // namespace testsupport
