/*
 * Implements the audio actions of the asset tool: reporting on, decoding, encoding and normalising
 * sound files. runAudioCommand hands the arguments to runToolCommand with the table of actions.
 * Each action first takes the options out of the arguments, then checks what is left, loads its
 * input through GameFiles and converts it in memory. The three converting actions write their
 * output only after the checks have passed, and print a summary once it is written.
 */
#include "tools/assets/audio_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>

#include "audio/core/sample.h"
#include "tools/assets/commands.h"
#include "tools/assets/tool_command.h"
#include "tools/assets/vag_codec.h"
#include "tools/assets/wav_codec.h"

namespace {

constexpr std::string_view audioUsage =
    "usage:\n"
    "  qb_assets audio info FILE...\n"
    "      WAV chunks/format or VAG header, plus what the PC host decodes.\n"
    "  qb_assets audio decode IN.vag OUT.wav\n"
    "      VAG/HE-VAG (mono or interleaved stereo) to 16-bit PCM WAV.\n"
    "  qb_assets audio encode IN.wav OUT.vag [--name NAME]\n"
    "      ZN-ADPCM in the retail VAG framing. Nothing in the game plays VAG; this is for tools.\n"
    "  qb_assets audio normalize IN.wav OUT.wav [--rate 44100|48000] [--mono] [--peak DBFS]\n"
    "      Any PCM/float WAV to the retail sample layout: 16-bit PCM at 44.1 or 48 kHz.\n"
    "      The rate is kept when it is already 44100 or 48000, otherwise 48000.\n"
    "      --peak scales the loudest sample to DBFS (for example -1).\n"
    "FILE/IN may be a disk path or an archive path.\n";

// A new action needs an entry here and its own lines in audioUsage.
constexpr ToolAction audioActions[] = {
    {"info", runAudioInfo},
    {"decode", runAudioDecode},
    {"encode", runAudioEncode},
    {"normalize", runAudioNormalize},
};

constexpr ToolCommand audioCommand{"audio", audioUsage, audioActions};

// A normalised file is held as floats before it is written: past this it is refused, before any
// allocation (a 1 Hz input resampled to 48 kHz grows 48000 times).
constexpr std::uint64_t normalizeCapBytes = std::uint64_t(1) << 30;
// A WAV states its sizes in 32 bits.
constexpr std::uint64_t wavDataLimit = std::numeric_limits<std::uint32_t>::max() - 36;

// The count is tested first: an unknown option is reported only among the right number of arguments.
bool argumentsFit(const ToolArgs& args, std::size_t count) {
    return args.size() == count && rejectUnknownOptions(args);
}

// The usage text is joined straight onto the line, so callers end theirs with a newline.
int needs(std::string_view line) {
    std::string message(line);
    message += audioUsage;
    return printToolError(message);
}

// Runs before the arguments are counted, so that archive options are not taken for paths. It
// prints its own error; callers just return 1.
bool takeArchiveOptions(ToolArgs& args, GameFileOptions& options) {
    std::string error;
    if (scanArchiveOptions(args, options, error)) return true;
    printToolError(error);
    return false;
}

// The largest absolute sample over all channels, 0 for silence or no samples. A NaN is passed
// over, so it cannot spoil the gain worked out from the peak.
float peakOf(const AudioData& audio) {
    float peak = 0.0f;
    for (const std::vector<float>& channel : audio.channels) {
        for (float v : channel) {
            if (std::fabs(v) > peak) peak = std::fabs(v);  // NaN never compares greater
        }
    }
    return peak;
}

// Prints the reason itself when reading or parsing fails, so callers return 1 without another
// message.
bool loadWav(GameFiles& files, const std::string& path, AudioData& audio) {
    Bytes bytes;
    std::string error;
    if (!loadAudioInput(files, path, bytes, error)) {
        printToolError(error);
        return false;
    }
    WavInfo info;
    if (!readWav(bytes.data(), bytes.size(), info, &audio, error)) {
        printToolError(path + ": " + error);
        return false;
    }
    return true;
}

// Returns 0 on success; callers take any other value as failure and pass it on as their own
// result.
int writeOutput(const std::string& path, const Bytes& bytes) {
    std::string error;
    if (!writeFileBytes(path, bytes, error)) return printToolError(error);
    return 0;
}

void printWavReport(const std::string& file, const WavInfo& info, const std::string& error) {
    // The lower limits of 1 keep the division below from dividing by zero when a damaged header
    // leaves the bit depth or channel count at 0. For 16-bit stereo a frame is 4 bytes, so 176400
    // data bytes are 44100 frames, or 1.000 s at 44100 Hz.
    const std::size_t frameBytes =
        std::size_t(std::max(1, info.bitsPerSample / 8)) * std::size_t(std::max<int>(1, info.channels));
    const std::size_t frames = info.dataSize / frameBytes;
    const double seconds = info.sampleRate == 0 ? 0.0 : double(frames) / info.sampleRate;
    std::printf("%s: WAV format %d, %d ch, %d Hz, %d-bit, %zu frames (%.3f s)%s%s\n", file.c_str(),
                int(info.formatTag), int(info.channels), int(info.sampleRate), int(info.bitsPerSample),
                frames, seconds, error.empty() ? "" : " - ", error.c_str());
    std::printf("  chunks:");
    for (const WavChunk& chunk : info.chunks) std::printf(" %s(%u)", chunk.id.c_str(), unsigned(chunk.size));
    std::printf("\n  data at byte %zu\n", info.dataOffset);
}

}  // namespace

