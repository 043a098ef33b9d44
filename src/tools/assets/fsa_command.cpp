/*
 * Carries out the fsa subcommands: it lists a container's contents, unpacks it into a folder of
 * PNGs with a frames.json, and builds a container from such a folder. Export and import are two
 * halves of one contract: exportFrameObject records what a PNG cannot show, and importFrame puts
 * it back around the repacked pixels. Each action takes its options out of the arguments first,
 * then has argumentsFit check what is left, then reads, converts and writes. Problems end the
 * action at once through printToolError, whose result becomes the return value.
 */
#include "tools/assets/fsa_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/fs.h"
#include "tools/assets/colour_table.h"
#include "tools/assets/commands.h"
#include "tools/assets/file_output.h"
#include "tools/assets/game_files.h"
#include "tools/assets/palette_files.h"
#include "tools/assets/tool_command.h"

const std::string_view fsaUsage =
    "usage:\n"
    "  qb_assets fsa info FILE\n"
    "  qb_assets fsa export FILE OUTDIR [--scheme N [--pair ROLE]] [--fill RRGGBB --outline RRGGBB]\n"
    "      Writes one role-indexed PNG per frame (2\u00b7W \u00d7 H, palette index = role 0-15)\n"
    "      and frames.json. The default palette is the authoring template;\n"
    "      --scheme/--fill choose a preview palette. Indices are the same either way.\n"
    "  qb_assets fsa import DIR OUT.fsa|OUT.bci\n"
    "      Rebuilds the container from DIR/frames.json and the frame PNGs.\n"
    "  qb_assets fsa roundtrip [FILE...] [--all]\n"
    "      Re-encodes containers and compares bytes; --all checks every FSA in the archives.\n"
    "FILE may be a disk path or an archive path such as Zol_Trundel/.../x.fsa.\n";

