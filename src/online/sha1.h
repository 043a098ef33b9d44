// SHA-1 (FIPS 180-4), which names a EULA text by its version. It identifies, it does not protect.
#pragma once

#include <string>
#include <string_view>

// The digest's five words each as "%08x": 40 lower-case hexadecimal digits.
std::string sha1Hex(std::string_view bytes);
