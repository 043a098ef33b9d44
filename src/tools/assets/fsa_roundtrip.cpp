// fsa roundtrip: each container is read and written again by the tool's codec and compared byte for
// byte, and its BCI frames are compared with what the game's own loader makes of the same file.
#include <algorithm>
#include <cstdio>

#include "data/vfs.h"
#include "graphics/sprites/sprite_container.h"
#include "tools/assets/fsa_command.h"
#include "tools/assets/game_files.h"

namespace {

// The caller's line must end with its own newline, because the usage text is appended straight
// after it. The result of printToolError becomes the exit status.
int needs(std::string_view line) {
    std::string message(line);
    message += fsaUsage;
    return printToolError(message);
}

// Frames are paired by index up to the shorter of the two lists, which keeps both subscripts in
// range. Frames that are not BCI are skipped.
void compareWithHost(const std::string& name, const Bytes& bytes, const FsaContainer& container,
                     RoundtripStats& stats, bool verbose) {
    SpriteContainer host = loadSpriteContainer(bytes.data(), bytes.size());
    std::size_t shared = std::min(host.frames.size(), container.frames.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const FsaFrame& frame = container.frames[i];
        if (!frame.isBci) continue;
        const std::vector<std::uint8_t>& roles = host.frames[i].indexPixels;
        std::size_t area = std::size_t(frame.width) * frame.height;
        // The size tests come first so that std::equal cannot run past frame.pixels. A 4 by 2
        // frame needs exactly 8 host bytes and at least 8 tool bytes; extra tool bytes are
        // ignored.
        bool agrees = roles.size() == area && frame.pixels.size() >= area &&
                      std::equal(roles.begin(), roles.end(), frame.pixels.begin());
        if (agrees) continue;
        ++stats.hostDifferences;
        if (verbose) {
            std::printf("HOST-DECODER %s frame %zu (%s): host %zu bytes, tool %zu\n", name.c_str(), i,
                        frame.name.c_str(), roles.size(), area);
        }
    }
}

}  // namespace

// Each call adds one to `files` and to exactly one of unreadable, byteExact or differ, so those
// three sum to `files` when every file comes through here. `verbose` gates the host lines only;
// UNREADABLE and DIFFERS are printed regardless.
void checkRoundtripFile(const std::string& name, const Bytes& bytes, RoundtripStats& stats, bool verbose) {
    ++stats.files;
    FsaContainer container;
    std::string error;
    if (!readFsaContainer(bytes, container, error)) {
        ++stats.unreadable;
        std::printf("UNREADABLE %s: %s\n", name.c_str(), error.c_str());
        return;
    }
    stats.frames += container.frames.size();
    Bytes written = writeFsaContainer(container);
    if (written == bytes) {
        ++stats.byteExact;
    } else {
        ++stats.differ;
        // The search stops at the shorter length. When one output is a prefix of the other, that
        // length is reported: 90 bytes against an identical start of 100 gives byte 90.
        std::size_t shorter = std::min(written.size(), bytes.size());
        std::size_t at =
            std::mismatch(written.begin(), written.begin() + shorter, bytes.begin()).first - written.begin();
        std::printf("DIFFERS %s: first difference at byte %zu (%zu vs %zu bytes)\n", name.c_str(), at,
                    written.size(), bytes.size());
    }
    // This also runs after a byte difference, since the host decodes the original bytes and not
    // the rewritten ones.
    if (!container.bareBci) compareWithHost(name, bytes, container, stats, verbose);
}

int runFsaRoundtrip(ToolArgs& args) {
    GameFileOptions options;
    std::string error;
    // Options come out of `args` before the unknown-option check, and what remains is then read as
    // file names.
    if (!scanArchiveOptions(args, options, error)) return printToolError(error);
    bool all = takeFlag(args, "--all");
    bool quiet = takeFlag(args, "--quiet");
    bool known = rejectUnknownOptions(args);
    if (!known || (args.empty() && !all)) return needs("fsa roundtrip needs FILE... or --all\n");
    GameFiles files(std::move(options));
    RoundtripStats stats;
    Bytes bytes;
    for (const std::string& file : args) {
        // An unreadable file named by the user ends the run without a summary, while the --all
        // loop below counts one and carries on.
        if (!readInput(files, file, bytes)) return printToolError("cannot read " + file);
        checkRoundtripFile(file, bytes, stats, !quiet);
    }
    if (all) {
        // If a named file was already looked up in the game data, this returns that same mount.
        Vfs* vfs = mountGameData(files);
        if (!vfs) return printToolError(files.error);
        for (const std::string& path : vfs->listAll()) {
            // Only the extension test ignores case; the path keeps its listed spelling for the
            // read.
            if (!endsWith(toLowerAscii(path), ".fsa")) continue;
            if (!vfs->readInto(path, bytes)) {
                ++stats.unreadable;
                std::printf("UNREADABLE %s\n", path.c_str());
                continue;
            }
            checkRoundtripFile(path, bytes, stats, !quiet);
        }
    }
    std::printf(
        "%zu file(s), %zu frame(s): %zu byte-exact, %zu differ, %zu unreadable; %zu frame(s) differ from "
        "the host decoder\n",
        stats.files, stats.frames, stats.byteExact, stats.differ, stats.unreadable, stats.hostDifferences);
    // Host differences are reported in the summary but do not change the exit status.
    return stats.differ > 0 || stats.unreadable > 0 ? 1 : 0;
}
