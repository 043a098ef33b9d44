// SHA-256 (FIPS 180-4), as the overlay installer uses it to recognise files.
#pragma once

#include <string>
#include <string_view>

// The digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
