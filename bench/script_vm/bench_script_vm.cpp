// Runs each program of programs/ with gmrun and with lua5.4, best of a few runs each, checks that
// both printed the same result, and prints gmrun's time over Lua's. The table program is also run
// in this process step by step, as gmrun runs it, to find the largest single execute pause.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/machine.h"
#include "script/string_helpers.h"
#include "script/string_lib.h"
#include "script/thread.h"

namespace {

constexpr int kRuns = 3;
constexpr double kTargetMean = 1.5;
constexpr double kTargetWorst = 3.0;

struct Program {
    const char* m_name;
    const char* m_what;
};
constexpr Program kPrograms[] = {
    {"fib", "recursive fib(27)"},
    {"arith", "10M-iteration arithmetic loop on locals"},
    {"table_int", "1M int-key table writes and reads"},
    {"member", "5M string-key member updates"},
    {"concat", "200k distinct string concatenations"},
    {"tables", "5M short-lived small tables, 10k live"},
    {"threads", "10k threads yielding 100 times each"},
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

// Runs a command with its stdout captured; the time covers the whole process.
bool runTimed(const std::string& a_command, double* a_ms, std::string* a_output) {
    double start = nowMs();
    FILE* pipe = popen(a_command.c_str(), "r");
    if (!pipe) return false;
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = pclose(pipe);
    *a_ms = nowMs() - start;
    *a_output = output;
    return status == 0;
}

std::string selfDirectory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string self(path, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

bool bestOf(const std::string& a_command, double* a_best, std::string* a_output) {
    *a_best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        double ms = 0;
        if (!runTimed(a_command, &ms, a_output)) return false;
        *a_best = std::min(*a_best, ms);
    }
    return true;
}

std::string printed;
void capturePrint(gmMachine*, const char* a_text) {
    printed += a_text ? a_text : "";
}

// gmrun's loop in this process: the largest time one execute(16) call took, in milliseconds.
double largestExecutePause(const std::string& a_path) {
    std::ifstream file(a_path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    gmMachine machine;
    machine.setPrintCallback(capturePrint);
    machine.setDebugMode(true);
    gmBindStringLibrary(&machine);
    gmBindStringHelpers(&machine);
    if (machine.executeString(text.str().c_str(), nullptr, true, a_path.c_str()) != 0) return -1;
    double largest = 0;
    for (int step = 0; step < 100000 && machine.getNumThreads() > 0; ++step) {
        double start = nowMs();
        machine.execute(16);
        largest = std::max(largest, nowMs() - start);
    }
    return largest;
}

}  // namespace

int main() {
    const std::string programs = QB_SCRIPT_VM_PROGRAMS;
    const std::string gmrun = selfDirectory() + "/gmrun";
    double logSum = 0, worst = 0;
    int count = 0;
    bool ok = true;
    std::printf("%-44s %10s %10s %7s\n", "program", "gmrun ms", "lua ms", "ratio");
    for (const Program& program : kPrograms) {
        std::string base = programs + "/" + program.m_name;
        double ours = 0, lua = 0;
        std::string ourOutput, luaOutput;
        if (!bestOf("'" + gmrun + "' '" + base + ".gm'", &ours, &ourOutput) ||
            !bestOf("lua5.4 '" + base + ".lua'", &lua, &luaOutput)) {
            std::printf("%-44s failed to run\n", program.m_what);
            ok = false;
            continue;
        }
        if (normalised(ourOutput) != normalised(luaOutput)) {
            std::printf("%-44s results differ: '%s' against '%s'\n", program.m_what, ourOutput.c_str(),
                        luaOutput.c_str());
            ok = false;
        }
        double ratio = ours / lua;
        logSum += std::log(ratio);
        worst = std::max(worst, ratio);
        ++count;
        std::printf("%-44s %10.1f %10.1f %7.2f\n", program.m_what, ours, lua, ratio);
    }
    if (count > 0) {
        double mean = std::exp(logSum / count);
        std::printf("geometric mean of the ratios: %.2f (target at most %.1f, none above %.1f): %s\n", mean,
                    kTargetMean, kTargetWorst,
                    mean <= kTargetMean && worst <= kTargetWorst ? "met" : "missed");
    }
    std::printf("largest single execute pause of the table program: %.2f ms\n",
                largestExecutePause(programs + "/tables.gm"));
    return ok ? 0 : 1;
}
