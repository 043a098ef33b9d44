// Time-stretch jobs: a phase vocoder that fills a stretched voice's output on a detached thread of its
// own, publishing frames as it goes, and stopping once nobody but itself holds the output.
#pragma once

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/core/sample.h"

struct SlickerJob {
    // The pitch-shifted source at 48000 Hz, one pass from the offset onwards.
    std::vector<float> input;
    // Output length over input length.
    double ratio = 1.0;
    std::uint64_t analysisHop = 1;

    // What a job thread is handed, by value.
    struct Arguments {
        std::shared_ptr<SlickerJob> job;
        std::shared_ptr<std::atomic<std::uint64_t>> readyCount;
        std::weak_ptr<Sample> output;
        float* frames = nullptr;
        std::uint64_t length = 0;
        // Counts the job threads still running, across all mixers that share it.
        std::shared_ptr<std::atomic<int>> running;
    };

    static void threadMain(Arguments arguments);
    // Runs the vocoder into `frames` while `output` is the share the thread holds.
    void run(const std::shared_ptr<Sample>& output, std::atomic<std::uint64_t>& readyCount, float* frames,
             std::uint64_t length) const;
};

// Fills the job's input from the source and sizes the output (rate 48000, zero frames); false when
// the source, pitch or stretch is unusable or a length passes its limit. With a ratio of 1 the output
// is complete at once and the input is left empty.
bool prepareStretchOutput(const Sample& source, double semitones, double stretch, std::uint32_t offsetMs,
                          Sample& output, SlickerJob& job);

// The IEEE remainder of x by 2π, equal to std::remainder(x, 2π) for every x, quicker for the phases
// the vocoder meets.
double remainderTwoPi(double x);

// In-place radix-2 transform of 2048 points; the inverse is scaled by 1/2048.
void fft2048(std::complex<double>* buffer, bool inverse);
