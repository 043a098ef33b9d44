// Leaderboard scores packed into one unsigned 64-bit decimal (smaller is better: more tokens, then
// less time) and the splitting of service object strings. Nothing here needs the online client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class gmThread;

// A negative token count packs as 0, so every packed score unpacks to what was packed.
std::string packScore(std::int32_t tokens, std::int32_t time);
struct UnpackedScore {
    std::int32_t tokens = 0;
    std::int32_t time = 0;
};
// Lenient, as the C library reads a number; nothing when no digit starts the text.
std::optional<UnpackedScore> unpackScore(const char* text);
// Strict: digits only, within 64 bits; nothing otherwise.
std::optional<std::uint64_t> readPackedScore(std::string_view text);

struct BaseKeyValue {
    std::string base, key, value;
};
BaseKeyValue splitBaseKeyValue(std::string_view text);
struct LevelObjectIds {
    std::string levelId, uploadId;
};
LevelObjectIds parseLevelObjectString(std::string_view text);
// The longest prefix of at most `limit` bytes that splits no UTF-8 character.
std::string_view cutUtf8(std::string_view text, std::size_t limit);

int canteloPackScore(gmThread* thread);
int canteloUnpackScore(gmThread* thread);
int canteloIsScoreGreaterThan(gmThread* thread);
int canteloBaseKeyValue(gmThread* thread);
int canteloParseLevelObjectString(gmThread* thread);
int networkLaurelUnlock(gmThread* thread);
