// Runs each program of programs/ with gmrun and with lua5.4 in child processes, best of a few runs
// each, checks that both printed the same result, and prints gmrun's time over Lua's and both peak
// resident sizes. The yielding table program is also run in this process step by step, as gmrun
// runs it, to find the largest single execute pause.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/lib/string_helpers.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

constexpr int kRuns = 5;
constexpr double kTargetMean = 1.0;
constexpr double kTargetWorst = 1.5;
constexpr double kTargetMemory = 4.0;  // peak resident size of the non-yielding table program

struct Program {
    const char* m_name;
    const char* m_what;
    bool m_memoryTarget;
};
constexpr Program kPrograms[] = {
    {"fib", "recursive fib(27)", false},
    {"arith", "10M-iteration arithmetic loop on locals", false},
    {"table_int", "1M int-key table writes and reads", false},
    {"member", "5M string-key member updates", false},
    {"concat", "200k distinct string concatenations", false},
    {"concat_nonyield", "the same, never yielding", false},
    {"tables", "5M short-lived small tables, 10k live", false},
    {"tables_nonyield", "the same, never yielding", true},
    {"threads", "10k threads yielding 100 times each", false},
};

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Lines without trailing blanks: print() here ends each value with a space, Lua's does not.
std::string normalised(const std::string& a_text) {
    std::string out, line;
    std::istringstream in(a_text);
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        out += line + "\n";
    }
    return out;
}

// Runs a program in a child process with its stdout captured. The time is the child's processor time
// (user and system), which a busy machine disturbs less than the wall clock; the peak resident size
// is the child's own, in kilobytes.
bool runMeasured(const std::vector<std::string>& a_argv, double* a_ms, long* a_peakKb, std::string* a_output) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& arg : a_argv) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    auto ms = [](const timeval& a_time) {
        return static_cast<double>(a_time.tv_sec) * 1000.0 + static_cast<double>(a_time.tv_usec) / 1000.0;
    };
    *a_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    *a_peakKb = usage.ru_maxrss;
    *a_output = output;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string selfDirectory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string self(path, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

struct Measured {
    double m_ms = 1e300;
    long m_peakKb = 0;
    std::string m_output;
};

bool bestOf(const std::vector<std::string>& a_argv, Measured* a_best) {
    for (int run = 0; run < kRuns; ++run) {
        double ms = 0;
        long peakKb = 0;
        if (!runMeasured(a_argv, &ms, &peakKb, &a_best->m_output)) return false;
        a_best->m_ms = std::min(a_best->m_ms, ms);
        a_best->m_peakKb = std::max(a_best->m_peakKb, peakKb);
    }
    return true;
}

std::string printed;
void capturePrint(gmMachine*, const char* a_text) {
    printed += a_text ? a_text : "";
}

// gmrun's loop in this process: the largest time one execute(16) call took, in milliseconds, and
// how many of the full collections ran at safe points inside a step rather than between steps.
struct Pause {
    double m_largestMs = -1;
    int m_safePointCollects = 0;
};

Pause largestExecutePause(const std::string& a_path) {
    std::ifstream file(a_path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    gmMachine machine;
    machine.setPrintCallback(capturePrint);
    machine.setDebugMode(true);
    gmBindStringLibrary(&machine);
    gmBindStringHelpers(&machine);
    Pause pause;
    if (machine.executeString(text.str().c_str(), nullptr, true, a_path.c_str()) != 0) return pause;
    pause.m_largestMs = 0;
    for (int step = 0; step < 100000 && machine.getNumThreads() > 0; ++step) {
        double start = nowMs();
        machine.execute(16);
        pause.m_largestMs = std::max(pause.m_largestMs, nowMs() - start);
    }
    pause.m_safePointCollects = machine.getStatsGCNumSafePointCollects();
    return pause;
}

const char* verdict(bool a_met) {
    return a_met ? "met" : "missed";
}

}  // namespace

int main() {
    const std::string programs = QB_SCRIPT_VM_PROGRAMS;
    const std::string gmrun = selfDirectory() + "/gmrun";
    double logSum = 0, worst = 0;
    int count = 0;
    bool ok = true;
    bool memoryMet = true;
    std::printf("%-40s %9s %9s %6s %9s %9s %6s\n", "program", "gmrun ms", "lua ms", "ratio", "gmrun MB",
                "lua MB", "ratio");
    for (const Program& program : kPrograms) {
        std::string base = programs + "/" + program.m_name;
        Measured ours, lua;
        if (!bestOf({gmrun, base + ".gm"}, &ours) || !bestOf({"lua5.4", base + ".lua"}, &lua)) {
            std::printf("%-40s failed to run\n", program.m_what);
            ok = false;
            continue;
        }
        if (normalised(ours.m_output) != normalised(lua.m_output)) {
            std::printf("%-40s results differ: '%s' against '%s'\n", program.m_what, ours.m_output.c_str(),
                        lua.m_output.c_str());
            ok = false;
        }
        double ratio = ours.m_ms / lua.m_ms;
        double memory = static_cast<double>(ours.m_peakKb) / static_cast<double>(std::max(1L, lua.m_peakKb));
        logSum += std::log(ratio);
        worst = std::max(worst, ratio);
        ++count;
        std::printf("%-40s %9.1f %9.1f %6.2f %9.1f %9.1f %6.2f%s\n", program.m_what, ours.m_ms, lua.m_ms, ratio,
                    static_cast<double>(ours.m_peakKb) / 1024.0, static_cast<double>(lua.m_peakKb) / 1024.0, memory,
                    program.m_memoryTarget ? " (memory target at most 4.0)" : "");
        if (program.m_memoryTarget && memory > kTargetMemory) memoryMet = false;
    }
    if (count > 0) {
        double mean = std::exp(logSum / count);
        std::printf("geometric mean of the time ratios: %.2f (target at most %.1f): %s\n", mean, kTargetMean,
                    verdict(mean <= kTargetMean));
        std::printf("largest time ratio: %.2f (target at most %.1f): %s\n", worst, kTargetWorst,
                    verdict(worst <= kTargetWorst));
        std::printf("peak memory of the non-yielding table program (target at most %.1f times Lua's): %s\n",
                    kTargetMemory, verdict(memoryMet));
    }
    Pause pause = largestExecutePause(programs + "/tables.gm");
    std::printf("largest single execute pause of the table program: %.2f ms, %d full collections at safe "
                "points (target: unchanged or smaller; with none at safe points it collects as before)\n",
                pause.m_largestMs, pause.m_safePointCollects);
    return ok ? 0 : 1;
}
