// The sample codec against its peers on the same ten-minute files, made here at run time:
// readWav against libsndfile, `audio decode` against ffmpeg and `audio encode` against sox's
// IMA-ADPCM encoder (whole programs), and resampleSinc against libsamplerate's best sinc.
#include <samplerate.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>

#include "tools/assets/audio_data.h"
#include "tools/assets/game_files.h"
#include "tools/assets/wav_codec.h"

namespace {

constexpr int kSeconds = 600;

// CPU time, not wall time: the figures stay comparable on a machine shared with other work.
double cpuMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double bestOf(int runs, const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double start = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        run();
        best = std::min(best, cpuMs(CLOCK_PROCESS_CPUTIME_ID) - start);
    }
    return best;
}

// A whole program, timed by the CPU time it and its children used.
double bestOfCommand(int runs, const std::string& command, bool& ok) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double start = childrenCpuMs();
        ok = std::system((command + " > /dev/null 2>&1").c_str()) == 0 && ok;
        best = std::min(best, childrenCpuMs() - start);
    }
    return best;
}

void report(const char* what, double ours, const char* peer, double theirs, double target) {
    const double ratio = ours / theirs;
    std::printf("%-36s ours %9.1f ms   %-14s %9.1f ms CPU   ratio %.2f %s %.1f)\n", what, ours, peer, theirs,
                ratio, ratio <= target ? "(within" : "(ABOVE", target);
}

// Music-like material: a few drifting partials and a little noise, different per channel.
AudioData material(std::int32_t rate, std::size_t channels, std::size_t frames) {
    AudioData audio;
    audio.sampleRate = rate;
    audio.channels.assign(channels, std::vector<float>(frames));
    std::uint32_t noise = 1;
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            noise = noise * 1664525u + 1013904223u;
            double v = 0.3 * std::sin(2 * std::numbers::pi * (220 + 40 * c + 3 * std::sin(t)) * t) +
                       0.15 * std::sin(2 * std::numbers::pi * 1375 * t) * std::sin(0.7 * t) +
                       0.03 * (double(noise >> 8) / 8388608.0 - 1.0);
            audio.channels[c][i] = float(v);
        }
    }
    return audio;
}

bool save(const std::string& path, const Bytes& bytes) {
    std::string error;
    if (writeFileBytes(path, bytes, error)) return true;
    std::fprintf(stderr, "bench_audio: %s\n", error.c_str());
    return false;
}

double resampleWithLibsamplerate(const AudioData& audio, std::int32_t rate) {
    const std::vector<float>& in = audio.channels.front();
    const double ratio = double(rate) / audio.sampleRate;
    std::vector<float> out(std::size_t(double(in.size()) * ratio) + 16);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = long(in.size());
    data.data_out = out.data();
    data.output_frames = long(out.size());
    data.src_ratio = ratio;
    return bestOf(1, [&] {
        if (int err = src_simple(&data, SRC_SINC_BEST_QUALITY, 1))
            std::fprintf(stderr, "%s\n", src_strerror(err));
    });
}

// A file in memory for libsndfile's virtual I/O.
struct MemoryFile {
    const Bytes* bytes;
    sf_count_t position;
};

SF_VIRTUAL_IO memoryIo = {
    [](void* user) -> sf_count_t { return sf_count_t(static_cast<MemoryFile*>(user)->bytes->size()); },
    [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        auto* file = static_cast<MemoryFile*>(user);
        const sf_count_t size = sf_count_t(file->bytes->size());
        sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : size;
        file->position = std::clamp<sf_count_t>(base + offset, 0, size);
        return file->position;
    },
    [](void* out, sf_count_t count, void* user) -> sf_count_t {
        auto* file = static_cast<MemoryFile*>(user);
        const sf_count_t left = sf_count_t(file->bytes->size()) - file->position;
        const sf_count_t n = std::min(count, left);
        std::memcpy(out, file->bytes->data() + file->position, std::size_t(n));
        file->position += n;
        return n;
    },
    [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
    [](void* user) -> sf_count_t { return static_cast<MemoryFile*>(user)->position; },
};

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as soon as it is measured
    char pattern[] = "/tmp/bench_audio.XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string tool = QB_ASSETS_PROGRAM;
    std::printf("ten-minute files in %s\n", dir.c_str());

    const AudioData stereo48 = material(48000, 2, std::size_t(48000) * kSeconds);
    const AudioData mono48 = downmixToMono(stereo48);
    const AudioData mono32 = material(32000, 1, std::size_t(32000) * kSeconds);
    if (!save(dir + "/stereo48.wav", writeWav(stereo48)) || !save(dir + "/mono48.wav", writeWav(mono48)))
        return 1;

    // readWav of a 16-bit stereo file against sf_readf_float, both reading the same bytes in memory
    // (readWav takes bytes; libsndfile gets them through its virtual I/O).
    {
        Bytes bytes;
        readFileBytes(dir + "/stereo48.wav", bytes);
        double ours = bestOf(5, [&] {
            WavInfo info;
            AudioData audio;
            std::string error;
            if (!readWav(bytes.data(), bytes.size(), info, &audio, error))
                std::fprintf(stderr, "%s\n", error.c_str());
        });
        double theirs = bestOf(5, [&] {
            MemoryFile memory{&bytes, 0};
            SF_INFO info{};
            SNDFILE* file = sf_open_virtual(&memoryIo, SFM_READ, &info, &memory);
            if (!file) return;
            std::vector<float> frames(std::size_t(info.frames) * std::size_t(info.channels));
            sf_readf_float(file, frames.data(), info.frames);
            sf_close(file);
        });
        report("readWav 16-bit stereo 48 kHz", ours, "sf_readf_float", theirs, 1.0);
    }

    bool ok = true;
    const std::string vag = dir + "/mono48.vag";
    // audio encode against sox's one-pass IMA-ADPCM encoder, whole programs.
    {
        double ours = bestOfCommand(3, tool + " audio encode " + dir + "/mono48.wav " + vag, ok);
        double theirs = bestOfCommand(3, "sox " + dir + "/mono48.wav -e ima-adpcm " + dir + "/ima.wav", ok);
        report("audio encode, mono 48 kHz", ours, "sox ima-adpcm", theirs, 1.5);
    }
    // audio decode against ffmpeg's VAG decoder, whole programs.
    {
        double ours = bestOfCommand(3, tool + " audio decode " + vag + " " + dir + "/ours.wav", ok);
        double theirs =
            bestOfCommand(3, "ffmpeg -v error -y -f vag -i " + vag + " " + dir + "/ffmpeg.wav", ok);
        report("audio decode, mono VAG", ours, "ffmpeg", theirs, 0.5);
    }
    // resampleSinc against libsamplerate's best sinc, one channel each way.
    {
        double ours = bestOf(1, [&] { resampleSinc(mono32, 48000); });
        double theirs = resampleWithLibsamplerate(mono32, 48000);
        report("resampleSinc 32 -> 48 kHz, mono", ours, "libsamplerate", theirs, 4.0);
        ours = bestOf(1, [&] { resampleSinc(mono48, 44100); });
        theirs = resampleWithLibsamplerate(mono48, 44100);
        report("resampleSinc 48 -> 44.1 kHz, mono", ours, "libsamplerate", theirs, 4.0);
    }

    std::error_code code;
    std::filesystem::remove_all(dir, code);
    if (!ok) std::fprintf(stderr, "bench_audio: a program failed\n");
    return ok ? 0 : 1;
}
