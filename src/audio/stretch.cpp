#include "audio/stretch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int fftSize = 2048;
constexpr int bins = fftSize / 2 + 1;
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double maxStretchFrames = 5760000.0;
constexpr double maxVocoderFrames = 90000.0;

// The running count drops however the thread ends.
class RunningJob {
public:
    explicit RunningJob(std::shared_ptr<std::atomic<int>> a_running) : m_running(std::move(a_running)) {}
    ~RunningJob() {
        if (m_running) m_running->fetch_sub(1, std::memory_order_acq_rel);
    }
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;

private:
    std::shared_ptr<std::atomic<int>> m_running;
};

// The output's frames up to `end`, normalised by the window sum, then the count that covers them.
class Publisher {
public:
    Publisher(float* a_frames, std::uint64_t a_length, std::atomic<std::uint64_t>& a_readyCount,
              const std::vector<double>& a_accumulator, const std::vector<double>& a_windowSum)
        : m_frames(a_frames),
          m_length(a_length),
          m_readyCount(a_readyCount),
          m_accumulator(a_accumulator),
          m_windowSum(a_windowSum) {}

    void publishFrames(std::uint64_t a_end) {
        const std::uint64_t end = std::min(a_end, m_length);
        for (std::uint64_t k = m_published; k < end; ++k) {
            m_frames[k] =
                m_windowSum[k] > 1e-8 ? static_cast<float>(m_accumulator[k] / m_windowSum[k]) : 0.0f;
        }
        if (end <= m_published) return;
        m_published = end;
        m_readyCount.store(end, std::memory_order_release);
    }

private:
    float* m_frames;
    std::uint64_t m_length;
    std::atomic<std::uint64_t>& m_readyCount;
    const std::vector<double>& m_accumulator;
    const std::vector<double>& m_windowSum;
    std::uint64_t m_published = 0;
};

}  // namespace

void fft2048(std::complex<double>* a_buffer, bool a_inverse) {
    for (int i = 1, j = 0; i < fftSize; ++i) {
        int bit = fftSize >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a_buffer[i], a_buffer[j]);
    }
    for (int size = 2; size <= fftSize; size <<= 1) {
        const int half = size / 2;
        const double angle = (a_inverse ? twoPi : -twoPi) / size;
        const double stepRe = std::cos(angle);
        const double stepIm = std::sin(angle);
        // Every block of a stage takes the same twiddle sequence, so each twiddle serves all blocks.
        double wRe = 1.0;
        double wIm = 0.0;
        for (int k = 0; k < half; ++k) {
            for (int start = 0; start < fftSize; start += size) {
                std::complex<double>& low = a_buffer[start + k];
                std::complex<double>& high = a_buffer[start + k + half];
                const double tRe = wRe * high.real() - wIm * high.imag();
                const double tIm = wRe * high.imag() + wIm * high.real();
                high = {low.real() - tRe, low.imag() - tIm};
                low = {low.real() + tRe, low.imag() + tIm};
            }
            const double nextRe = wRe * stepRe - wIm * stepIm;
            const double nextIm = wRe * stepIm + wIm * stepRe;
            wRe = nextRe;
            wIm = nextIm;
        }
    }
    if (a_inverse) {
        const double scale = 1.0 / fftSize;
        for (int i = 0; i < fftSize; ++i) a_buffer[i] *= scale;
    }
}

bool prepareStretchOutput(const Sample& a_source, double a_semitones, double a_stretch,
                          std::uint32_t a_offsetMs, Sample& a_output, SlickerJob& a_job) {
    a_output.rate = 44100;
    a_output.frames.clear();
    a_output.readyCount.reset();
    a_output.rate = 48000;
    const double pitch = std::pow(2.0, a_semitones / 12.0);
    if (a_source.rate <= 0 || a_source.frames.empty() || !std::isfinite(pitch) || !(pitch > 0.0) ||
        !std::isfinite(a_stretch) || !(a_stretch > 0.0)) {
        return false;
    }
    const std::uint64_t sourceFrames = a_source.frames.size();
    const double len48 = 48000.0 / a_source.rate * static_cast<double>(sourceFrames);
    const double outLen = len48 * a_stretch;
    const double inLen = len48 / pitch;
    const auto inRange = [](double a_length) {
        return std::isfinite(a_length) && a_length >= 1.0 && a_length <= maxStretchFrames;
    };
    if (!inRange(outLen) || !inRange(inLen)) return false;
    const std::uint64_t sourceMs = sourceFrames * 1000u / static_cast<std::uint64_t>(a_source.rate);
    if (sourceMs == 0) return false;

    const auto inputFrames = static_cast<std::size_t>(std::round(inLen));
    a_job.input.assign(inputFrames, 0.0f);
    const std::uint64_t offsetFrames = (a_offsetMs % sourceMs) * static_cast<std::uint64_t>(a_source.rate);
    const auto start = static_cast<std::uint64_t>(static_cast<float>(offsetFrames) * 0.001f);
    const double perFrame = a_source.rate * pitch / 48000.0;
    const float* src = a_source.frames.data();
    for (std::size_t i = 0; i < inputFrames; ++i) {
        const double t = std::fmod(static_cast<double>(i) * perFrame + static_cast<double>(start),
                                   static_cast<double>(sourceFrames));
        const auto k = static_cast<std::uint64_t>(t);
        const float difference = src[(k + 1) % sourceFrames] - src[k];
        a_job.input[i] = static_cast<float>(src[k] + difference * (t - static_cast<double>(k)));
    }

    const auto outputFrames = static_cast<std::size_t>(std::round(outLen));
    a_output.frames.assign(outputFrames, 0.0f);
    a_job.ratio = static_cast<double>(outputFrames) / static_cast<double>(inputFrames);
    if (std::abs(a_job.ratio - 1.0) < 1e-12) {
        a_output.frames = a_job.input;
        a_job.input.clear();
        a_job.input.shrink_to_fit();
        return true;
    }
    a_job.analysisHop = static_cast<std::uint64_t>(std::max(std::min(256.0 / a_job.ratio, 256.0), 1.0));
    const double vocoderFrames =
        (static_cast<double>(outputFrames) + 1024.0) / (static_cast<double>(a_job.analysisHop) * a_job.ratio);
    if (vocoderFrames > maxVocoderFrames) {
        a_output.frames.clear();
        a_output.frames.shrink_to_fit();
        return false;
    }
    return true;
}

