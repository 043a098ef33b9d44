// MD5 (RFC 1321): the digest that names archive entries. Not for anything that needs security.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using Md5 = std::array<std::uint8_t, 16>;

Md5 md5Digest(const std::uint8_t* data, std::size_t size);
inline Md5 md5Digest(const std::vector<std::uint8_t>& bytes) {
    return md5Digest(bytes.data(), bytes.size());
}
inline Md5 md5Digest(std::string_view text) {
    return md5Digest(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
