// A 10 s mono 48 kHz clip stretched to twice its length by the time-stretch job, against
// `sox IN OUT tempo -s 0.5` on the same file in the same run; both timed by CPU.
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/core/sample.h"
#include "audio/stretch.h"

namespace {

double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void put(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(std::uint8_t(value >> (8 * i)));
}

// Music-like material as 16-bit PCM: drifting partials and a little noise.
std::vector<std::uint8_t> clip(int seconds) {
    const std::uint32_t frames = 48000u * std::uint32_t(seconds);
    std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F'};
    put(bytes, 36 + frames * 2, 4);
    for (char c : std::string("WAVEfmt ")) bytes.push_back(std::uint8_t(c));
    for (std::uint32_t v : {16u, 1u | (1u << 16), 48000u, 96000u, 2u | (16u << 16)}) put(bytes, v, 4);
    for (char c : std::string("data")) bytes.push_back(std::uint8_t(c));
    put(bytes, frames * 2, 4);
    std::uint32_t noise = 1;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / 48000.0;
        noise = noise * 1664525u + 1013904223u;
        const double v = 0.3 * std::sin(2 * std::numbers::pi * (220 + 3 * std::sin(t)) * t) +
                         0.15 * std::sin(2 * std::numbers::pi * 1375 * t) * std::sin(0.7 * t) +
                         0.03 * (double(noise >> 8) / 8388608.0 - 1.0);
        put(bytes, std::uint16_t(std::int16_t(std::lround(v * 32767.0))), 2);
    }
    return bytes;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char pattern[] = "/tmp/bench_stretch.XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::vector<std::uint8_t> bytes = clip(10);
    {
        std::ofstream file(dir + "/in.wav", std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Rounds alternate between the two, so both meet the same load; the best of each counts.
    const Sample source = decodeSampleFile(bytes.data(), bytes.size());
    const std::string command = "sox " + dir + "/in.wav " + dir + "/out.wav tempo -s 0.5 > /dev/null 2>&1";
    bool ok = true;
    double theirs = 1e300;
    double ours = 1e300;
    std::size_t outputFrames = 0;
    for (int round = 0; round < 5; ++round) {
        const double soxStart = childrenCpuMs();
        ok = std::system(command.c_str()) == 0 && ok;
        theirs = std::min(theirs, childrenCpuMs() - soxStart);

        // The whole job as a spawn makes it: the input prepared from the decoded file, then the vocoder.
        const double start = cpuMs();
        auto output = std::make_shared<Sample>();
        SlickerJob job;
        if (!prepareStretchOutput(source, 0, 2, 0, *output, job)) {
            std::fprintf(stderr, "bench_stretch: the clip was refused\n");
            return 1;
        }
        std::atomic<std::uint64_t> readyCount{0};
        // A second share stands for the voice that plays the output.
        const std::shared_ptr<Sample> voice = output;
        job.run(output, readyCount, output->frames.data(), output->frames.size());
        ours = std::min(ours, cpuMs() - start);
        outputFrames = readyCount.load();
    }

    const double ratio = ours / theirs;
    std::printf(
        "stretch 10 s mono 48 kHz x2 (%zu frames) ours %8.1f ms   sox tempo -s 0.5 %8.1f ms CPU   "
        "ratio %.2f %s 1.5)\n",
        outputFrames, ours, theirs, ratio, ratio <= 1.5 ? "(within" : "(ABOVE");
    std::error_code code;
    std::filesystem::remove_all(dir, code);
    if (!ok) std::fprintf(stderr, "bench_stretch: sox failed\n");
    return ok ? 0 : 1;
}
