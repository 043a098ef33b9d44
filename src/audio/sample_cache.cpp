/*
 * Maps a game path to one decoded sample shared by all who ask for it. Both methods run the path
 * through the resolver before touching the map, so an unload finds its entry only if its resolver
 * gives the same path as the load did.
 */
#include "audio/sample_cache.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "data/vfs.h"

namespace {

std::string resolved(const std::string& a_path, const AssetPathResolver& a_resolve) {
    return a_resolve ? a_resolve(a_path) : a_path;
}

}  // namespace

std::shared_ptr<const Sample> SampleCache::loadSampleShared(const std::string& a_path, const Vfs* a_vfs,
                                                            const AssetPathResolver& a_resolve) {
    const std::string path = resolved(a_path, a_resolve);
    if (const auto found = m_samples.find(path); found != m_samples.end()) return found->second;
    auto sample = std::make_shared<Sample>();
    if (a_vfs != nullptr) {
        std::vector<std::uint8_t> bytes;
        if (!a_vfs->readInto(path, bytes)) {
            std::fprintf(stderr, "audio: failed to read sample '%s'\n", path.c_str());
        } else {
            *sample = decodeSampleFile(bytes.data(), bytes.size());
            // No frames is the sign that decoding failed.
            if (sample->frames.empty()) {
                std::fprintf(stderr, "audio: failed to decode sample '%s' (%zu bytes)\n", path.c_str(),
                             bytes.size());
            }
        }
    }
    std::shared_ptr<const Sample> shared = std::move(sample);
    // Each outcome is stored, an empty sample included; only unloadSample makes a later call read
    // the file again.
    m_samples.emplace(path, shared);
    return shared;
}

void SampleCache::unloadSample(const std::string& a_path, const AssetPathResolver& a_resolve) {
    m_samples.erase(resolved(a_path, a_resolve));
}
