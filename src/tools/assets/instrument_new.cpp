// qb_assets instrument new: every check and every conversion is done in memory before the overlay is
// touched, and the new files are staged beside their targets before any old one goes, so a failure
// leaves the previous instrument whole.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/fs.h"
#include "tools/assets/instrument_command.h"
#include "tools/assets/instrument_icons.h"
#include "tools/assets/instrument_script.h"
#include "tools/assets/mixer_settings.h"
#include "tools/assets/mod_menu.h"
#include "tools/assets/wav_codec.h"

namespace {

// A sample is held as floats while it is resampled: past this it is refused before any allocation.
constexpr std::uint64_t sampleCapBytes = std::uint64_t(1) << 30;

// Holds the option texts as typed, with no checks made yet. An unset optional means the option was
// absent, which lets runInstrumentNew use a default for a missing value and still test one that
// was given.
struct NewOptions {
    std::optional<std::string> kind, root, label, section, musician, icon, mixerFrom, volume, gate, rate;
    std::vector<std::string> samples;
    bool fixedPitch = false, pitched = false, force = false;
};

// Each call takes its option out of `args`, so afterwards only the positional arguments and
// unknown options are left. It has to run before runInstrumentNew counts what remains.
NewOptions takeNewOptions(ToolArgs& args) {
    NewOptions given;
    given.kind = takeOption(args, "--kind");
    given.samples = takeOptionValues(args, "--samples");
    given.root = takeOption(args, "--root");
    given.label = takeOption(args, "--label");
    given.section = takeOption(args, "--section");
    given.musician = takeOption(args, "--musician");
    given.icon = takeOption(args, "--icon");
    given.mixerFrom = takeOption(args, "--mixer-from");
    given.volume = takeOption(args, "--volume");
    given.gate = takeOption(args, "--gate");
    given.rate = takeOption(args, "--rate");
    given.fixedPitch = takeFlag(args, "--fixed-pitch");
    given.pitched = takeFlag(args, "--pitched");
    given.force = takeFlag(args, "--force");
    return given;
}

std::string leafName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The result keeps its dot, so "Kick.WAV" gives ".wav", and a name without an extension gives an
// empty text.
std::string lowerExtension(const std::string& name) {
    return toLowerAscii(std::filesystem::path(name).extension().string());
}

// Passing PathKind::missing asks the opposite question: that nothing is there under this path.
bool isEntry(const std::string& path, platform::PathKind kind) {
    bool isLink = false;
    return platform::linkStatus(path, &isLink).kind == kind;
}

// Step 11: folders give their own .wav files, sorted; files are taken as they are.
bool collectSampleFiles(const std::vector<std::string>& sources, std::vector<std::string>& files,
                        std::string& error) {
    for (const std::string& source : sources) {
        const platform::PathKind kind = platform::pathStatus(source).kind;
        if (kind == platform::PathKind::directory) {
            std::vector<std::string> names;
            // A folder that cannot be listed is an error of its own; otherwise it would look like
            // a folder without samples.
            if (!platform::listDirectory(source, names)) {
                error = "cannot list the folder " + source;
                return false;
            }
            std::vector<std::string> found;
            for (const std::string& name : names) {
                // Dot files are passed over even when they end in .wav, because a hidden side file
                // would otherwise have to carry a valid note name.
                if (name.starts_with('.') || lowerExtension(name) != ".wav") continue;
                const std::string path = platform::joinPath(source, name);
                // A subfolder named like a sample, such as "old.wav", is dropped here, and
                // subfolders are not searched.
                if (platform::isRegularFile(path)) found.push_back(path);
            }
            // Sorting makes the result independent of the order in which the folder is listed, so
            // the same input meets the same first error on each run. Only the files of one folder
            // are sorted; the sources keep their own order.
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (kind == platform::PathKind::regular) {
            // A file named directly is not tested for its extension here; mapSampleKeys still
            // judges its name unless --root is given.
            files.push_back(source);
        } else {
            error = "no such sample file or folder: " + source;
            return false;
        }
    }
    // Reached when the sources exist but the folders among them hold no usable .wav file.
    if (files.empty()) {
        error = "no .wav samples found";
        return false;
    }
    return true;
}

// Step 12: the files by sample key.
bool mapSampleKeys(const std::vector<std::string>& files, const std::optional<std::string>& root,
                   std::map<std::string, std::string>& keys, std::string& error) {
    // With --root the file's own name does not matter: the note comes from the option and the
    // sample becomes layer 1, so a note of C4 gives the key "C4V1". More than one file would need
    // the same key, hence the limit.
    if (root) {
        if (files.size() != 1) {
            error = "--root takes exactly one sample file";
            return false;
        }
        std::optional<std::string> note = parseRootNote(*root);
        if (!note) {
            error = "--root must be a note such as C4 or Fs3: " + *root;
            return false;
        }
        keys[*note + "V1"] = files.front();
        return true;
    }
    for (const std::string& file : files) {
        // Only the stem is parsed, so "kit/C4V1.wav" is judged as "C4V1". The key used from here
        // on is the parser's result, not the file name.
        std::optional<std::string> key = parseNoteFileName(std::filesystem::path(file).stem().string());
        if (!key) {
            error = file +
                    ": name must be <Note>[s]<Octave>V<Vel>.wav (for example C4V1.wav, Fs2V1.wav); or pass "
                    "one file with --root NOTE";
            return false;
        }
        // emplace keeps the first entry and reports false when the key is taken, for example by a
        // C4V1.wav in each of two folders. Plain assignment would silently drop one of them.
        if (!keys.emplace(*key, file).second) {
            error = "two samples map to " + *key + ".wav";
            return false;
        }
    }
    return true;
}

// Layer numbers have no leading zeros, so the longer text is the larger number.
bool layerBelow(const std::string& a, const std::string& b) {
    // By length first, "9" is below "10"; a plain text comparison would say the reverse. Working
    // on text also means that a very long layer number cannot overflow.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Step 13: every root has every layer from 1 up to the highest of all.
bool checkVelocityLayers(const std::map<std::string, std::string>& keys, std::string& error) {
    // Groups the layers by root, then counts up from 1 for each root. With C4V1, C4V2 and E4V1 the
    // highest layer is 2, so E4 is refused for lacking V2.
    std::map<std::string, std::vector<std::string>> roots;
    std::string highest = "1";
    for (const auto& [key, file] : keys) {
        // The key is split at its last V: "Fs2V3" becomes root "Fs2" and layer "3".
        const std::size_t v = key.rfind('V');
        const std::string layer = key.substr(v + 1);
        roots[key.substr(0, v)].push_back(layer);
        if (layerBelow(highest, layer)) highest = layer;
    }
    for (const auto& [root, layers] : roots) {
        // A root holds at most as many layers as files, so the first gap comes soon.
        for (std::uint64_t layer = 1;; ++layer) {
            const std::string text = std::to_string(layer);
            // The loop ends once the counter has passed the highest layer, so a root that gets
            // here has no gap.
            if (layerBelow(highest, text)) break;
            if (std::find(layers.begin(), layers.end(), text) != layers.end()) continue;
            error = "root " + root + " lacks velocity layer V" + text + " (every root needs V1.." + "V" +
                    highest + ")";
            return false;
        }
    }
    return true;
}

// A finished .wav file held in memory until the samples, the icons and the script are all ready.
// `key` becomes its file name without the extension.
struct ConvertedSample {
    std::string key;
    Bytes wav;
};

// Step 15, one sample.
bool convertSample(const std::string& key, const std::string& path, const std::optional<std::int32_t>& rate,
                   ConvertedSample& out, std::string& error) {
    // Decodes, reduces the channels, picks a rate, checks the size, resamples and encodes, in that
    // order. `out` is filled only after the last check has passed, and the messages name the
    // source file.
    Bytes bytes;
    if (!readFileBytes(path, bytes)) {
        error = "cannot read " + path;
        return false;
    }
    WavInfo info;
    AudioData audio;
    if (!readWav(bytes.data(), bytes.size(), info, &audio, error)) {
        error = path + ": " + error;
        return false;
    }
    // Decoding can succeed on a file without frames, so this needs its own test.
    if (audio.frameCount() == 0) {
        error = path + ": no audio";
        return false;
    }
    // Mono and stereo keep their channels. Mixing down comes before the size check, so the limit
    // applies to the channels that will be kept.
    if (audio.channelCount() > 2) audio = downmixToMono(audio);
    // --rate wins; without it 44100 and 48000 stay as they are and any other rate becomes 48000.
    // So 22050 and 96000 Hz both end at 48000.
    const std::int32_t target = rate                                                     ? *rate
                                : audio.sampleRate == 44100 || audio.sampleRate == 48000 ? audio.sampleRate
                                                                                         : 48000;
    const std::uint64_t frames = target == audio.sampleRate
                                     ? audio.frameCount()
                                     : resampledLength(audio.frameCount(), audio.sampleRate, target);
    // A stereo frame takes 2 * 4 = 8 bytes, so 2^30 / 8 = 134217728 frames still pass, about 46
    // minutes at 48000 Hz. The length is worked out beforehand because resampling is what would
    // allocate the memory.
    if (frames * audio.channelCount() * sizeof(float) > sampleCapBytes) {
        error = path + ": " + std::to_string(frames) + " frames at " + std::to_string(target) +
                " Hz is more than 1 GiB of samples";
        return false;
    }
    audio = resampleSinc(audio, target);
    out.key = key;
    out.wav = writeWav(audio);
    // This line reports a conversion, not a written file: a later sample can still fail while the
    // overlay is untouched.
    std::printf("  %s <- %s (%zu ch, %d Hz, %.3f s)\n", (key + ".wav").c_str(), leafName(path).c_str(),
                audio.channelCount(), int(target), double(audio.frameCount()) / target);
    return true;
}

// New files written beside their targets; those not committed are removed again.
class StagedFiles {
public:
    StagedFiles() = default;
    // A copy would hold the same staged names, and its destructor would remove files that the
    // other object has yet to commit.
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles() {
        // Runs on the early returns of runInstrumentNew too, which is why its error paths need no
        // cleanup of their own.
        for (const Entry& entry : m_entries) {
            if (!entry.committed) std::remove(entry.staged.c_str());
        }
    }

    bool stage(const std::string& target, const Bytes& bytes, std::string& error) {
        // Staying in the target's folder lets commit finish with a rename instead of a copy. The
        // added ending also protects the file from removeOldSamples: "C4V1.wav.tmp" has the
        // extension ".tmp", not ".wav".
        const std::string staged = target + ".tmp";
        if (!writeFileBytes(staged, bytes, error)) return false;
        m_entries.push_back({target, staged, false});
        return true;
    }

    // Renames in the order of staging and stops at the first failure, so whatever must appear last
    // has to be staged last.
    bool commit(std::string& error) {
        for (Entry& entry : m_entries) {
            if (std::rename(entry.staged.c_str(), entry.target.c_str()) != 0) {
                error = "cannot write " + entry.target + ": " + platform::errorText(errno);
                return false;
            }
            // Set only after the rename: from then on the staged name is gone and the destructor
            // must leave this entry alone.
            entry.committed = true;
        }
        return true;
    }

private:
    struct Entry {
        std::string target;
        std::string staged;
        bool committed;
    };
    std::vector<Entry> m_entries;
};

bool removeIfThere(const std::string& path, std::string& error) {
    // A missing file counts as success, so a first creation and a replacement can run the same
    // steps.
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) return true;
    error = "cannot remove " + path + ": " + platform::errorText(errno);
    return false;
}

// The old samples of the instrument: every .wav file of its sound folder.
bool removeOldSamples(const std::string& soundFolder, std::string& error) {
    // Clearing the whole folder matters when the new set is smaller: an old C4V2.wav would
    // otherwise stay beside a new set that has only C4V1.wav. Without a folder there is nothing to
    // clear.
    if (!isEntry(soundFolder, platform::PathKind::directory)) return true;
    std::vector<std::string> names;
    platform::listDirectory(soundFolder, names);
    for (const std::string& name : names) {
        const std::string path = platform::joinPath(soundFolder, name);
        // The extension is compared in lower case, so "C4V1.WAV" goes as well. Other files stay,
        // including the staged ones ending in .tmp.
        if (lowerExtension(name) != ".wav" || !isEntry(path, platform::PathKind::regular)) continue;
        if (!removeIfThere(path, error)) return false;
    }
    return true;
}

// Sound folders are named in lower case, so an instrument whose NAME differs only in case would share
// (and replace) another's samples.
std::optional<std::string> caseTwinOf(const std::string& overlay, const std::string& name) {
    const std::string folder = platform::joinPath(overlay, "Trundel/EntityPacks/Mods");
    const std::string own = name + ".gm";
    std::vector<std::string> names;
    platform::listDirectory(folder, names);
    std::sort(names.begin(), names.end());
    for (const std::string& entry : names) {
        // For "Piano", an existing "piano.gm" is a twin, but "Piano.gm" is not: the same spelling
        // is the instrument itself and is left to the --force check.
        if (entry != own && toLowerAscii(entry) == toLowerAscii(own))
            return platform::joinPath(folder, entry);
    }
    return std::nullopt;
}

int needsOverlayName() {
    return printToolError("instrument new needs OVERLAY NAME\n" + std::string(instrumentUsage));
}

}  // namespace

// Goes from cheap checks to costly work: options, sample names, overlay lookups, decoding, then
// writing. The first problem found ends the run with its message.
int runInstrumentNew(ToolArgs& args) {
    GameFileOptions archiveOptions;
    std::string error;
    if (!scanArchiveOptions(args, archiveOptions, error)) return printToolError(error);
    NewOptions given = takeNewOptions(args);
    // OVERLAY and NAME must be the first two; the rest are samples. From "mods Piano a.wav b.wav"
    // the loop takes b.wav, then a.wav. The reversed order does no harm because the samples are
    // later kept by key.
    while (args.size() > 2) {
        given.samples.push_back(args.back());
        args.pop_back();
    }
    if (args.size() != 2 || !rejectUnknownOptions(args)) return needsOverlayName();
    const std::string overlay = args[0], name = args[1];
    // NAME becomes part of the type name and of several paths, so it is checked before any of them
    // is built. Letters and digits alone keep separators and dots out of those paths.
    if (!isValidInstrumentName(name))
        return printToolError("NAME must be letters and digits, starting with a letter: " + name);

    if (!given.kind) return printToolError("--kind is required\n" + std::string(instrumentUsage));
    const std::string kindWord = toLowerAscii(*given.kind);
    const InstrumentKind* kind = nullptr;
    for (const InstrumentKind& row : instrumentKinds) {
        if (row.key == kindWord) kind = &row;
    }
    if (!kind) return printToolError("unknown --kind " + *given.kind);
    if (given.samples.empty()) return printToolError("--samples is required");
    if (given.fixedPitch && given.pitched) return printToolError("--fixed-pitch and --pitched are exclusive");
    // A flag overrides the default of the kind: --pitched turns off a kind's fixed pitch, and
    // without either flag the kind decides.
    const bool fixedPitch = given.fixedPitch || (!given.pitched && kind->fixedPitch);
    const char* pitchWord = fixedPitch ? "fixed" : "scale";
    // Left unset, it lets convertSample choose for each sample, so one instrument may mix 44100
    // and 48000 Hz files.
    std::optional<std::int32_t> rate;
    if (given.rate) {
        const long asked = readDecimalInteger(*given.rate);
        if (asked != 44100 && asked != 48000) return printToolError("--rate must be 44100 or 48000");
        rate = std::int32_t(asked);
    }
    ModInstrumentHeader header{modTypeName(name), given.label.value_or(name),
                               given.section.value_or("Mod Sounds"), given.musician.value_or("")};
    // An absent musician is allowed and stays empty, but one given on the command line must pass
    // the same test as the label and the section.
    if (!isValidMenuText(header.label) || !isValidMenuText(header.section) ||
        (given.musician && !isValidMenuText(header.musician))) {
        return printToolError(
            "--label/--section/--musician must be non-empty without quotes, backslashes or control "
            "characters");
    }
    // The type goes into string literals of the script.
    if (given.mixerFrom && !isValidTypeName(*given.mixerFrom))
        return printToolError("--mixer-from must be a type name of letters, digits and underscores: " +
                              *given.mixerFrom);

    std::vector<std::string> files;
    std::map<std::string, std::string> keys;
    // The order matters: the keys are made from the collected files, and the layers are checked on
    // the keys. The `||` stops at the first failure, whose message is in `error`.
    if (!collectSampleFiles(given.samples, files, error) || !mapSampleKeys(files, given.root, keys, error) ||
        !checkVelocityLayers(keys, error)) {
        return printToolError(error);
    }

    // The same text goes into the script and into the folder path below, so the two must not be
    // built apart. For "MyBass" the samples go to mods_mybass while the script stays MyBass.gm.
    const std::string soundPath = "multisampled/mods_" + toLowerAscii(name);
    const std::string scriptPath = platform::joinPath(overlay, "Trundel/EntityPacks/Mods/" + name + ".gm");
    const std::string soundFolder = platform::joinPath(overlay, "Trundel/sounds/" + soundPath);
    const std::string iconName = "images/EntityMenu/Icons/" + header.type + ".png";
    // --force does not lift this refusal, since removing the old samples would then hit the other
    // instrument.
    if (std::optional<std::string> twin = caseTwinOf(overlay, name)) {
        return printToolError(*twin + " differs from " + name +
                              " only in case; both would use the sound folder " + soundFolder);
    }
    // Anything under the script's path counts, not just a regular file.
    if (!isEntry(scriptPath, platform::PathKind::missing) && !given.force)
        return printToolError(scriptPath + " exists; pass --force to replace it");

    std::vector<ConvertedSample> samples;
    // The map hands out its entries sorted by key, which fixes the order of conversion and
    // staging. All the encoded samples are in memory at once after this loop.
    for (const auto& [key, path] : keys) {
        samples.emplace_back();
        if (!convertSample(key, path, rate, samples.back(), error)) return printToolError(error);
    }

    GameFiles gameFiles(archivesOnly(archiveOptions));
    MixerSelection mixer;
    if (!selectMixerSettings(gameFiles, *kind, given.mixerFrom, given.volume, given.gate, mixer, error))
        return printToolError(error);
    std::vector<IconFile> icons;
    if (!prepareInstrumentIcons(gameFiles, *kind, given.icon, iconName, icons, error))
        return printToolError(error);
    const std::string script = writeInstrumentScript(header.type, *kind, soundPath, header, mixer.fromName,
                                                     mixer.channels, fixedPitch);

    // Declared before the first write so that each return below cleans up what is not committed.
    // The script is staged last and therefore renamed last, after the samples and icons it goes
    // with.
    StagedFiles staged;
    for (const ConvertedSample& sample : samples) {
        if (!staged.stage(platform::joinPath(soundFolder, sample.key + ".wav"), sample.wav, error))
            return printToolError(error);
    }
    for (const IconFile& icon : icons) {
        if (!staged.stage(platform::joinPath(overlay, icon.path), icon.bytes, error))
            return printToolError(error);
    }
    if (!staged.stage(scriptPath, Bytes(script.begin(), script.end()), error)) return printToolError(error);
    // Waits until all new files are on the disk, so running out of space while staging costs none
    // of the old samples. It must also come before commit, or it would delete the new ones.
    if (!removeOldSamples(soundFolder, error)) return printToolError(error);
    // The new set may hold fewer than two icons, so both old places are cleared; otherwise an icon
    // of the previous instrument could stay in use.
    for (const char* prefix : {"Zol_Trundel/", "Trundel/"}) {
        if (!removeIfThere(platform::joinPath(overlay, prefix + iconName), error))
            return printToolError(error);
    }
    if (!staged.commit(error)) return printToolError(error);

    std::printf("wrote %s (%s, %zu sample(s), %s pitch)\n", scriptPath.c_str(), header.type.c_str(),
                samples.size(), pitchWord);
    // Runs after commit because the menu learns about an instrument from the header in its script.
    // Its result becomes the exit status, and the instrument stays written either way.
    return writeModMenu(overlay, archiveOptions);
}
