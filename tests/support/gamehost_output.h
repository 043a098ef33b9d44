// What a gamehost run that reaches the main loop prints besides the game's own lines, for tests
// that compare its output exactly.
#pragma once

#include <string>

namespace testsupport {

// The controller report on stderr of a machine without joysticks.
inline constexpr const char* kJoystickReport = "joysticks: 0\n  (no SDL joystick found)\n";

// Whether a sound device opens depends on the machine; its notice is left out of the comparison.
inline std::string withoutAudioNotice(const std::string& err) {
    std::string kept;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        if (err.compare(start, 18, "audio open failed:") != 0) kept += err.substr(start, end - start);
        start = end;
    }
    return kept;
}

}  // namespace testsupport
