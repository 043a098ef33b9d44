// The community request family: 40 script functions, each a row of minimum, method, path, body,
// content type and result kind, run by one native. Rows with a step of their own (the index type,
// the own-identity follow, the hearts side request, the record form, the streamed-level text, the
// pictures, the level download and the three uploads) say so in their row.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "online/online_api.h"

inline constexpr std::size_t kCommunityRequestCount = 40;

// The rows as the online library registers them, in its order.
const std::array<OnlineApiRow, kCommunityRequestCount>& communityRequestRows();

// Whether a value may stand raw in a request path: no "?", "#", "\", control byte or blank, and no
// "." or ".." segment, so a value from a reply cannot reshape the request it goes into.
bool isSafePathValue(std::string_view text);
