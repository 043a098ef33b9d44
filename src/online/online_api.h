// The online library's script face: the 66 globals of the coordinator, the network names and the
// community functions, each bound once with the host's online context as its user data.
#pragma once

#include <array>
#include <cstddef>

#include "online/online_context.h"
#include "script/value.h"

class gmMachine;

inline constexpr std::size_t kOnlineApiCount = 66;

struct OnlineApiRow {
    const char* name;
    gmNativeFunction native;
};

// The rows in registration order.
const std::array<OnlineApiRow, kOnlineApiCount>& onlineApiRows();
void registerOnlineApi(OnlineContext& context, gmMachine* machine);
