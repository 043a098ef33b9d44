// The overlay installer: brings the overlay folder up to date from a patch folder whose
// "overlay.manifest" lists game files with the SHA-256 of their unpatched and patched content and
// whose ".ed" scripts patch them. All or nothing: when one file cannot be patched nothing is written.
// The record ".qb-generated" remembers what the installer wrote, so hand-edited files are kept.
#pragma once

#include <cstdio>
#include <map>
#include <string>

class Vfs;

struct OverlayManifestEntry {
    std::string path;        // game-data path, as written; also the path below the overlay folder
    std::string baseHash;    // SHA-256 of the unpatched file
    std::string resultHash;  // SHA-256 of the patched file
};

// Path as written in the manifest -> SHA-256 of the file last written for it.
using OverlayRecord = std::map<std::string, std::string>;

// Reads the unpatched files through `vfs`; reports with "[overlay] " lines on `log` and never fails.
void installOverlayPatches(const Vfs& vfs, const std::string& patchFolder, const std::string& overlayFolder,
                           std::FILE* log = stderr);

// The record in `overlayFolder`; empty when there is none. Pairs with a malformed hash are skipped.
OverlayRecord readGeneratedRecord(const std::string& overlayFolder);
