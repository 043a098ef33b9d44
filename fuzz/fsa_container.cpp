// The tool's FSA codec: what reads is written and read again to the same model, and every BCI frame
// expands to its role image within the container's limit and packs back to its pixel bytes.
#include <algorithm>
#include <cstdint>
#include <string>

#include "tools/assets/fsa_codec.h"

namespace {

// Small enough that no allocation passes the fuzzers' malloc limit.
constexpr std::size_t fuzzLimit = std::size_t(16) << 20;

bool sameFrame(const FsaFrame& a, const FsaFrame& b) {
    // A name field without a NUL comes back one byte shorter.
    std::string name = a.rawNameField.empty() && a.name.size() > 115 ? a.name.substr(0, 115) : a.name;
    return name == b.name && a.rawNameField == b.rawNameField && a.reserved == b.reserved &&
           a.isBci == b.isBci && a.blob == b.blob && a.width == b.width && a.height == b.height &&
           a.count == b.count && a.flags == b.flags && a.pixels == b.pixels && a.rleTail == b.rleTail;
}

bool sameModel(const FsaContainer& a, const FsaContainer& b) {
    return a.word4 == b.word4 && a.headerTail == b.headerTail && a.trailer == b.trailer &&
           a.bareBci == b.bareBci && b.contiguous &&
           std::equal(a.frames.begin(), a.frames.end(), b.frames.begin(), b.frames.end(), sameFrame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, data + size);
    FsaContainer first;
    std::string error;
    if (!readFsaContainer(bytes, first, error, fuzzLimit)) return 0;
    FsaContainer second;
    if (!readFsaContainer(writeFsaContainer(first), second, error, fuzzLimit) || !sameModel(first, second)) {
        __builtin_trap();
    }
    RolePalette palette{};
    std::size_t budget = fuzzLimit;
    for (const FsaFrame& frame : first.frames) {
        PngImage image;
        if (!frame.isBci || !expandRoleImage(frame, palette, image, budget)) continue;
        budget -= image.pixels.size();
        FsaFrame packed;
        if (!packRoleImage(packed, image, error)) {
            if (frame.width != 0 && frame.height != 0) __builtin_trap();
            continue;
        }
        Bytes shown(std::size_t(frame.width) * frame.height, 0);
        std::copy_n(frame.pixels.begin(), std::min(shown.size(), frame.pixels.size()), shown.begin());
        if (packed.pixels != shown) __builtin_trap();
    }
    return 0;
}
