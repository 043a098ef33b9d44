/*
 * Applies a patch script to a text held as a list of lines. The script is split the same way, and
 * each command is parsed, checked against the one before it, given its text block if it takes one,
 * and carried out on the list at once. Since commands have to move towards the top, an edit never
 * shifts a line that a later command addresses. The first bad command stops the work and leaves
 * the output string untouched.
 */
#include "data/ed_script.h"

#include <limits>

namespace {

// Nine digits reach at most 999999999, so the value cannot overflow 32 bits.
constexpr std::size_t kMaxDigits = 9;

bool parseNumber(std::string_view digits, std::uint32_t& value) {
    if (digits.empty() || digits.size() > kMaxDigits) return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + std::uint32_t(c - '0');
    }
    return true;
}

bool isTerminator(std::string_view line) {
    return line == "." || line == ".\n" || line == ".\r\n";
}

std::string_view withoutNewline(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

}  // namespace

std::vector<std::string> splitLinesKeepingEnds(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

bool parseEdCommand(std::string_view line, std::uint32_t& first, std::uint32_t& last, char& letter) {
    if (line.empty()) return false;
    if (line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 2) return false;
    letter = line.back();
    if (letter != 'a' && letter != 'c' && letter != 'd') return false;
    std::string_view address = line.substr(0, line.size() - 1);
    std::size_t comma = address.find(',');
    if (comma == std::string_view::npos) {
        if (!parseNumber(address, first)) return false;
        last = first;
        return true;
    }
    return parseNumber(address.substr(0, comma), first) && parseNumber(address.substr(comma + 1), last) &&
           last >= first;
}

bool applyEdScript(std::string_view text, std::string_view script, std::string& out, std::string& error) {
    std::vector<std::string> lines = splitLinesKeepingEnds(text);
    const std::vector<std::string> commands = splitLinesKeepingEnds(script);
    // Higher than any address of at most nine digits.
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();

    std::size_t i = 0;
    while (i < commands.size()) {
        const std::string lineNumber = std::to_string(i + 1);
        std::uint32_t first = 0, last = 0;
        char letter = 0;
        if (!parseEdCommand(withoutNewline(commands[i]), first, last, letter)) {
            error = "invalid ed command on script line " + lineNumber;
            return false;
        }
        // Address 0 is valid only for 'a', where it inserts ahead of the first line; 'a' also
        // refuses a range.
        bool inRange = last < limit && (letter == 'a' || first >= 1) && last <= lines.size() &&
                       (letter != 'a' || first == last);
        if (!inRange) {
            error = "ed command out of order or range on script line " + lineNumber;
            return false;
        }
        ++i;

        std::vector<std::string> block;
        if (letter != 'd') {
            while (i < commands.size() && !isTerminator(commands[i])) block.push_back(commands[i++]);
            if (i == commands.size()) {
                error = "unterminated ed text block";
                return false;
            }
            ++i;  // the terminator
        }

        auto at = lines.begin() + first;
        if (letter != 'a') at = lines.erase(lines.begin() + (first - 1), lines.begin() + last);
        lines.insert(at, block.begin(), block.end());
        limit = letter == 'a' ? std::uint64_t(first) + 1 : first;
    }

    out.clear();
    for (const std::string& line : lines) out += line;
    return true;
}
