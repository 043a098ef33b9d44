/*
 * Converts levels between their packed form and readable JSON, and checks them. runLevelCommand
 * passes the arguments to the shared dispatcher with the table of actions. An action first takes
 * its options out of the arguments, then counts what is left, and only then reads the input.
 * Unpack and validate read through GameFiles, so archive paths work there, while pack reads from
 * the disk alone. Output is written once the whole result is ready in memory, so a bad input
 * leaves no half-made file.
 */
#include "tools/assets/level_command.h"

#include <cstdio>

#include "tools/assets/commands.h"
#include "tools/assets/game_files.h"
#include "tools/assets/level_validator.h"
#include "tools/assets/tool_command.h"
#include "tools/assets/tool_json.h"
#include "tools/assets/zlib_codec.h"

namespace {

constexpr std::string_view levelUsage =
    "usage:\n"
    "  qb_assets level unpack IN OUT.json [--raw]\n"
    "      Inflates a .json.z level (or reads plain JSON) and pretty-prints it;\n"
    "      --raw writes the stored JSON text unchanged.\n"
    "  qb_assets level pack IN.json OUT.json.z [--compact] [--no-validate]\n"
    "      Validates and zlib-compresses a level as the game saves it.\n"
    "  qb_assets level validate IN [--assets DIR]...\n"
    "      Checks the structure, UIDs, links, colour schemes and entity scripts.\n"
    "IN may be a disk path or an archive path such as Trundel/levels/vic2.json.z.\n";

constexpr ToolAction levelActions[] = {
    {"unpack", runLevelUnpack},
    {"pack", runLevelPack},
    {"validate", runLevelValidate},
};

constexpr ToolCommand levelCommand{"level", levelUsage, levelActions};

// The count is tested first: an unknown option is reported only among the right number of arguments.
bool argumentsFit(const ToolArgs& args, std::size_t count) {
    return args.size() == count && rejectUnknownOptions(args);
}

// The usage text is appended directly, so `line` must bring its own newline.
int needs(std::string_view line) {
    std::string message(line);
    message += levelUsage;
    return printToolError(message);
}

Bytes toBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The parser's message does not name the file, so the path is put in front of it: the caller can
// print `error` as it is.
bool parseLevel(const std::string& path, const std::string& text, JsonValue& level, std::string& error) {
    if (parseJson(text, level, error)) return true;
    error = path + ": " + error;
    return false;
}

}  // namespace

int runLevelCommand(ToolArgs& args) {
    return runToolCommand(levelCommand, args);
}

bool inflateLevel(GameFiles& files, const std::string& path, std::string& text, std::string& error,
                  std::size_t maxOutput) {
    Bytes bytes;
    if (!readInput(files, path, bytes)) {
        error = "cannot read " + path;
        // GameFiles may hold a more exact reason, which is added in brackets when there is one.
        if (!files.error.empty()) error += " (" + files.error + ")";
        return false;
    }
    // The content decides, not the file name, so plain JSON named .json.z is accepted. `maxOutput`
    // bounds only inflated data; plain data is passed on at its own size.
    if (hasZlibHeader(bytes)) {
        Bytes inflated;
        if (!zlibInflate(bytes, inflated, maxOutput)) {
            error = path + ": corrupt zlib stream";
            return false;
        }
        bytes.swap(inflated);
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

int runLevelUnpack(ToolArgs& args) {
    GameFileOptions options;
    std::string error;
    if (!scanArchiveOptions(args, options, error)) return printToolError(error);
    // Flags must be taken out before argumentsFit, which expects exactly the positional arguments
    // to be left.
    bool raw = takeFlag(args, "--raw");
    if (!argumentsFit(args, 2)) return needs("level unpack needs IN OUT\n");
    const std::string& input = args[0];
    const std::string& output = args[1];

    GameFiles files(std::move(options));
    std::string text;
    if (!inflateLevel(files, input, text, error)) return printToolError(error);
    // With --raw the text is never parsed, so a level with broken JSON can still be unpacked and
    // looked at.
    if (!raw) {
        JsonValue level;
        if (!parseLevel(input, text, level, error)) return printToolError(error);
        text = jsonToText(level, 4);
    }
    if (!writeFileBytes(output, toBytes(text), error)) return printToolError(error);
    writeOut(stdout, "wrote ");
    writeOut(stdout, output);
    std::printf(" (%zu bytes)\n", text.size());
    return 0;
}

int runLevelPack(ToolArgs& args) {
    bool compact = takeFlag(args, "--compact");
    bool skipValidation = takeFlag(args, "--no-validate");
    if (!argumentsFit(args, 2)) return needs("level pack needs IN OUT\n");
    const std::string& input = args[0];
    const std::string& output = args[1];

    Bytes bytes;
    if (!readFileBytes(input, bytes)) return printToolError("cannot read " + input);
    JsonValue level;
    std::string error;
    if (!parseLevel(input, std::string(bytes.begin(), bytes.end()), level, error))
        return printToolError(error);
    if (!skipValidation) {
        LevelCheckCounts counts;
        // The null files pointer limits this to what the level itself can show: structure, uids
        // and links. Colour schemes and scripts need the game data and are left to the validate
        // action.
        validateLevel(level, nullptr, false, counts);
        // Only errors stop the packing; a level with nothing but warnings is written.
        if (counts.errors > 0) {
            return printToolError(std::to_string(counts.errors) +
                                  " error(s); fix them or pass --no-validate");
        }
    }
    std::string text = jsonToText(level, compact ? 0 : 4);
    Bytes packed = zlibCompress(toBytes(text), 9);
    // Even empty input makes a zlib stream with a header and a checksum, so an empty result can
    // only mean failure.
    if (packed.empty()) return printToolError("compression failed");
    if (!writeFileBytes(output, packed, error)) return printToolError(error);
    writeOut(stdout, "wrote ");
    writeOut(stdout, output);
    std::printf(" (%zu bytes, %zu uncompressed)\n", packed.size(), text.size());
    return 0;
}

int runLevelValidate(ToolArgs& args) {
    GameFileOptions options;
    std::string error;
    if (!scanArchiveOptions(args, options, error)) return printToolError(error);
    // Turns off the script lookup alone; colour schemes are still checked when the archives are
    // mounted.
    bool checkScripts = !takeFlag(args, "--no-scripts");
    if (!argumentsFit(args, 1)) return needs("level validate needs IN\n");
    const std::string& input = args[0];

    GameFiles files(std::move(options));
    std::string text;
    if (!inflateLevel(files, input, text, error)) return printToolError(error);
    JsonValue level;
    if (!parseLevel(input, text, level, error)) return printToolError(error);
    GameFiles* mounted = &files;
    // Validation goes on without the archives: a null `mounted` makes validateLevel skip the
    // checks that need them.
    if (!mountGameData(files)) {
        writeOut(stdout, "note: ");
        writeOut(stdout, files.error);
        writeOut(stdout, "; archive checks skipped\n");
        mounted = nullptr;
    }
    LevelCheckCounts counts;
    validateLevel(level, mounted, checkScripts, counts);
    const JsonValue* entities = jsonFind(level, "entities");
    // For the summary line only. A missing or malformed list counts as 0 here because
    // validateLevel has already reported it.
    std::size_t entityCount = entities && entities->kind == JsonKind::array ? entities->items.size() : 0;
    writeOut(stdout, input);
    std::printf(": %zu entities, %d error(s), %d warning(s)\n", entityCount, counts.errors, counts.warnings);
    // Warnings do not change the exit status, so a script that calls this sees 1 only for errors.
    return counts.errors > 0 ? 1 : 0;
}
