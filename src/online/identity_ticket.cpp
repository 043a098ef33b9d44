#include "online/identity_ticket.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <random>

namespace {

void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string bigEndian(std::uint64_t value, int bytes) {
    std::string out;
    appendBigEndian(out, value, bytes);
    return out;
}

void fillRandom(unsigned char* bytes, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
        if (got > 0) {
            filled += std::size_t(got);
        } else if (got < 0 && errno != EINTR) {
            // A kernel without getrandom: the library's device reads the same source.
            std::random_device device;
            for (; filled < count; ++filled) bytes[filled] = static_cast<unsigned char>(device());
        }
    }
}

}  // namespace

void appendTicketField(std::string& out, std::uint16_t type, std::string_view data) {
    appendBigEndian(out, type, 2);
    appendBigEndian(out, data.size() & 0xFFFF, 2);
    out.append(data);
}

std::string padOrCut(std::string_view bytes, std::size_t n) {
    std::string out(bytes.substr(0, n));
    out.resize(n, '\0');
    return out;
}

std::string randomTicketDigits() {
    std::string digits;
    unsigned char pool[32];
    while (digits.size() < 20) {
        fillRandom(pool, sizeof pool);
        // 250 is the largest multiple of ten a byte holds: the bytes above it would favour 0 to 5.
        for (unsigned char byte : pool)
            if (byte < 250 && digits.size() < 20) digits.push_back(static_cast<char>('0' + byte % 10));
    }
    return digits;
}

std::string buildIdentityTicketAt(std::uint64_t accountNumber, std::string_view name, std::string_view region,
                                  std::uint64_t issueTimeMs, std::string_view digits) {
    std::string body;
    appendTicketField(body, 0x0008, padOrCut(digits, 20));
    appendTicketField(body, 0x0001, std::string_view("\x00\x00\x01\x00", 4));
    appendTicketField(body, 0x0007, bigEndian(issueTimeMs, 8));
    appendTicketField(body, 0x0007, bigEndian(issueTimeMs + kTicketLifetimeMs, 8));
    appendTicketField(body, 0x0002, bigEndian(accountNumber, 8));
    appendTicketField(body, 0x0004, padOrCut(name.substr(0, 16), 32));
    appendTicketField(body, 0x0008, padOrCut(region.substr(0, 2), 4));
    appendTicketField(body, 0x0004, padOrCut("un", 4));
    appendTicketField(body, 0x0008, padOrCut("QX9417-KXQB31907_00", 24));
    body.append(std::string_view("\x00\x01\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16));

    std::string closing;
    appendTicketField(closing, 0x0008, std::string(4, '\0'));
    appendTicketField(closing, 0x0008, std::string(56, '\0'));

    std::string sections;
    appendTicketField(sections, 0x3000, body);
    appendTicketField(sections, 0x3002, closing);

    std::string ticket("\x21\x01\x00\x00", 4);
    appendBigEndian(ticket, sections.size(), 4);
    ticket += sections;
    return ticket;
}

std::string buildIdentityTicket(std::uint64_t accountNumber, std::string_view name, std::string_view region) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return buildIdentityTicketAt(accountNumber, name, region, std::uint64_t(ms), randomTicketDigits());
}