int runAudioCommand(ToolArgs& args) {
    return runToolCommand(audioCommand, args);
}

// Adds the detail GameFiles recorded, if there is one, to the plain message that the path cannot
// be read.
bool loadAudioInput(GameFiles& files, const std::string& path, Bytes& out, std::string& error) {
    if (readInput(files, path, out)) return true;
    error = "cannot read " + path;
    if (!files.error.empty()) error += " (" + files.error + ")";
    return false;
}

// Runs the bytes through decodeSampleFile and describes the mono result, so the line shows what
// that decoder makes of the file and not what its header claims.
std::string reportHostDecode(const Bytes& bytes) {
    Sample sample = decodeSampleFile(bytes.data(), bytes.size());
    if (sample.frames.empty()) return "host decodes nothing (silent)";
    float peak = 0.0f;
    for (float v : sample.frames) {
        if (std::fabs(v) > peak) peak = std::fabs(v);
    }
    // A peak of 0.5 gives 20 * log10(0.5), about -6.0 dBFS. Silence has no finite level and is set
    // to minus infinity without taking the logarithm of 0.
    const float level = peak > 0.0f ? 20.0f * std::log10(peak) : -std::numeric_limits<float>::infinity();
    char line[160];
    std::snprintf(line, sizeof line, "host decodes %zu mono frames at %d Hz (%.3f s), peak %.1f dBFS",
                  sample.frames.size(), int(sample.rate), double(sample.frames.size()) / sample.rate,
                  double(level));
    return line;
}