void SlickerJob::threadMain(Arguments a_arguments) {
    const RunningJob running(std::move(a_arguments.running));
    const std::shared_ptr<Sample> output = a_arguments.output.lock();
    if (!output) return;
    try {
        a_arguments.job->run(output, *a_arguments.readyCount, a_arguments.frames, a_arguments.length);
    } catch (const std::bad_alloc&) {
        // The working arrays did not fit: the frames not published stay silent.
    }
}

void SlickerJob::run(const std::shared_ptr<Sample>& a_output, std::atomic<std::uint64_t>& a_readyCount,
                     float* a_frames, std::uint64_t a_length) const {
    const std::uint64_t inputFrames = input.size();
    if (inputFrames == 0 || a_length == 0) return;
    std::vector<double> window(fftSize);
    for (int j = 0; j < fftSize; ++j) window[j] = 0.5 - 0.5 * std::cos(twoPi * j / fftSize);
    std::vector<std::complex<double>> buffer(fftSize);
    std::vector<double> previousPhase(bins);
    std::vector<double> synthesisPhase(bins);
    std::vector<double> accumulator(a_length, 0.0);
    std::vector<double> windowSum(a_length, 0.0);
    Publisher publisher(a_frames, a_length, a_readyCount, accumulator, windowSum);

    const double analysis = static_cast<double>(analysisHop);
    const double synthesis = analysis * ratio;
    const auto length = static_cast<std::int64_t>(a_length);
    const auto wrapped = static_cast<std::int64_t>(inputFrames);
    for (std::uint64_t i = 0; static_cast<double>(a_length) + 1024.0 > static_cast<double>(i) * synthesis;) {
        if (i % 16 == 0 && a_output.use_count() < 2) return;

        const std::int64_t first = static_cast<std::int64_t>(analysisHop * i % inputFrames) - 1024;
        for (int j = 0; j < fftSize; ++j) {
            std::int64_t at = (first + j) % wrapped;
            if (at < 0) at += wrapped;
            buffer[j] = {input[static_cast<std::size_t>(at)] * window[j], 0.0};
        }
        fft2048(buffer.data(), false);

        for (int k = 0; k < bins; ++k) {
            const double phase = std::atan2(buffer[k].imag(), buffer[k].real());
            const double magnitude = std::hypot(buffer[k].real(), buffer[k].imag());
            const double omega = twoPi * k / fftSize;
            if (i == 0) {
                synthesisPhase[k] = phase;
            } else {
                const double deviation = std::remainder(phase - previousPhase[k] - analysis * omega, twoPi);
                synthesisPhase[k] += (deviation / analysis + omega) * synthesis;
            }
            previousPhase[k] = phase;
            buffer[k] = std::polar(magnitude, synthesisPhase[k]);
            if (k >= 1 && k <= fftSize / 2 - 1) buffer[fftSize - k] = std::conj(buffer[k]);
        }
        fft2048(buffer.data(), true);

        const double hop = static_cast<double>(i) * synthesis;
        for (int j = 0; j < fftSize; ++j) {
            const double p = static_cast<double>(j) + hop - 1024.0;
            const double floorP = std::floor(p);
            const auto m = static_cast<std::int64_t>(floorP);
            const double f = p - floorP;
            const double value = window[j] * buffer[j].real();
            const double weight = window[j] * window[j];
            if (m >= 0 && m < length) {
                accumulator[m] += value * (1.0 - f);
                windowSum[m] += weight * (1.0 - f);
            }
            if (m + 1 >= 0 && m + 1 < length) {
                accumulator[m + 1] += value * f;
                windowSum[m + 1] += weight * f;
            }
        }

        ++i;
        const double settled = static_cast<double>(i) * synthesis - 1024.0;
        if (settled > 0.0) publisher.publishFrames(static_cast<std::uint64_t>(std::floor(settled)));
    }
    publisher.publishFrames(a_length);
}
