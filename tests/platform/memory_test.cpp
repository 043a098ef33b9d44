#include "platform/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The VmFlags line of the mapping holding `address`, from this process's smaps.
std::string flagsOfMappingAt(const void* address) {
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2) {
            inside = begin <= target && target < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

TEST(PlatformMemory, HeapReserveServesLaterBlocksOnceAndIsAdvised) {
    constexpr std::size_t kReserve = std::size_t(64) << 20;
    char* const start = static_cast<char*>(sbrk(0));
    const std::size_t reserved = platform::reserveHugePageHeap(kReserve);
    if (reserved == 0) GTEST_SKIP() << "the C library's heap is not reachable here";
    char* const end = static_cast<char*>(sbrk(0));
    EXPECT_GE(reserved, kReserve);
    EXPECT_EQ(static_cast<std::size_t>(end - start), reserved);

    // Only the first call acts.
    EXPECT_EQ(platform::reserveHugePageHeap(kReserve), 0u);
    EXPECT_EQ(sbrk(0), end);

    // Many small blocks and a middling one come from the reserve: the heap does not grow, and once
    // what was free before is used up they lie inside it.
    std::vector<void*> blocks;
    for (int i = 0; i < 100000; ++i) blocks.push_back(std::malloc(200));
    void* middling = std::malloc(std::size_t(8) << 20);
    EXPECT_EQ(sbrk(0), end);
    for (void* block : {blocks.back(), middling}) {
        EXPECT_TRUE(block >= static_cast<void*>(start) && block < static_cast<void*>(end)) << block;
    }
    // The middle of the reserve is advised for large pages, where the kernel knows them.
    if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
        EXPECT_NE(flagsOfMappingAt(start + reserved / 2).find(" hg"), std::string::npos)
            << flagsOfMappingAt(start + reserved / 2);
    }
    for (void* block : blocks) std::free(block);
    std::free(middling);
    // Freed blocks stay in the heap for the next ones.
    EXPECT_EQ(sbrk(0), end);
}

}  // namespace