// Takes several files and goes on after one that cannot be read or recognised; the status of 1 is
// kept for the end.
int runAudioInfo(ToolArgs& args) {
    GameFileOptions options;
    if (!takeArchiveOptions(args, options)) return 1;
    if (args.empty() || !rejectUnknownOptions(args)) return needs("audio info needs FILE\n");
    GameFiles files(options);
    int status = 0;
    for (const std::string& file : args) {
        Bytes bytes;
        std::string error;
        if (!loadAudioInput(files, file, bytes, error)) {
            writeOut(stderr, error + "\n");
            status = 1;
            continue;
        }
        WavInfo wav;
        std::string wavError;
        // The null audio pointer asks for the description only, without samples.
        const bool isWav = readWav(bytes.data(), bytes.size(), wav, nullptr, wavError);
        // A format tag filled in by a failed parse still marks the file as a WAV, so it is
        // reported with its error and not tried as a VAG.
        if (isWav || wav.formatTag != 0) {
            printWavReport(file, wav, isWav ? std::string() : wavError);
        } else {
            VagInfo vag;
            std::string vagError;
            if (!readVag(bytes.data(), bytes.size(), vag, nullptr, vagError)) {
                std::printf("%s: not WAV (%s) or VAG (%s)\n", file.c_str(), wavError.c_str(),
                            vagError.c_str());
                status = 1;
                continue;
            }
            const bool heVag = vag.version == 0x00020001 || vag.version == 0x00030000;
            std::printf(
                "%s: VAG %s, version 0x%08x%s, %d ch, %d Hz, data %u bytes, %zu frame(s)/channel, name "
                "\"%s\"\n",
                file.c_str(), vag.hasHeader ? "with header" : "headerless", unsigned(vag.version),
                heVag ? " (HE-VAG)" : "", vag.channels, int(vag.sampleRate), unsigned(vag.dataSize),
                vag.framesPerChannel, vag.name.c_str());
        }
        std::printf("  %s\n", reportHostDecode(bytes).c_str());
    }
    return status;
}

// Reads the VAG twice: first for its sizes alone, then with the samples, so that an input too long
// for a WAV is refused before it is decoded.
int runAudioDecode(ToolArgs& args) {
    GameFileOptions options;
    if (!takeArchiveOptions(args, options)) return 1;
    if (!argumentsFit(args, 2)) return needs("audio decode needs IN OUT\n");
    const std::string &input = args[0], &output = args[1];
    GameFiles files(options);
    Bytes bytes;
    std::string error;
    if (!loadAudioInput(files, input, bytes, error)) return printToolError(error);
    VagInfo info;
    if (!readVag(bytes.data(), bytes.size(), info, nullptr, error))
        return printToolError(input + ": " + error);
    // The size of the 16-bit output: frames times samples per frame times channels times 2 bytes.
    // Widening to 64 bits before multiplying keeps a large product from wrapping below the limit
    // of 4294967259.
    if (std::uint64_t(info.framesPerChannel) * vagFrameSamples * std::uint64_t(info.channels) * 2 >
        wavDataLimit) {
        return printToolError(input + ": too long for a WAV file");
    }
    AudioData audio;
    // The second read starts from an empty description, with nothing left over from the first.
    info = VagInfo{};
    if (!readVag(bytes.data(), bytes.size(), info, &audio, error))
        return printToolError(input + ": " + error);
    if (int status = writeOutput(output, writeWav(audio))) return status;
    std::printf("wrote %s: %zu ch, %d Hz, %zu frames\n", output.c_str(), audio.channelCount(),
                int(audio.sampleRate), audio.frameCount());
    return 0;
}

int runAudioEncode(ToolArgs& args) {
    GameFileOptions options;
    if (!takeArchiveOptions(args, options)) return 1;
    // The option and its value have to leave the arguments before the count, which expects just
    // the two paths.
    std::optional<std::string> name = takeOption(args, "--name");
    if (!argumentsFit(args, 2)) return needs("audio encode needs IN OUT\n");
    // These references point into args, so nothing may be taken out of it after this line.
    const std::string &input = args[0], &output = args[1];
    GameFiles files(options);
    AudioData audio;
    if (!loadWav(files, input, audio)) return 1;
    if (audio.channelCount() >= 3) return printToolError("VAG holds mono or stereo; normalize --mono first");
    // The encoded size of all channels must fit in 32 bits; this is checked before any encoding is
    // done.
    if (vagChannelBytes(audio.frameCount()) * audio.channelCount() >
        std::numeric_limits<std::uint32_t>::max()) {
        return printToolError(input + ": too long for a VAG file");
    }
    // Without --name the output's file name without its extension is used: "out/beep.vag" gives
    // "beep".
    if (!name) name = std::filesystem::path(output).stem().string();
    if (int status = writeOutput(output, writeVag(audio, *name))) return status;
    std::printf("wrote %s: %zu ch, %d Hz, %zu frames\n", output.c_str(), audio.channelCount(),
                int(audio.sampleRate), audio.frameCount());
    return 0;
}

