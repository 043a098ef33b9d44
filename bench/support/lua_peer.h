// The lua5.4 peer of the script benchmarks: runs a chunk that prints one number of milliseconds
// (timed with os.clock inside Lua) and keeps the best of several runs; and the process CPU clock
// our side is timed with.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

namespace benchpeer {

inline double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The best of `runs` runs of `code` under the interpreter at `luaPath`; -1 when it did not run.
inline double luaBestMs(const char* luaPath, const std::string& code, int runs) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        int out[2];
        if (pipe(out) != 0) return -1.0;
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(luaPath, luaPath, "-e", code.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char buffer[128] = {};
        const ssize_t n = read(out[0], buffer, sizeof buffer - 1);
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
        best = std::min(best, std::atof(buffer));
    }
    return best;
}

}  // namespace benchpeer
