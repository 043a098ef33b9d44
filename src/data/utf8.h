// The one UTF-8 encoder of the host: the JSON reader's \u escapes and the text code use it.
#pragma once

#include <cstdint>
#include <string>

// Appends the encoding of one code point. Nothing is rejected: surrogates and values past U+10FFFF
// are encoded like any other (callers that must not make them pass U+FFFD instead).
void appendUtf8(std::string& out, std::uint32_t codePoint);
