// The subset of the classic ed language that patch scripts use: "a", "c" and "d" commands with one or
// two decimal addresses, given bottom-up, so each command's line numbers are still those of the
// original text. Lines keep their own line ends throughout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Lines that keep their "\n"; a last line without one is kept; no empty line after a final "\n".
std::vector<std::string> splitLinesKeepingEnds(std::string_view text);

// An address (N or N,M with M >= N, each of 1 to 9 digits) directly followed by 'a', 'c' or 'd'; one
// trailing "\r" is ignored.
bool parseEdCommand(std::string_view line, std::uint32_t& first, std::uint32_t& last, char& letter);

// The patched text, or false with a one-line reason in `error`.
bool applyEdScript(std::string_view text, std::string_view script, std::string& out, std::string& error);
