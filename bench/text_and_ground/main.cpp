// Runs every case of the text-and-ground benchmark in turn.
#include <cstdio>

#include "cases.h"

namespace {

struct Case {
    const char* name;
    bool (*run)();
};

constexpr Case kCases[] = {
    {"ground", runGroundCase},
};

}  // namespace

int main() {
    bool ok = true;
    for (const Case& c : kCases) {
        std::printf("-- %s\n", c.name);
        if (!c.run()) {
            std::fprintf(stderr, "bench_text_and_ground: case %s failed\n", c.name);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
