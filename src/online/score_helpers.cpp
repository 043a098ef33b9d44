/*
 * Packs a token count and a time into one decimal that can be compared as a number, unpacks it
 * again, and cuts service object strings into their parts. Plain functions do this work, and the
 * functions taking a gmThread wrap them for scripts. Wrappers answer unusable arguments with
 * GM_EXCEPTION. Those with several results write them into the table the script passed in and also
 * return that table.
 */
#include "online/score_helpers.h"

#include <cstdlib>

#include "script/host_params.h"
#include "script/table.h"

// Tokens are stored as their distance from 0x7FFF in the upper half, so more tokens give a smaller
// number and time decides only between equal counts. 10 tokens and time 500 give 32757 * 2^32 +
// 500 = 140690243715572. Counts above 32766 are packed as 32766.
std::string packScore(std::int32_t tokens, std::int32_t time) {
    const std::int32_t counted = tokens < 0 ? 0 : (tokens < 32767 ? tokens : 32766);
    // The cast to uint32 keeps a negative time inside the lower half; sign extension would
    // otherwise change the token half.
    const std::uint64_t value = (std::uint64_t(0x7FFF - counted) << 32) + std::uint32_t(time);
    return std::to_string(value);
}

std::optional<UnpackedScore> unpackScore(const char* text) {
    char* end = nullptr;
    const std::uint64_t value = std::strtoull(text, &end, 10);
    // strtoull reads no digit when it moves nothing; a lone sign moves nothing too.
    if (end == text) return std::nullopt;
    UnpackedScore score;
    // Undoes the subtraction in packScore: an upper half of 32757 gives 10 tokens. Bits above the
    // 15 used for tokens are ignored.
    score.tokens = 0x7FFF - std::int32_t((value >> 32) & 0x7FFF);
    score.time = std::int32_t(std::uint32_t(value & 0xFFFFFFFFu));
    return score;
}

std::optional<std::uint64_t> readPackedScore(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. After
        // 1844674407370955161 a digit 5 still fits, making UINT64_MAX, while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Steps by the length each lead byte announces, without checking the bytes that follow. With a
// limit of 199, 198 ASCII letters followed by a two-byte character are cut to 198. A character
// broken off at the end of the text is left out too.
std::string_view cutUtf8(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF8 ? 4
                                   : lead < 0xFC ? 5
                                                 : 6;
        if (at + length > limit || at + length > text.size()) break;
        at += length;
    }
    return text.substr(0, at);
}

// "a/b/key:val" splits into base "a/b", key "key" and value "val". Each part is cut to 199 bytes.
BaseKeyValue splitBaseKeyValue(std::string_view text) {
    const std::size_t slash = text.rfind('/');
    const std::size_t keyStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t colon = text.rfind(':');
    // A colon before the last slash belongs to the base, so "x:1/y" has key "y" and an empty
    // value. Setting colon to the end of the text marks that there is no value.
    if (colon == std::string_view::npos || colon < keyStart) colon = text.size();
    BaseKeyValue parts;
    parts.base = cutUtf8(slash == std::string_view::npos ? std::string_view() : text.substr(0, slash), 199);
    parts.key = cutUtf8(text.substr(keyStart, colon - keyStart), 199);
    parts.value = cutUtf8(colon < text.size() ? text.substr(colon + 1) : std::string_view(), 199);
    return parts;
}

// Takes the text between the second-last colon and the next slash as the level, and everything
// after the last colon as the upload: "/~level:12/~upload:34" gives "12" and "34". Without a colon
// both stay empty. Each id is cut to 99 bytes.
LevelObjectIds parseLevelObjectString(std::string_view text) {
    LevelObjectIds ids;
    const std::size_t last = text.rfind(':');
    if (last == std::string_view::npos) return ids;
    // rfind from last - 1 would wrap around when the last colon is the first character, hence the
    // separate case.
    const std::size_t before = last == 0 ? std::string_view::npos : text.rfind(':', last - 1);
    const std::size_t start = before != std::string_view::npos ? before + 1 : (last == 0 ? 0 : 1);
    const std::size_t slash = text.find('/', start);
    ids.levelId = text.substr(start, slash == std::string_view::npos ? slash : slash - start).substr(0, 99);
    ids.uploadId = text.substr(last + 1).substr(0, 99);
    return ids;
}

