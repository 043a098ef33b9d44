#include "tools/assets/audio_data.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

// The kernel of one tap, the product of its window and its sinc.
struct TapWeights {
    double w;
    double s;
};

// The windowed sinc at offset x, evaluated directly.
struct Kernel {
    double piFc;
    double halfWidth;

    double sinc(double x) const {
        const double a = piFc * x;
        return x == 0.0 ? 1.0 : std::sin(a) / a;
    }
    double angle(double x) const { return pi * x / halfWidth; }
    // 2pi * x / W is exactly twice pi * x / W: doubling commutes with rounding.
    static double window(double cosU, double cos2U) { return 0.42 + 0.5 * cosU + 0.08 * cos2U; }
    TapWeights at(double x) const {
        const double u = angle(x);
        return {window(std::cos(u), std::cos(2.0 * u)), sinc(x)};
    }
};

// Past this many taps an output sample is computed straight from the formula, tap by tap.
constexpr std::size_t maxSharedTaps = 4096;

// The taps of one output sample, kept for the next one.
struct OutputTaps {
    double t = 0.0;
    std::int64_t first = 0;
    std::vector<TapWeights> weights;
};

// The taps of output time t over the input samples first..end. The kernel depends on its offset
// only up to sign (the sine is odd, the cosines even), so a value whose offset is exactly equal or
// opposite to one already computed, bit for bit, is the same value:
// - where t is a whole number the taps pair up as x and -x, and the cosine of 2u at offset n is the
//   cosine of u at offset 2n;
// - where t and the previous output time add up to a whole number S, the tap at k mirrors the
//   previous output's tap at S - k (an upsampling by 3/2 alternates such pairs).
void fillTaps(const Kernel& kernel, double t, std::int64_t first, std::int64_t end,
              const OutputTaps& previous, OutputTaps& current, std::vector<double>& cosines) {
    current.t = t;
    current.first = first;
    std::vector<TapWeights>& taps = current.weights;
    taps.resize(std::size_t(end - first + 1));
    if (t != std::floor(t)) {
        const double sum = t + previous.t;
        const bool mirrored = sum == std::floor(sum) && !previous.weights.empty();
        const std::int64_t s = mirrored ? std::int64_t(sum) : 0;
        const std::int64_t previousEnd = previous.first + std::int64_t(previous.weights.size()) - 1;
        for (std::int64_t k = first; k <= end; ++k) {
            const double x = t - double(k);
            const std::int64_t mirror = s - k;
            if (mirrored && mirror >= previous.first && mirror <= previousEnd &&
                previous.t - double(mirror) == -x) {
                taps[std::size_t(k - first)] = previous.weights[std::size_t(mirror - previous.first)];
            } else {
                taps[std::size_t(k - first)] = kernel.at(x);
            }
        }
        return;
    }
    const std::int64_t centre = std::int64_t(t);
    const std::int64_t reach = std::max(centre - first, end - centre);
    cosines.resize(std::size_t(reach + 1));
    for (std::int64_t n = 0; n <= reach; ++n) cosines[std::size_t(n)] = std::cos(kernel.angle(double(n)));
    for (std::int64_t n = 0; n <= reach; ++n) {
        const double cos2U =
            2 * n <= reach ? cosines[std::size_t(2 * n)] : std::cos(2.0 * kernel.angle(double(n)));
        const TapWeights tap{Kernel::window(cosines[std::size_t(n)], cos2U), kernel.sinc(double(n))};
        if (centre - n >= first) taps[std::size_t(centre - n - first)] = tap;
        if (n > 0 && centre + n <= end) taps[std::size_t(centre + n - first)] = tap;
    }
}

}  // namespace

std::size_t resampledLength(std::size_t frames, std::int32_t fromRate, std::int32_t toRate) {
    double ratio = double(toRate) / double(fromRate);
    return std::size_t(std::round(double(frames) * ratio));
}

