// The two text rules every file-system lookup relies on: path normalisation (backslashes become '/',
// runs of separators collapse, leading separators go) and the lookup key (normalised, ASCII lowered).
#pragma once

#include <string>
#include <string_view>

// Nothing else changes: letter case, ".", ".." and a trailing '/' stay as they are.
std::string normalizeVfsPath(std::string_view text);
void normalizeVfsPathInto(std::string_view text, std::string& out);

// Only 'A' to 'Z' are lowered; other bytes are kept (no locale, no Unicode folding).
std::string vfsLookupKey(std::string_view name);
void vfsLookupKeyInto(std::string_view name, std::string& out);