namespace {

void setText(gmMachine* machine, gmTableObject* table, const char* name, std::string_view text) {
    table->setByString(machine, name, gmVariable(machine->allocStringObject(text.data(), int(text.size()))));
}

}  // namespace

int canteloPackScore(gmThread* thread) {
    if (!gmExpectParams(thread, 2) || !gmExpectInt(thread, 0) || !gmExpectInt(thread, 1)) return GM_EXCEPTION;
    gmPushText(thread, packScore(thread->paramVar(0).getInt(), thread->paramVar(1).getInt()));
    return GM_OK;
}

int canteloUnpackScore(gmThread* thread) {
    if (!gmExpectParams(thread, 2) || !gmExpectString(thread, 0)) return GM_EXCEPTION;
    gmTableObject* target = thread->paramVar(1).getTableObject();
    if (!thread->paramVar(1).isTable()) return GM_EXCEPTION;
    const std::optional<UnpackedScore> score =
        unpackScore(thread->paramVar(0).getStringObject()->getString());
    if (!score) return GM_EXCEPTION;
    gmMachine* machine = thread->getMachine();
    target->setByString(machine, "tokens", gmVariable::makeInt(score->tokens));
    target->setByString(machine, "time", gmVariable::makeInt(score->time));
    thread->pushTable(target);
    return GM_OK;
}

// "Greater" means the better score: the smaller packed number wins, and equal scores give 0.
// Reading is strict, so text with a sign or space raises an exception instead of being compared.
int canteloIsScoreGreaterThan(gmThread* thread) {
    if (!gmExpectParams(thread, 2)) return GM_EXCEPTION;
    if (!thread->paramVar(0).isString() || !thread->paramVar(1).isString()) return GM_EXCEPTION;
    const std::optional<std::uint64_t> a = readPackedScore(gmParamText(thread, 0));
    const std::optional<std::uint64_t> b = readPackedScore(gmParamText(thread, 1));
    if (!a || !b) return GM_EXCEPTION;
    thread->pushInt(*a < *b ? 1 : 0);
    return GM_OK;
}

int canteloBaseKeyValue(gmThread* thread) {
    if (!gmExpectParams(thread, 2) || !gmExpectString(thread, 0) || !gmExpectTable(thread, 1))
        return GM_EXCEPTION;
    gmMachine* machine = thread->getMachine();
    gmTableObject* target = thread->paramVar(1).getTableObject();
    const BaseKeyValue parts = splitBaseKeyValue(gmParamText(thread, 0));
    // Covers the moments when a new string exists but is not yet stored in the table.
    gmCollectionGuard hold(machine);
    setText(machine, target, "base", parts.base);
    setText(machine, target, "key", parts.key);
    setText(machine, target, "value", parts.value);
    thread->pushTable(target);
    return GM_OK;
}

int canteloParseLevelObjectString(gmThread* thread) {
    if (!gmExpectParams(thread, 2) || !gmExpectString(thread, 0) || !gmExpectTable(thread, 1))
        return GM_EXCEPTION;
    gmMachine* machine = thread->getMachine();
    gmTableObject* target = thread->paramVar(1).getTableObject();
    const LevelObjectIds ids = parseLevelObjectString(gmParamText(thread, 0));
    gmCollectionGuard hold(machine);
    setText(machine, target, "levelId", ids.levelId);
    setText(machine, target, "uploadId", ids.uploadId);
    thread->pushTable(target);
    return GM_OK;
}

// Gives -1 to any call with at least one argument; the arguments are not looked at.
int networkLaurelUnlock(gmThread* thread) {
    if (thread->getNumParams() < 1) return GM_EXCEPTION;
    thread->pushInt(-1);
    return GM_OK;
}
