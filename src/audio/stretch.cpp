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

// The overlap-add sums and window sums of the frames not yet published. A frame's window reaches at
// most 2050 frames past what is published, so a ring of 4096 holds every live position; a slot is
// cleared as its frame is published, ready for the position 4096 further on.
class OverlapAdd {
public:
    OverlapAdd(float* a_frames, std::uint64_t a_length, std::atomic<std::uint64_t>& a_readyCount)
        : m_frames(a_frames), m_length(a_length), m_readyCount(a_readyCount), m_ring(ringSize) {}

    void add(std::int64_t a_position, double a_value, double a_weight) {
        Slot& slot = m_ring[static_cast<std::uint64_t>(a_position) & ringMask];
        slot.sum += a_value;
        slot.weight += a_weight;
    }

    // Normalises and hands over the frames up to `end`, then the count that covers them.
    void publishFrames(std::uint64_t a_end) {
        const std::uint64_t end = std::min(a_end, m_length);
        for (std::uint64_t k = m_published; k < end; ++k) {
            Slot& slot = m_ring[k & ringMask];
            m_frames[k] = slot.weight > 1e-8 ? static_cast<float>(slot.sum / slot.weight) : 0.0f;
            slot = Slot{};
        }
        if (end <= m_published) return;
        m_published = end;
        m_readyCount.store(end, std::memory_order_release);
    }

private:
    static constexpr std::uint64_t ringSize = 4096;
    static constexpr std::uint64_t ringMask = ringSize - 1;
    struct Slot {
        double sum = 0.0;
        double weight = 0.0;
    };

    float* m_frames;
    std::uint64_t m_length;
    std::atomic<std::uint64_t>& m_readyCount;
    std::vector<Slot> m_ring;
    std::uint64_t m_published = 0;
};

}  // namespace

namespace {

// Each stage's twiddles, advanced by the (cos, sin) of its angle as the transform defines them. The
// sequence is the same on every call, so it is made once; each stage's row starts at half - 1.
struct Twiddles {
    double re[2][fftSize];
    double im[2][fftSize];
    // The pairs the bit-reversal permutation swaps, and where it takes each position.
    std::uint16_t swaps[fftSize][2];
    int swapCount = 0;
    std::uint16_t reversed[fftSize];

    Twiddles() {
        for (int i = 0; i < fftSize; ++i) reversed[i] = static_cast<std::uint16_t>(i);
        for (int i = 1, j = 0; i < fftSize; ++i) {
            int bit = fftSize >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) {
                swaps[swapCount][0] = static_cast<std::uint16_t>(i);
                swaps[swapCount][1] = static_cast<std::uint16_t>(j);
                ++swapCount;
                reversed[i] = static_cast<std::uint16_t>(j);
                reversed[j] = static_cast<std::uint16_t>(i);
            }
        }
        for (int direction = 0; direction < 2; ++direction) {
            for (int size = 2; size <= fftSize; size <<= 1) {
                const int half = size / 2;
                const double angle = (direction == 1 ? twoPi : -twoPi) / size;
                const double stepRe = std::cos(angle);
                const double stepIm = std::sin(angle);
                double wRe = 1.0;
                double wIm = 0.0;
                for (int k = 0; k < half; ++k) {
                    re[direction][half - 1 + k] = wRe;
                    im[direction][half - 1 + k] = wIm;
                    const double nextRe = wRe * stepRe - wIm * stepIm;
                    const double nextIm = wRe * stepIm + wIm * stepRe;
                    wRe = nextRe;
                    wIm = nextIm;
                }
            }
        }
    }
};

const Twiddles& twiddles() {
    static const Twiddles table;
    return table;
}

}  // namespace

