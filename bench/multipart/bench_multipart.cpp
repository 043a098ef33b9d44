// The multipart builder on an upload of 10 MB in three parts (a level, its sound and its picture,
// binary data with every byte value), against copying the same parts into one buffer with memcpy.
// Best of fifteen runs each; the builder is to stay within three times the copy.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "online/multipart.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 15;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 engine(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(engine() & 0xFF);
    return bytes;
}

}  // namespace

int main() {
    const std::vector<FormPart> parts = {
        {"level", randomBytes(6u << 20, 1), "application/vnd.orvendel.level"},
        {"sound", randomBytes(3u << 20, 2), "application/vnd.orvendel.sound"},
        {"image", randomBytes(1u << 20, 3), "image/png"},
    };
    std::size_t total = 0;
    for (const FormPart& part : parts) total += part.data.size();

    // Both write into a buffer kept from the run before, as an upload after the first does.
    bool ok = true;
    double build = 1e300, copy = 1e300;
    std::string body, type;
    std::unique_ptr<char[]> joined(new char[total]);
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        ok = buildMultipartBody(parts, body, type) && ok;
        build = std::min(build, msSince(start));
        ok = ok && body.size() > total;

        start = Clock::now();
        std::size_t at = 0;
        for (const FormPart& part : parts) {
            std::memcpy(joined.get() + at, part.data.data(), part.data.size());
            at += part.data.size();
        }
        copy = std::min(copy, msSince(start));
        ok = ok && joined[total - 1] == parts.back().data.back();
    }
    const double ratio = build / copy;
    std::printf(
        "multipart body of %zu bytes in 3 parts   builder %7.2f ms   memcpy %7.2f ms   ratio %.2f %s 3.0)\n",
        total, build, copy, ratio, ratio <= 3.0 ? "(within" : "(ABOVE");
    if (!ok) std::printf("the body was not built\n");
    return ok ? 0 : 1;
}