AudioData resampleSinc(const AudioData& audio, std::int32_t rate) {
    // A rate below 1 has no meaning for the kernel; such audio is passed on like an unchanged rate.
    if (rate == audio.sampleRate || audio.channels.empty() || audio.channels.front().empty() || rate < 1 ||
        audio.sampleRate < 1) {
        AudioData copy = audio;
        copy.sampleRate = rate;
        return copy;
    }
    const double ratio = double(rate) / double(audio.sampleRate);
    const std::size_t outLength = resampledLength(audio.frameCount(), audio.sampleRate, rate);
    const double fc = std::min(ratio, 1.0) * 0.98;
    const Kernel kernel{pi * fc, 32.0 / fc};
    const double halfWidth = kernel.halfWidth;

    AudioData out;
    out.sampleRate = rate;
    out.channels.resize(audio.channels.size());
    for (std::vector<float>& channel : out.channels) channel.resize(outLength);
    // Channels of one length share the taps of every output sample.
    const std::size_t length = audio.channels.front().size();
    const bool shared = std::all_of(audio.channels.begin(), audio.channels.end(),
                                    [&](const std::vector<float>& in) { return in.size() == length; }) &&
                        2.0 * halfWidth + 1.0 <= double(maxSharedTaps);
    OutputTaps previous, current;
    std::vector<double> cosines;
    if (shared) {
        const std::int64_t last = std::int64_t(length - 1);
        for (std::size_t i = 0; i < outLength; ++i) {
            const double t = double(i) / ratio;
            const std::int64_t first = std::int64_t(std::max(0.0, std::ceil(t - halfWidth)));
            const std::int64_t end = std::min(last, std::int64_t(std::floor(t + halfWidth)));
            if (first > end) continue;
            fillTaps(kernel, t, first, end, previous, current, cosines);
            const std::vector<TapWeights>& taps = current.weights;
            for (std::size_t c = 0; c < audio.channels.size(); ++c) {
                const float* in = audio.channels[c].data() + first;
                double sum = 0.0;
                for (std::size_t j = 0; j < taps.size(); ++j) sum += taps[j].w * (double(in[j]) * taps[j].s);
                out.channels[c][i] = float(sum * fc);
            }
            std::swap(previous, current);
        }
        return out;
    }
    for (std::size_t c = 0; c < audio.channels.size(); ++c) {
        const std::vector<float>& in = audio.channels[c];
        std::vector<float>& result = out.channels[c];
        if (in.empty()) continue;
        const std::int64_t last = std::int64_t(in.size() - 1);
        for (std::size_t i = 0; i < outLength; ++i) {
            const double t = double(i) / ratio;
            const std::int64_t first = std::int64_t(std::max(0.0, std::ceil(t - halfWidth)));
            const std::int64_t end = std::min(last, std::int64_t(std::floor(t + halfWidth)));
            double sum = 0.0;
            for (std::int64_t k = first; k <= end; ++k) {
                const TapWeights tap = kernel.at(t - double(k));
                sum += tap.w * (double(in[std::size_t(k)]) * tap.s);
            }
            result[i] = float(sum * fc);
        }
    }
    return out;
}
AudioData downmixToMono(const AudioData& audio) {
    AudioData out;
    out.sampleRate = audio.sampleRate;
    out.channels.resize(1);
    std::vector<float>& mono = out.channels.front();
    mono.assign(audio.frameCount(), 0.0f);
    const float count = float(audio.channelCount());
    for (const std::vector<float>& channel : audio.channels) {
        const std::size_t length = std::min(channel.size(), mono.size());
        for (std::size_t i = 0; i < length; ++i) mono[i] = channel[i] / count + mono[i];
    }
    return out;
}

std::int16_t sampleToPcm16(float sample) {
    if (std::isnan(sample)) return 0;
    double clamped = std::clamp(double(sample), -1.0, 1.0);
    return std::int16_t(std::round(clamped * 32767.0));
}