namespace {

// Four lanes of doubles; each operation on them is that of its lanes one by one.
typedef double Quad __attribute__((vector_size(32)));

// Loads and stores as macros: a function would pass the lanes in registers the default target lacks.
#define QB_LOAD_QUAD(name, from) \
    Quad name;                   \
    __builtin_memcpy(&name, from, sizeof name)
#define QB_STORE_QUAD(to, value)                      \
    do {                                              \
        const Quad stored = value;                    \
        __builtin_memcpy(to, &stored, sizeof stored); \
    } while (false)

// One butterfly: the high input turned by the twiddle, then the sum and the difference.
inline void butterfly(double* a_lowRe, double* a_lowIm, double* a_highRe, double* a_highIm, double a_wRe,
                      double a_wIm) {
    const double hRe = *a_highRe;
    const double hIm = *a_highIm;
    const double tRe = a_wRe * hRe - a_wIm * hIm;
    const double tIm = a_wRe * hIm + a_wIm * hRe;
    const double lRe = *a_lowRe;
    const double lIm = *a_lowIm;
    *a_highRe = lRe - tRe;
    *a_highIm = lIm - tIm;
    *a_lowRe = lRe + tRe;
    *a_lowIm = lIm + tIm;
}

// The butterfly stages of the transform on split real and imaginary parts, over input already in
// bit-reversed order; the arithmetic is element for element that of the complex transform. The first
// two stages go together, four points at a time, since their blocks are too short for lanes; the
// later stages run four butterflies at a time. Wider vectors where the processor has them: the same
// operations in the same order, so the same results. When only the real part is wanted, the last
// stage leaves the imaginary part as it was.
__attribute__((target_clones("avx2", "default"))) void fftStages(double* a_re, double* a_im, bool a_inverse,
                                                                 bool a_realOnly) {
    const Twiddles& table = twiddles();
    const int direction = a_inverse ? 1 : 0;
    const double* w = table.re[direction];
    const double* v = table.im[direction];
    for (int start = 0; start < fftSize; start += 4) {
        double* re = a_re + start;
        double* im = a_im + start;
        butterfly(re, im, re + 1, im + 1, w[0], v[0]);
        butterfly(re + 2, im + 2, re + 3, im + 3, w[0], v[0]);
        butterfly(re, im, re + 2, im + 2, w[1], v[1]);
        butterfly(re + 1, im + 1, re + 3, im + 3, w[2], v[2]);
    }
    for (int size = 8; size <= fftSize; size <<= 1) {
        const int half = size / 2;
        const double* wRe = table.re[direction] + half - 1;
        const double* wIm = table.im[direction] + half - 1;
        const bool realOnly = a_realOnly && size == fftSize;
        for (int start = 0; start < fftSize; start += size) {
            double* lowRe = a_re + start;
            double* lowIm = a_im + start;
            double* highRe = a_re + start + half;
            double* highIm = a_im + start + half;
            for (int k = 0; k < half; k += 4) {
                QB_LOAD_QUAD(twRe, wRe + k);
                QB_LOAD_QUAD(twIm, wIm + k);
                QB_LOAD_QUAD(hRe, highRe + k);
                QB_LOAD_QUAD(hIm, highIm + k);
                const Quad tRe = twRe * hRe - twIm * hIm;
                QB_LOAD_QUAD(lRe, lowRe + k);
                QB_STORE_QUAD(highRe + k, lRe - tRe);
                QB_STORE_QUAD(lowRe + k, lRe + tRe);
                if (realOnly) continue;
                const Quad tIm = twRe * hIm + twIm * hRe;
                QB_LOAD_QUAD(lIm, lowIm + k);
                QB_STORE_QUAD(highIm + k, lIm - tIm);
                QB_STORE_QUAD(lowIm + k, lIm + tIm);
            }
        }
    }
}

#undef QB_LOAD_QUAD
#undef QB_STORE_QUAD

}  // namespace

void fft2048(std::complex<double>* a_buffer, bool a_inverse) {
    std::vector<double> re(fftSize);
    std::vector<double> im(fftSize);
    for (int i = 0; i < fftSize; ++i) {
        re[i] = a_buffer[i].real();
        im[i] = a_buffer[i].imag();
    }
    const Twiddles& table = twiddles();
    for (int s = 0; s < table.swapCount; ++s) {
        std::swap(re[table.swaps[s][0]], re[table.swaps[s][1]]);
        std::swap(im[table.swaps[s][0]], im[table.swaps[s][1]]);
    }
    fftStages(re.data(), im.data(), a_inverse, false);
    const double scale = a_inverse ? 1.0 / fftSize : 1.0;
    for (int i = 0; i < fftSize; ++i) {
        if (a_inverse) {
            re[i] *= scale;
            im[i] *= scale;
        }
        a_buffer[i] = {re[i], im[i]};
    }
}

