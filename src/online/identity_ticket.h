// The identity ticket the token login posts: a 248-byte document of typed big-endian fields naming
// the account, the player and the region, valid ten minutes. It proves nothing by itself: its
// random digits come fresh from the operating system for every ticket, and no key signs it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kIdentityTicketSize = 248;
inline constexpr std::uint64_t kTicketLifetimeMs = 600000;

std::string buildIdentityTicket(std::uint64_t accountNumber, std::string_view name, std::string_view region);
// As above at a given issue time, with the digits given (twenty ASCII digits).
std::string buildIdentityTicketAt(std::uint64_t accountNumber, std::string_view name, std::string_view region,
                                  std::uint64_t issueTimeMs, std::string_view digits);

void appendTicketField(std::string& out, std::uint16_t type, std::string_view data);
std::string padOrCut(std::string_view bytes, std::size_t n);
// Twenty decimal digits drawn from the operating system's random source without bias.
std::string randomTicketDigits();
