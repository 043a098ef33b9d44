#include "tools/assets/audio_data.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
    constexpr double pi = std::numbers::pi;
    const double ratio = double(rate) / double(audio.sampleRate);
    const std::size_t outLength = resampledLength(audio.frameCount(), audio.sampleRate, rate);
    const double fc = std::min(ratio, 1.0) * 0.98;
    const double halfWidth = 32.0 / fc;
    const double piFc = pi * fc;

    AudioData out;
    out.sampleRate = rate;
    out.channels.resize(audio.channels.size());
    for (std::size_t c = 0; c < audio.channels.size(); ++c) {
        const std::vector<float>& in = audio.channels[c];
        std::vector<float>& result = out.channels[c];
        result.resize(outLength);
        if (in.empty()) continue;
        const std::int64_t last = std::int64_t(in.size() - 1);
        for (std::size_t i = 0; i < outLength; ++i) {
            const double t = double(i) / ratio;
            const std::int64_t first = std::int64_t(std::max(0.0, std::ceil(t - halfWidth)));
            const std::int64_t end = std::min(last, std::int64_t(std::floor(t + halfWidth)));
            double sum = 0.0;
            for (std::int64_t k = first; k <= end; ++k) {
                const double x = t - double(k);
                const double a = piFc * x;
                const double s = x == 0.0 ? 1.0 : std::sin(a) / a;
                // 2pi * x / W is exactly twice pi * x / W: doubling commutes with rounding.
                const double u = pi * x / halfWidth;
                const double w = 0.42 + 0.5 * std::cos(u) + 0.08 * std::cos(2.0 * u);
                sum += w * (double(in[std::size_t(k)]) * s);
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
