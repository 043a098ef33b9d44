// A virtual X server for tests that open windows: started once per test program on the first
// call, with a free display number chosen by the server itself (so parallel test programs never
// collide), and stopped when the program ends or dies. Children inherit DISPLAY, Mesa's software renderer
// and SDL's dummy audio driver.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testsupport {

class DisplayServer {
public:
    DisplayServer() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                              "1920x1080x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        m_pid = ::fork();
        if (m_pid == 0) {
            // The server goes with the test program, even when that one dies without cleaning up.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 2);
            ::execvp("Xvfb", const_cast<char**>(argv));
            ::_exit(127);
        }
        const int spawned = m_pid > 0 ? 0 : -1;
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (spawned == 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (spawned != 0 || number.empty()) throw std::runtime_error("Xvfb did not start");
        m_display = ":" + number;
        ::setenv("DISPLAY", m_display.c_str(), 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::unsetenv("SDL_VIDEODRIVER");
        ::unsetenv("WAYLAND_DISPLAY");
        // The X, D-Bus and Mesa libraries keep blocks to the end that the leak checker cannot
        // attribute (their frames are unsymbolised), so programs run on this display skip it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    }
    ~DisplayServer() {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    DisplayServer(const DisplayServer&) = delete;
    DisplayServer& operator=(const DisplayServer&) = delete;

    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

// Weak, so that builds without the sanitizer need them not.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

// In-process: what SDL and the GL driver allocate while this lives is not reported as leaked.
class SystemLibraryLeaksIgnored {
public:
    SystemLibraryLeaksIgnored() {
        if (__lsan_disable) __lsan_disable();
    }
    ~SystemLibraryLeaksIgnored() {
        if (__lsan_enable) __lsan_enable();
    }
    SystemLibraryLeaksIgnored(const SystemLibraryLeaksIgnored&) = delete;
    SystemLibraryLeaksIgnored& operator=(const SystemLibraryLeaksIgnored&) = delete;
};

// The one server of this test program.
inline const DisplayServer& displayServer() {
    static DisplayServer server;
    return server;
}

}  // namespace testsupport