namespace {

// Pairs the word typed after "fsa" with the function that runs it. A new action needs a row here
// and its lines in fsaUsage, which is printed to the user when arguments do not fit.
constexpr ToolAction fsaActions[] = {
    {"info", runFsaInfo},
    {"export", runFsaExport},
    {"import", runFsaImport},
    {"roundtrip", runFsaRoundtrip},
};

const ToolCommand fsaCommand{"fsa", fsaUsage, fsaActions};

// Unknown options are reported whatever the count; then the needs line when either test failed.
bool argumentsFit(const ToolArgs& args, std::size_t positional) {
    // To be called after an action has taken its own options, because any option still there is
    // reported as unknown and the count must match exactly.
    bool known = rejectUnknownOptions(args);
    return known && args.size() == positional;
}

// `line` has to end in its own newline, as the usage text is joined straight onto it.
int needs(std::string_view line) {
    std::string message(line);
    message += fsaUsage;
    return printToolError(message);
}

// The leading decimal digits of what was typed, kept within int; no digits read as 0.
int leadingNumber(const std::string& typed) {
    long long value = 0;
    for (char c : typed) {
        if (c < '0' || c > '9') break;
        // Clamping at each digit keeps the value small enough that the next multiplication by ten
        // cannot overflow, however many digits were typed. "12abc" gives 12, and "-3" gives 0
        // because the minus sign stops the loop.
        value = std::min<long long>(value * 10 + (c - '0'), 0x7fffffff);
    }
    return static_cast<int>(value);
}

// Names the full limit, not the budget left when the frame was refused, since the limit applies to
// all frames together.
std::string overLimitMessage(std::size_t index, const FsaFrame& frame) {
    return "frame " + std::to_string(index) + " (" + frame.name + ") takes the container past " +
           std::to_string(fsaDecodeLimit >> 20) + " MiB";
}

// Lets callers test `kind` without a null check first. The reference points into `object` or at
// the shared static value, so it must not outlive `object`.
const JsonValue& memberOrNull(const JsonValue& object, std::string_view key) {
    static const JsonValue none;
    const JsonValue* found = jsonFind(object, key);
    return found ? *found : none;
}

const char* pngKind(const Bytes& blob, PngImage& image) {
    std::string ignored;
    if (!readPng(blob, image, ignored)) {
        // Cleared so that the listing does not show sizes from a picture that was only partly
        // read. The reader's message is dropped because an unreadable blob is just labelled, not
        // treated as an error.
        image = PngImage{};
        return "(undecodable)";
    }
    return image.indexed ? "indexed" : "rgba";
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

JsonValue exportFrameObject(const FsaFrame& frame, const std::string& file) {
    JsonValue object;
    jsonSet(object, "file", jsonString(file));
    jsonSet(object, "name", jsonString(frame.name));
    // nameField and reserved are left out when they hold nothing special; importFrame takes their
    // absence as an empty field and 0.
    if (!frame.rawNameField.empty()) jsonSet(object, "nameField", jsonString(bytesToHex(frame.rawNameField)));
    if (frame.reserved != 0) jsonSet(object, "reserved", jsonNumber(frame.reserved));
    // Such a frame's file is the blob itself, so there is no pixel layout to describe.
    if (!frame.isBci) {
        jsonSet(object, "kind", jsonString("png"));
        return object;
    }
    std::size_t area = std::size_t(frame.width) * frame.height;
    jsonSet(object, "kind", jsonString("bci"));
    // Given in pixels, two for each byte of a row, so that importFrame can compare it directly
    // with the PNG's width.
    jsonSet(object, "width", jsonNumber(2 * std::int64_t(frame.width)));
    jsonSet(object, "height", jsonNumber(frame.height));
    jsonSet(object, "flags", jsonNumber(frame.flags));
    jsonSet(object, "count", jsonNumber(frame.count));
    // The PNG shows exactly W x H bytes, so decoded bytes past that area would be lost without
    // this. With W = 4 and H = 2 the area is 8: ten decoded bytes put two into "extra".
    if (frame.pixels.size() > area) {
        jsonSet(object, "extra",
                jsonString(bytesToHex(frame.pixels.data() + area, frame.pixels.size() - area)));
    }
    // expandRoleImage pads a short frame with role 0, and in the PNG padding looks like real
    // pixels. The number tells the import how many bytes to cut off again: five bytes for an area
    // of 8 give 3.
    if (frame.pixels.size() < area) {
        jsonSet(object, "shortBy", jsonNumber(static_cast<std::int64_t>(area - frame.pixels.size())));
    }
    if (!frame.rleTail.empty()) jsonSet(object, "rleTail", jsonString(bytesToHex(frame.rleTail)));
    return object;
}

// A frame file names a file of DIR: nothing absolute, no way up, no Windows separators.
bool staysInside(const std::string& file) {
    if (file.empty() || file[0] == '/' || file.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    // Checks one part between slashes per round, and the bound includes size() so the last part is
    // checked too. Only a part that is exactly ".." is refused: "a/../b" fails, "a..b" passes.
    while (start <= file.size()) {
        std::size_t end = std::min(file.find('/', start), file.size());
        if (file.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// An RGBA frame painted with the authoring colours, read back as roles.
bool rolesFromAuthoringColours(const PngImage& rgba, PngImage& roles, std::string& error) {
    // Matching compares red, green and blue exactly, so a colour one step off is refused and not
    // rounded to the nearest role. `rgba` must hold four bytes for each pixel.
    RolePalette authoring = authoringRolePalette();
    roles = PngImage{};
    roles.width = rgba.width;
    roles.height = rgba.height;
    roles.indexed = true;
    roles.pixels.resize(std::size_t(rgba.width) * std::size_t(rgba.height));
    for (std::size_t i = 0; i < roles.pixels.size(); ++i) {
        const std::uint8_t* pixel = &rgba.pixels[4 * i];
        // Full transparency means role 0, whatever colour lies beneath it. Any other alpha value
        // is disregarded.
        if (pixel[3] == 0) {
            roles.pixels[i] = 0;
            continue;
        }
        // The search starts at 1, so an opaque pixel cannot become role 0 even when it has that
        // colour. Where two roles share a colour, the lower one is taken.
        int role = 1;
        while (role < 16 && !std::equal(pixel, pixel + 3, authoring[role].begin())) ++role;
        if (role == 16) {
            char text[160];
            // The position is column then row: in a picture 10 pixels wide, index 23 is reported
            // as (3,2).
            std::snprintf(
                text, sizeof text,
                "pixel (%zu,%zu) colour %02x%02x%02x is not an authoring role colour; save the frame "
                "as an indexed PNG",
                i % std::size_t(rgba.width), i / std::size_t(rgba.width), pixel[0], pixel[1], pixel[2]);
            error = text;
            return false;
        }
        roles.pixels[i] = static_cast<std::uint8_t>(role);
    }
    return true;
}

// One frame object of frames.json with its file; false with the labelled message.
// `bytes` and `image` are the caller's, so their buffers serve frame after frame.
bool importFrame(const std::string& dir, std::size_t index, const JsonValue& object, FsaFrame& frame,
                 Bytes& bytes, PngImage& image, std::string& error) {
    const JsonValue& nameValue = memberOrNull(object, "name");
    const JsonValue& fileValue = memberOrNull(object, "file");
    std::string file = fileValue.kind == JsonKind::string ? fileValue.text : std::string();
    // Made before anything is checked, so every labelled message can use it; when the file is
    // missing the brackets are simply empty.
    std::string label = "frame " + std::to_string(index) + " (" + file + ")";
    if (nameValue.kind != JsonKind::string || nameValue.text.empty() || file.empty()) {
        error = label + ": needs name and file";
        return false;
    }
    // One byte of the 116-byte field is reserved for the closing NUL. Without this test
    // writeFsaContainer would shorten the name without a word.
    if (nameValue.text.size() > 115) {
        error = label + ": name longer than 115 bytes";
        return false;
    }
    frame.name = nameValue.text;
    // A full-size nameField takes precedence over the name when the container is written, so
    // someone renaming a frame in the JSON has to remove or change this member too.
    if (!readHexMember(object, "nameField", frame.rawNameField, error)) {
        error = label + ": " + error;
        return false;
    }
    frame.reserved = static_cast<std::uint32_t>(jsonToInteger(memberOrNull(object, "reserved"), 0));
    // Has to come before the path is joined and read, since the file name comes straight from the
    // JSON.
    if (!staysInside(file)) {
        error = label + ": the file must lie inside " + dir;
        return false;
    }
    std::string path = platform::joinPath(dir, file);
    if (!readFileBytes(path, bytes)) {
        error = "cannot read " + path;
        return false;
    }
    const JsonValue& kind = memberOrNull(object, "kind");
    if (kind.kind == JsonKind::string && kind.text == "png") {
        // Moved in without being decoded, so the file reaches the container byte for byte. The
        // move gives the shared buffer away, and the next frame's read has to fill it anew; isBci
        // keeps its default of false.
        frame.blob = std::move(bytes);
        return true;
    }
    if (!readPng(bytes, image, error)) {
        error = label + ": " + error;
        return false;
    }
    if (!image.indexed) {
        PngImage roles;
        if (!rolesFromAuthoringColours(image, roles, error)) {
            error = label + ": " + error;
            return false;
        }
        // From here on both kinds of picture are handled as indexed ones; the RGBA pixels end up
        // in the local and are freed with it.
        std::swap(image, roles);
    }
    Bytes extra;
    if (!readHexMember(object, "extra", extra, error) ||
        !readHexMember(object, "rleTail", frame.rleTail, error)) {
        error = label + ": " + error;
        return false;
    }
    // Run-length encoding is the default for an object without flags. packRoleImage does not touch
    // this field, so the value set here is the one written.
    frame.flags = static_cast<std::uint32_t>(jsonToInteger(memberOrNull(object, "flags"), 1));
    if (!packRoleImage(frame, image, error)) {
        error = label + ": " + error;
        return false;
    }
    const JsonValue* width = jsonFind(object, "width");
    const JsonValue* height = jsonFind(object, "height");
    // shortBy and count describe the picture as it was exported, so they are believed only while
    // the PNG still has the recorded size. The fallback of -1 cannot match, because packRoleImage
    // has already insisted on positive sizes.
    bool matches = width && height && jsonToInteger(*width, -1) == image.width &&
                   jsonToInteger(*height, -1) == image.height;
    if (const JsonValue* shortBy = jsonFind(object, "shortBy"); matches && shortBy) {
        // A negative number counts as 0 and a large one is held to the pixels present, so the
        // subtraction below cannot wrap. In the example of 8 packed bytes and shortBy 3, five
        // remain.
        std::int64_t missing = std::max<std::int64_t>(jsonToInteger(*shortBy, 0), 0);
        std::size_t removed = std::min<std::size_t>(static_cast<std::uint64_t>(missing), frame.pixels.size());
        frame.pixels.resize(frame.pixels.size() - removed);
    }
    // Comes after the trimming, as shortBy refers to the end of the picture and not to these added
    // bytes.
    frame.pixels.insert(frame.pixels.end(), extra.begin(), extra.end());
    // packRoleImage's count is out of date once bytes were cut or added, so it is taken again; a
    // stored count then replaces it if the picture kept its size, even where it differs from the
    // payload's length.
    frame.count = static_cast<std::uint32_t>(frame.pixels.size());
    if (const JsonValue* count = jsonFind(object, "count"); matches && count) {
        frame.count = static_cast<std::uint32_t>(jsonToInteger(*count, 0));
    }
    return true;
}

}  // namespace

int runFsaCommand(ToolArgs& args) {
    return runToolCommand(fsaCommand, args);
}

bool readHexMember(const JsonValue& object, std::string_view key, Bytes& out, std::string& error) {
    out.clear();
    const JsonValue* value = jsonFind(object, key);
    // A missing member is fine and leaves `out` empty. One that is present but is no string, or is
    // not valid hex, is an error, and `out` is empty then as well.
    if (!value) return true;
    if (value->kind == JsonKind::string && hexToBytes(value->text, out)) return true;
    out.clear();
    error = "bad hex in '" + std::string(key) + "'";
    return false;
}

std::string frameFileName(std::size_t index, const FsaFrame& frame) {
    char number[24];
    // The index in front keeps frames of equal name apart and the files in frame order. Frame 7
    // named "walk.bci" becomes "007_walk.png"; from 1000 on the number just gets longer.
    std::snprintf(number, sizeof number, "%03zu_", index);
    std::string name = frame.name;
    std::string lower = toLowerAscii(name);
    // The ending is looked for in the lower-case copy but cut from the original, so the rest keeps
    // its case. Both endings are four characters long.
    if (endsWith(lower, ".bci") || endsWith(lower, ".png")) name.resize(name.size() - 4);
    for (char& c : name) {
        // Without the unsigned cast, bytes of 0x80 and above could be negative and be replaced as
        // if they were control characters, which would spoil UTF-8 names. Replacing the separators
        // keeps each frame a single file directly in the folder.
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == ':' || c == '\\' || byte < 0x20) c = '_';
    }
    return number + name + ".png";
}

bool selectPreviewPalette(ToolArgs& args, GameFiles& files, PreviewPalette& palette, std::string& error) {
    // All five are taken before any is used, so an option that has no effect here, such as --pair
    // without --scheme, is not reported as unknown later.
    std::optional<std::string> scheme = takeOption(args, "--scheme");
    std::optional<std::string> pair = takeOption(args, "--pair");
    std::optional<std::string> fill = takeOption(args, "--fill");
    std::optional<std::string> outline = takeOption(args, "--outline");
    std::optional<std::string> colours = takeOption(args, "--colours");
    // These two outrank --scheme and only work together: giving one alone ends in the same error
    // as a malformed colour. Past the check both are present, so they can be dereferenced for the
    // name.
    if (fill || outline) {
        std::optional<RgbBytes> first = fill ? parseHexColour(*fill) : std::nullopt;
        std::optional<RgbBytes> second = outline ? parseHexColour(*outline) : std::nullopt;
        if (!first || !second) {
            error = "--fill and --outline need RRGGBB colours";
            return false;
        }
        palette.colours = buildRoleRamp(*first, *second);
        palette.name = "fill " + *fill + ", outline " + *outline;
        return true;
    }
    // Returning here means the colours file is not loaded unless a scheme was asked for.
    if (!scheme) {
        palette.colours = authoringRolePalette();
        palette.name = "authoring";
        return true;
    }
    ColourTable table;
    if (!loadColoursFile(files, colours.value_or(std::string(defaultColoursPath)), table, error))
        return false;
    // The pair becomes two lookups: "creature" asks for creature_fill and creature_out, and both
    // must exist in the scheme.
    std::string role = pair.value_or("creature");
    int number = leadingNumber(*scheme);
    const ColourEntry* fillColour = findSchemeColour(table, number, role + "_fill");
    const ColourEntry* outlineColour = findSchemeColour(table, number, role + "_out");
    if (!fillColour || !outlineColour) {
        error = "scheme " + *scheme + " has no " + role + "_fill/" + role + "_out";
        return false;
    }
    palette.colours = buildRoleRamp(colourToBytes(*fillColour), colourToBytes(*outlineColour));
    // Shows the scheme as typed, though the lookup used only its leading digits.
    palette.name = "scheme " + *scheme + " " + role;
    return true;
}

int runFsaInfo(ToolArgs& args) {
    GameFileOptions options;
    std::string error;
    if (!scanArchiveOptions(args, options, error)) return printToolError(error);
    if (!argumentsFit(args, 1)) return needs("fsa info needs FILE\n");
    const std::string& file = args[0];
    // The options are moved away here, so they have to be scanned before this and must not be used
    // after it.
    GameFiles files(std::move(options));
    Bytes bytes;
    if (!readInput(files, file, bytes)) return printToolError("cannot read " + file);
    FsaContainer container;
    if (!readFsaContainer(bytes, container, error)) return printToolError(file + ": " + error);

    std::printf("%s: %s, %zu frame(s), %zu bytes\n", file.c_str(),
                container.bareBci ? "BCI image" : "FSA container", container.frames.size(), bytes.size());
    if (!container.bareBci) {
        std::printf("  header word 0x04: 0x%08x%s\n", container.word4,
                    container.word4 == 0x00800001 ? " (retail)" : "");
        if (!container.headerTail.empty()) std::printf("  non-zero header bytes 0x0c-0x3f\n");
        if (!container.trailer.empty())
            std::printf("  %zu trailing byte(s) after the frames\n", container.trailer.size());
        if (!container.contiguous) std::printf("  frame blobs are not contiguous\n");
    }
    for (std::size_t i = 0; i < container.frames.size(); ++i) {
        const FsaFrame& frame = container.frames[i];
        if (frame.isBci) {
            bool exact = frame.pixels.size() == std::size_t(frame.width) * frame.height;
            std::printf("  %3zu %-40s bci %dx%d px (W=%u H=%u) %s count=%u%s%s\n", i, frame.name.c_str(),
                        2 * frame.width, int(frame.height), unsigned(frame.width), unsigned(frame.height),
                        (frame.flags & bciRleFlag) ? "rle" : "raw", frame.count,
                        exact ? "" : " (extra bytes)", frame.reserved != 0 ? " reserved!=0" : "");
        } else {
            PngImage image;
            // An embedded picture that cannot be decoded gets its own label and the listing goes
            // on to the next frame.
            const char* kind = pngKind(frame.blob, image);
            std::printf("  %3zu %-40s png %dx%d %s, %zu bytes\n", i, frame.name.c_str(), image.width,
                        image.height, kind, frame.blob.size());
        }
    }
    return 0;
}

int runFsaExport(ToolArgs& args) {
    GameFileOptions options;
    std::string error;
    if (!scanArchiveOptions(args, options, error)) return printToolError(error);
    GameFiles files(std::move(options));
    PreviewPalette palette;
    // Runs before the argument check because it takes the palette options out; a bad colour is
    // therefore reported ahead of a missing FILE or OUTDIR.
    if (!selectPreviewPalette(args, files, palette, error)) return printToolError(error);
    if (!argumentsFit(args, 2)) return needs("fsa export needs FILE OUTDIR\n");
    const std::string& file = args[0];
    const std::string& outdir = args[1];
    Bytes bytes;
    if (!readInput(files, file, bytes)) {
        std::string message = "cannot read " + file;
        if (!files.error.empty()) message += " (" + files.error + ")";
        return printToolError(message);
    }
    FsaContainer container;
    if (!readFsaContainer(bytes, container, error)) return printToolError(file + ": " + error);

    // Import reads back container, word4, headerTail, trailer and frames. The format, version,
    // source and palette members are there for the reader of the file and do not influence the
    // rebuilt container.
    JsonValue top;
    jsonSet(top, "format", jsonString("qb_assets.fsa"));
    jsonSet(top, "version", jsonNumber(1));
    jsonSet(top, "source", jsonString(file));
    jsonSet(top, "container", jsonString(container.bareBci ? "bci" : "fsa"));
    jsonSet(top, "palette", jsonString(palette.name));
    if (!container.bareBci) {
        char word[16];
        // Written as eight hex digits, which runFsaImport parses in base 16.
        std::snprintf(word, sizeof word, "%08x", container.word4);
        jsonSet(top, "word4", jsonString(word));
        if (!container.headerTail.empty())
            jsonSet(top, "headerTail", jsonString(bytesToHex(container.headerTail)));
        if (!container.trailer.empty()) jsonSet(top, "trailer", jsonString(bytesToHex(container.trailer)));
    }
    JsonValue frames;
    frames.kind = JsonKind::array;
    frames.items.reserve(container.frames.size());
    // A second budget beside the reader's: role images take a byte per pixel, twice the packed
    // size, so a container that was read within the limit can still pass it here. Frames that are
    // not BCI are not charged.
    std::size_t budget = fsaDecodeLimit;
    OutputFolder output(outdir);
    PngImage image;
    Bytes encoded;
    for (std::size_t i = 0; i < container.frames.size(); ++i) {
        const FsaFrame& frame = container.frames[i];
        std::string name = frameFileName(i, frame);
        frames.items.push_back(exportFrameObject(frame, name));
        // A pointer, so a stored PNG goes to disk without a copy; BCI frames redirect it to the
        // freshly encoded picture, which stays valid until the next round.
        const Bytes* written = &frame.blob;
        if (frame.isBci) {
            if (!expandRoleImage(frame, palette.colours, image, budget)) {
                return printToolError(overLimitMessage(i, frame));
            }
            budget -= image.pixels.size();
            if (!writePng(image, encoded, error)) return printToolError(error);
            written = &encoded;
        }
        if (!output.write(name, *written, error)) return printToolError(error);
    }
    jsonSet(top, "frames", std::move(frames));
    // Written last, so it appears only once every frame file it names has been written.
    if (!output.write("frames.json", textBytes(jsonToText(top, 4)), error)) return printToolError(error);
    std::printf("exported %zu frame(s) to %s (%s palette)\n", container.frames.size(), outdir.c_str(),
                palette.name.c_str());
    return 0;
}

int runFsaImport(ToolArgs& args) {
    if (!argumentsFit(args, 2)) return needs("fsa import needs DIR OUT\n");
    const std::string& dir = args[0];
    const std::string& out = args[1];
    std::string jsonPath = platform::joinPath(dir, "frames.json");
    Bytes text;
    if (!readFileBytes(jsonPath, text)) return printToolError("cannot read " + jsonPath);
    JsonValue top;
    std::string error;
    if (!parseJson(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), top, error)) {
        return printToolError("frames.json: " + error);
    }
    const JsonValue* frames = jsonFind(top, "frames");
    // An empty list is refused along with a missing one, so import does not produce a container
    // without frames.
    if (!frames || frames->kind != JsonKind::array || frames->items.empty()) {
        return printToolError("frames.json has no frames");
    }
    FsaContainer container;
    const JsonValue& kind = memberOrNull(top, "container");
    // Either sign is enough: a folder exported from a bare image yields a bare image again
    // whatever OUT is called, and an OUT ending in .bci asks for one whatever the JSON says.
    container.bareBci =
        (kind.kind == JsonKind::string && kind.text == "bci") || endsWith(toLowerAscii(out), ".bci");
    const JsonValue& word4 = memberOrNull(top, "word4");
    // A missing word4 falls back to the same value FsaContainer starts with. Parsing ends at the
    // first character that is not a hex digit, and text without any gives 0.
    container.word4 = static_cast<std::uint32_t>(
        std::strtoul(word4.kind == JsonKind::string ? word4.text.c_str() : "00800001", nullptr, 16));
    if (!readHexMember(top, "headerTail", container.headerTail, error) ||
        !readHexMember(top, "trailer", container.trailer, error)) {
        return printToolError("frames.json: " + error);
    }
    container.frames.resize(frames->items.size());
    Bytes fileBytes;
    PngImage image;
    for (std::size_t n = 0; n < frames->items.size(); ++n) {
        if (!importFrame(dir, n, frames->items[n], container.frames[n], fileBytes, image, error)) {
            return printToolError(error);
        }
    }
    // Can only be tested now, because importFrame decides which frames are BCI. Without it
    // writeFsaContainer would fall back to a full container and put that under a .bci name.
    if (container.bareBci && (container.frames.size() != 1 || !container.frames[0].isBci)) {
        return printToolError("a .bci file holds exactly one BCI frame");
    }
    // Built completely in memory first, so a frame that fails to import ends the action before OUT
    // is touched.
    Bytes bytes = writeFsaContainer(container);
    if (!writeFileBytes(out, bytes, error)) return printToolError(error);
    std::printf("wrote %s: %zu frame(s), %zu bytes\n", out.c_str(), container.frames.size(), bytes.size());
    return 0;
}
