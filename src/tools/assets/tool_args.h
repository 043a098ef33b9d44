// Argument, text and byte helpers shared by every qb_assets action. Failures are reported once,
// through printToolError, whose 1 is the action's exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using ToolArgs = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

int printToolError(std::string_view message);
bool rejectUnknownOptions(const ToolArgs& args);
bool takeFlag(ToolArgs& args, std::string_view flag);
std::optional<std::string> takeOption(ToolArgs& args, std::string_view name);
std::vector<std::string> takeOptionValues(ToolArgs& args, std::string_view name);

std::string toLowerAscii(std::string_view text);
// White space, a sign and the leading digits, as atoi reads them.
long readDecimalInteger(const std::string& text);
// The longest leading decimal number, 0 without one; never NaN (no "nan", "inf" or hexadecimal).
double readDecimalNumber(const std::string& text);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

std::string bytesToHex(const std::uint8_t* data, std::size_t size);
inline std::string bytesToHex(const Bytes& bytes) {
    return bytesToHex(bytes.data(), bytes.size());
}
bool hexToBytes(std::string_view text, Bytes& out);

void appendU16BE(Bytes& out, std::uint16_t value);
void appendU32BE(Bytes& out, std::uint32_t value);
void appendU16LE(Bytes& out, std::uint16_t value);
void appendU32LE(Bytes& out, std::uint32_t value);

// Writes bytes as they are (names may hold any byte, NUL included).
void writeOut(std::FILE* stream, std::string_view text);
