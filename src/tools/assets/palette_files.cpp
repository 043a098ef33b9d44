/*
 * Builds palettes and turns them into GIMP text, Aseprite bytes or JSON, all in memory; saving the
 * result is left to the caller. The Aseprite file is assembled from the inside out, from chunk
 * data to chunks, then the frame, then the file, because each size field stands before the bytes
 * it counts. Its integers are little-endian, and the order of the append calls is the file layout.
 */
#include "tools/assets/palette_files.h"

#include <cstdio>
#include <unordered_map>

namespace {

// The position in this table is the role number, and entry 0 is the only one with alpha 0.
constexpr RgbaBytes authoringColours[16] = {
    {0, 255, 0, 0},     {255, 0, 0, 255},   {204, 51, 0, 255}, {153, 102, 0, 255},
    {102, 153, 0, 255}, {51, 204, 0, 255},  {0, 0, 255, 255},  {0, 51, 204, 255},
    {0, 102, 153, 255}, {0, 153, 102, 255}, {0, 204, 51, 255}, {213, 0, 43, 255},
    {170, 0, 85, 255},  {128, 0, 128, 255}, {85, 0, 170, 255}, {43, 0, 213, 255},
};

// Chunk and frame sizes count their own headers.
Bytes chunk(std::uint16_t type, const Bytes& data) {
    // The 6 is the header itself: four bytes of size and two of type. The 25 bytes of layer data
    // become a chunk of 31, and the 116 bytes of palette data one of 122.
    Bytes out;
    appendU32LE(out, static_cast<std::uint32_t>(6 + data.size()));
    appendU16LE(out, type);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes layerChunkData() {
    Bytes data;
    appendU16LE(data, 3);  // visible, editable
    appendU16LE(data, 0);  // normal layer
    appendU16LE(data, 0);  // child level
    appendU16LE(data, 0);  // default width
    appendU16LE(data, 0);  // default height
    appendU16LE(data, 0);  // blend mode
    data.push_back(255);   // opacity
    data.insert(data.end(), 3, 0);
    constexpr std::string_view name = "Layer 1";
    // A string is stored as a 16-bit byte count followed by its characters, without a terminator.
    appendU16LE(data, static_cast<std::uint16_t>(name.size()));
    data.insert(data.end(), name.begin(), name.end());
    return data;
}

Bytes paletteChunkData(const RolePalette& palette) {
    Bytes data;
    // The count and the last index are fixed for 16 entries and must change together with the size
    // of RolePalette.
    appendU32LE(data, 16);  // entries
    appendU32LE(data, 0);   // first index
    appendU32LE(data, 15);  // last index
    data.insert(data.end(), 8, 0);
    for (const RgbaBytes& entry : palette) {
        appendU16LE(data, 0);  // no name
        data.insert(data.end(), entry.begin(), entry.end());
    }
    return data;
}

// A repeated name keeps the place of its first entry and takes the colour of its last.
JsonValue coloursObject(const std::vector<ColourEntry>& entries) {
    JsonValue object;
    object.kind = JsonKind::object;
    // The keys are views of the names inside the entries, which outlive this map, so no name is
    // copied for the lookup.
    std::unordered_map<std::string_view, std::size_t> places;
    for (const ColourEntry& entry : entries) {
        // emplace leaves an existing key alone and returns its stored index. For red, blue, red
        // the third entry gets place 0, so the object keeps two members and red takes the later
        // colour.
        auto [place, added] = places.emplace(entry.name, object.members.size());
        if (added) {
            object.members.push_back({entry.name, colourToJson(entry)});
        } else {
            object.members[place->second].value = colourToJson(entry);
        }
    }
    return object;
}

}  // namespace

RolePalette authoringRolePalette() {
    RolePalette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = authoringColours[i];
    return palette;
}

RolePalette buildRoleRamp(RgbBytes fill, RgbBytes outline) {
    return buildTwoColourPalette(fill, outline);
}

std::string writeGimpPalette(std::string_view name, const RolePalette& palette) {
    std::string text = "GIMP Palette\nName: ";
    text += name;
    text += "\nColumns: 16\n#\n";
    // The longest line, with three-digit colours and role 15, is 20 characters, so nothing is cut
    // and the returned size can be used directly. Alpha is not written: role 0 appears as plain 0
    // 255 0.
    char line[64];
    for (std::size_t i = 0; i < palette.size(); ++i) {
        int size = std::snprintf(line, sizeof line, "%3d %3d %3d\trole %zu\n", palette[i][0], palette[i][1],
                                 palette[i][2], i);
        text.append(line, static_cast<std::size_t>(size));
    }
    return text;
}

Bytes writeAsepritePalette(const RolePalette& palette) {
    Bytes chunks = chunk(0x2004, layerChunkData());
    Bytes paletteChunk = chunk(0x2019, paletteChunkData(palette));
    chunks.insert(chunks.end(), paletteChunk.begin(), paletteChunk.end());

    Bytes frame;
    // The frame header is 16 bytes, so with chunks of 31 and 122 bytes the frame is 169 long.
    appendU32LE(frame, static_cast<std::uint32_t>(16 + chunks.size()));
    appendU16LE(frame, 0xF1FA);
    // The chunk count is stored twice, here and in the 32-bit field below; adding a chunk means
    // changing both.
    appendU16LE(frame, 2);    // chunks, old field
    appendU16LE(frame, 100);  // duration in ms
    frame.insert(frame.end(), 2, 0);
    appendU32LE(frame, 2);  // chunks
    frame.insert(frame.end(), chunks.begin(), chunks.end());

    Bytes file;
    appendU32LE(file, static_cast<std::uint32_t>(128 + frame.size()));
    appendU16LE(file, 0xA5E0);
    appendU16LE(file, 1);    // frames
    appendU16LE(file, 16);   // width
    appendU16LE(file, 16);   // height
    appendU16LE(file, 8);    // bits per pixel: indexed
    appendU32LE(file, 1);    // flags: layer opacity is valid
    appendU16LE(file, 100);  // speed
    appendU32LE(file, 0);
    appendU32LE(file, 0);
    file.push_back(0);  // transparent index
    file.insert(file.end(), 3, 0);
    appendU16LE(file, 16);  // colours
    file.push_back(1);      // pixel width
    file.push_back(1);      // pixel height
    appendU16LE(file, 0);   // grid x
    appendU16LE(file, 0);   // grid y
    appendU16LE(file, 16);  // grid width
    appendU16LE(file, 16);  // grid height
    // The fields above take 44 bytes, and this fills the header with zeros up to its fixed 128. It
    // must come before the frame is appended, which then starts at offset 128.
    file.resize(128, 0);
    file.insert(file.end(), frame.begin(), frame.end());
    return file;
}

JsonValue schemesToJson(const ColourTable& table, std::string_view source) {
    JsonValue schemes;
    // Set here because jsonSet is not called at all when the table has no schemes, and the result
    // must still be an object.
    schemes.kind = JsonKind::object;
    for (const auto& [number, entries] : table.schemes)
        jsonSet(schemes, std::to_string(number), coloursObject(entries));
    JsonValue top;
    jsonSet(top, "format", jsonString("qb_assets.schemes"));
    jsonSet(top, "version", jsonNumber(1));
    jsonSet(top, "source", jsonString(source));
    jsonSet(top, "schemes", std::move(schemes));
    jsonSet(top, "named", coloursObject(table.named));
    return top;
}
