// The samples scripts, entities and instruments play, loaded by game path once per run: a failed
// load is cached as an empty sample, so it is neither retried nor reported again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "audio/core/sample.h"

class Vfs;

// The game path under which an asset exists (a language variant or the path itself).
using AssetPathResolver = std::function<std::string(const std::string& path)>;

class SampleCache {
public:
    // The cached sample for the resolved path, read through `vfs` and decoded on first use; never
    // null. Without a mounted file system (`vfs` null) the sample is empty and nothing is written.
    std::shared_ptr<const Sample> loadSampleShared(const std::string& path, const Vfs* vfs,
                                                   const AssetPathResolver& resolve);
    // Forgets the entry; shares held elsewhere stay valid.
    void unloadSample(const std::string& path, const AssetPathResolver& resolve);

private:
    std::unordered_map<std::string, std::shared_ptr<const Sample>> m_samples;
};
