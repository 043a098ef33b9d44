// The most text one compressed file may inflate to outside an archive, each fixed before inflating
// starts, so a few hostile kilobytes cannot claim gigabytes. Real files stay far below them.
#pragma once

#include <cstddef>

// Save-folder ".z" files and compressed save requests: the output area the online reader gives a
// compressed text (0x4FFFFF bytes), so a save the game can download is a save it can load.
constexpr std::size_t kSaveTextLimit = 0x4FFFFF;

// A community level: downloaded, so never trusted. Three times the largest text the online reader
// hands over, so a level that came through it fits with room to spare.
constexpr std::size_t kCommunityLevelTextLimit = std::size_t(16) << 20;

// Game data inflated by the ".z" rule of the file system (scripts, levels, lists shipped in the
// archives or asset folders): twice the community limit, far above any such file, and still a bound
// on what one can cost.
constexpr std::size_t kGameTextLimit = std::size_t(32) << 20;