// The quotient's nearest integer can be one off only when x lies next to an odd multiple of π, and there
// x − n × 2π has few enough bits to be exact, so the check against π and the tie rule are exact too.
// The fused multiply-add is exact wherever it runs; the clone lets it be one instruction.
__attribute__((target_clones("fma", "default"))) double remainderTwoPi(double a_x) {
    if (!(std::abs(a_x) < 1e15)) return std::remainder(a_x, twoPi);
    constexpr double halfTurn = twoPi / 2.0;
    double n = std::nearbyint(a_x / twoPi);
    double r = std::fma(-n, twoPi, a_x);
    // A zero remainder takes the sign of x.
    if (r == 0.0) return std::copysign(0.0, a_x);
    if (std::abs(r) < halfTurn) return r;
    const bool odd = (static_cast<std::int64_t>(n) & 1) != 0;
    if (r > halfTurn || (r == halfTurn && odd)) {
        n += 1.0;
        r = std::fma(-n, twoPi, a_x);
    } else if (r < -halfTurn || (r == -halfTurn && odd)) {
        n -= 1.0;
        r = std::fma(-n, twoPi, a_x);
    }
    return r;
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
    // The analysis spectrum, and the synthesised one written straight into bit-reversed order.
    std::vector<double> re(fftSize);
    std::vector<double> im(fftSize);
    std::vector<double> outRe(fftSize);
    std::vector<double> outIm(fftSize);
    const std::uint16_t* reversed = twiddles().reversed;
    std::vector<double> previousPhase(bins);
    std::vector<double> synthesisPhase(bins);
    std::vector<double> binFrequency(bins);
    for (int k = 0; k < bins; ++k) binFrequency[k] = twoPi * k / fftSize;
    OverlapAdd overlap(a_frames, a_length, a_readyCount);

    const double analysis = static_cast<double>(analysisHop);
    const double synthesis = analysis * ratio;
    const auto length = static_cast<std::int64_t>(a_length);
    const auto wrapped = static_cast<std::int64_t>(inputFrames);
    for (std::uint64_t i = 0; static_cast<double>(a_length) + 1024.0 > static_cast<double>(i) * synthesis;) {
        if (i % 16 == 0 && a_output.use_count() < 2) return;

        std::int64_t at = (static_cast<std::int64_t>(analysisHop * i % inputFrames) - 1024) % wrapped;
        if (at < 0) at += wrapped;
        for (int j = 0; j < fftSize; ++j) {
            re[reversed[j]] = input[static_cast<std::size_t>(at)] * window[j];
            if (++at == wrapped) at = 0;
        }
        std::fill(im.begin(), im.end(), 0.0);
        fftStages(re.data(), im.data(), false, false);

        for (int k = 0; k < bins; ++k) {
            const double phase = std::atan2(im[k], re[k]);
            const double magnitude = std::hypot(re[k], im[k]);
            const double omega = binFrequency[k];
            if (i == 0) {
                synthesisPhase[k] = phase;
            } else {
                const double deviation = remainderTwoPi(phase - previousPhase[k] - analysis * omega);
                synthesisPhase[k] += (deviation / analysis + omega) * synthesis;
            }
            previousPhase[k] = phase;
            const std::complex<double> synthesised = std::polar(magnitude, synthesisPhase[k]);
            outRe[reversed[k]] = synthesised.real();
            outIm[reversed[k]] = synthesised.imag();
            if (k >= 1 && k <= fftSize / 2 - 1) {
                outRe[reversed[fftSize - k]] = synthesised.real();
                outIm[reversed[fftSize - k]] = -synthesised.imag();
            }
        }
        // Only the real part of the inverse is used: it is real, the spectrum being symmetric.
        fftStages(outRe.data(), outIm.data(), true, true);
        const double scale = 1.0 / fftSize;

        const double hop = static_cast<double>(i) * synthesis;
        for (int j = 0; j < fftSize; ++j) {
            const double p = static_cast<double>(j) + hop - 1024.0;
            // floor(p), without a library call on processors that lack a rounding instruction.
            auto m = static_cast<std::int64_t>(p);
            if (static_cast<double>(m) > p) --m;
            const double f = p - static_cast<double>(m);
            const double value = window[j] * (outRe[j] * scale);
            const double weight = window[j] * window[j];
            if (m >= 0 && m < length) overlap.add(m, value * (1.0 - f), weight * (1.0 - f));
            if (m + 1 >= 0 && m + 1 < length) overlap.add(m + 1, value * f, weight * f);
        }

        ++i;
        const double settled = static_cast<double>(i) * synthesis - 1024.0;
        if (settled > 0.0) overlap.publishFrames(static_cast<std::uint64_t>(std::floor(settled)));
    }
    overlap.publishFrames(a_length);
}
