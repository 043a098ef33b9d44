// Text and ground drawing against outside peers, one case after another on the tests' virtual
// display with Mesa's thread count pinned. Timings are printed, never asserted.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_cases.h"
#include "support/display_server.h"

namespace {

struct BenchCase {
    const char* name;
    int (*run)();
};

constexpr BenchCase kCases[] = {
    {"text", runTextCase},
    {"ground", [] { return runGroundCase() ? 0 : 1; }},
};

}  // namespace

// With a case name, only that case runs.
int main(int argc, char** argv) {
    testsupport::displayServer();
    if (!std::getenv("LP_NUM_THREADS")) ::setenv("LP_NUM_THREADS", "2", 1);
    int failures = 0;
    for (const BenchCase& entry : kCases) {
        if (argc > 1 && std::strcmp(argv[1], entry.name) != 0) continue;
        std::printf("== %s\n", entry.name);
        failures += entry.run();
    }
    return failures == 0 ? 0 : 1;
}