// Settles the rate and channel count first and works out the size from them, then downmixes,
// resamples, scales if asked and writes. The size check has to stay ahead of the resampling, which
// is where the samples can multiply.
int runAudioNormalize(ToolArgs& args) {
    GameFileOptions options;
    if (!takeArchiveOptions(args, options)) return 1;
    std::optional<std::string> rateOption = takeOption(args, "--rate");
    std::optional<std::string> peakOption = takeOption(args, "--peak");
    const bool mono = takeFlag(args, "--mono");
    if (!argumentsFit(args, 2)) return needs("audio normalize needs IN OUT\n");
    const std::string &input = args[0], &output = args[1];
    GameFiles files(options);
    AudioData audio;
    if (!loadWav(files, input, audio)) return 1;

    // 44100 and 48000 are kept and any other rate, such as 22050, becomes 48000. An explicit
    // --rate replaces this choice.
    std::int32_t rate = audio.sampleRate == 44100 || audio.sampleRate == 48000 ? audio.sampleRate : 48000;
    if (rateOption) {
        const long asked = readDecimalInteger(*rateOption);
        if (asked != 44100 && asked != 48000) return printToolError("--rate must be 44100 or 48000");
        rate = std::int32_t(asked);
    }
    // Three or more channels are mixed to mono even without --mono, so the result has at most two.
    const bool downmix = mono || audio.channelCount() >= 3;
    const std::uint64_t outChannels = downmix ? 1 : audio.channelCount();
    // The frame count after resampling, worked out without doing it. A mono file of 10000 frames
    // at 1 Hz would grow to about 480 million frames, or 1.92 billion bytes as floats, and is
    // refused.
    const std::uint64_t outFrames = rate == audio.sampleRate
                                        ? audio.frameCount()
                                        : resampledLength(audio.frameCount(), audio.sampleRate, rate);
    if (outFrames * outChannels * sizeof(float) > normalizeCapBytes) {
        return printToolError(input + ": " + std::to_string(outFrames) + " frames at " +
                              std::to_string(rate) + " Hz is more than 1 GiB of samples");
    }
    // The note appears only when the downmix was not asked for.
    if (!mono && audio.channelCount() >= 3)
        std::printf("note: %zu channels downmixed to mono\n", audio.channelCount());
    // Mixing first leaves one channel to resample and matches the channel count used in the size
    // check.
    if (downmix) audio = downmixToMono(audio);
    audio = resampleSinc(audio, rate);

    // Measured after the resampling, because that can push samples above the input's peak.
    const float peak = peakOf(audio);
    if (peakOption) {
        // Decibels become a factor: -20 gives 0.1. With a peak of 0.5, a sample of 0.25 becomes
        // 0.25 * 0.1 / 0.5 = 0.05, and the loudest one lands on 0.1.
        const double gain = std::pow(10.0, readDecimalNumber(*peakOption) / 20.0);
        // A level above 0 dBFS gives a factor above 1 and is refused. One so low that the factor
        // underflows to 0 is refused too, with the same message.
        if (gain <= 0.0 || gain > 1.0) return printToolError("--peak must be at most 0 dBFS");
        // A silent file stays as it is; scaling it would divide by zero.
        if (peak > 0.0f) {
            for (std::vector<float>& channel : audio.channels) {
                for (float& v : channel) v = float(double(v) * gain / double(peak));
            }
        }
    } else if (peak > 1.0f) {
        // Without --peak the level is left alone: this only tells the user, and the file is still
        // written.
        std::printf("note: resampling overshoot (peak %.3f) clipped; pass --peak -1 to scale instead\n",
                    double(peak));
    }
    if (int status = writeOutput(output, writeWav(audio))) return status;
    std::printf("wrote %s: %zu ch, %d Hz, 16-bit, %zu frames\n", output.c_str(), audio.channelCount(),
                int(audio.sampleRate), audio.frameCount());
    return 0;
}
