/*
 * Loads the online settings from a JSON file, writes them back, and prepares single values for
 * display and for requests. Loading runs SettingsReader over the whole text into a copy of the
 * settings, tidies the URLs and checks the account number; the copy is handed over only when all
 * of that succeeds. configPath and unreadableFileAtPath carry state from a load to the next write,
 * which goes to the remembered path and first moves an unusable file aside. The reader, the getter
 * and the label share onlineSettingField for lookup by name.
 */
#include "online/online_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>

#include "platform/atomic_write.h"
#include "platform/fs.h"

namespace {

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits give at most 0xFFFF, so three bytes are enough. Example: 0xE9 takes the
// middle branch and gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

// Reads one object of string members; every failure names the byte where reading stopped.
class SettingsReader {
public:
    // Only a view is kept, so the text must outlive the reader. The position is not reset, so one
    // reader serves one read.
    explicit SettingsReader(std::string_view text) : m_text(text) {}

    // Members are stored as soon as they are read, so a failure halfway leaves the earlier ones in
    // settings; readOnlineSettings therefore passes a copy it can drop.
    bool read(OnlineSettings& settings, std::string& error) {
        skipSpace();
        if (atEnd() || m_text[m_pos] != '{') {
            error = "expected a JSON object";
            return false;
        }
        ++m_pos;
        skipSpace();
        if (!atEnd() && m_text[m_pos] == '}') return true;
        for (;;) {
            // Fresh strings for each member, because readString appends and a null value leaves
            // its string untouched.
            std::string key, value;
            bool keep = true;
            if (!readString(key)) return malformed(error);
            skipSpace();
            if (atEnd() || m_text[m_pos] != ':') return malformed(error);
            ++m_pos;
            skipSpace();
            if (!readValue(value, keep)) return malformed(error);
            if (keep) assign(settings, key, std::move(value));
            skipSpace();
            if (atEnd()) return malformed(error);
            if (m_text[m_pos] == '}') return true;
            if (m_text[m_pos] != ',') return malformed(error);
            // After a comma another key must follow: {"a":1,} fails in readString at the closing
            // brace and reports byte 7.
            ++m_pos;
        }
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }

    void skipSpace() {
        while (!atEnd() && isJsonSpace(m_text[m_pos])) ++m_pos;
    }

    bool malformed(std::string& error) const {
        error = "malformed JSON near byte " + std::to_string(m_pos < m_text.size() ? m_pos : m_text.size());
        return false;
    }

    // Appends the decoded string to out and leaves m_pos just past the closing quote. On failure
    // m_pos stays where reading stopped, for malformed to report.
    bool readString(std::string& out) {
        skipSpace();
        if (atEnd() || m_text[m_pos] != '"') return false;
        ++m_pos;
        while (!atEnd()) {
            char c = m_text[m_pos];
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c != '\\') {
                out.push_back(c);
                ++m_pos;
                continue;
            }
            if (++m_pos >= m_text.size()) return false;
            char escaped = m_text[m_pos];
            switch (escaped) {
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    ++m_pos;
                    // m_pos is at most the text size here, so the subtraction cannot wrap. A
                    // cut-off escape is reported at the end of the text.
                    if (m_text.size() - m_pos < 4) {
                        m_pos = m_text.size();
                        return false;
                    }
                    if (hexDigit(m_text[m_pos]) < 0) return false;
                    // Four bytes are always taken; their leading hexadecimal digits are the code.
                    unsigned code = 0;
                    for (int i = 0; i < 4 && hexDigit(m_text[m_pos + i]) >= 0; ++i)
                        code = code * 16 + unsigned(hexDigit(m_text[m_pos + i]));
                    appendUtf8(out, code);
                    m_pos += 4;
                    // The whole escape is already passed; the shared step below the switch would
                    // lose the next byte.
                    continue;
                }
                default:
                    out.push_back(escaped);
                    break;
            }
            ++m_pos;
        }
        return false;
    }

    // Steps over an object or array. It starts on the opening bracket, so depth is 1 after the
    // first byte, and it ends just past the bracket that brings depth back to 0. Brackets inside
    // strings are not counted: ["]"] ends at its last byte.
    bool skipNested() {
        int depth = 0;
        bool inString = false;
        while (!atEnd()) {
            char c = m_text[m_pos++];
            if (inString) {
                if (c == '\\') {
                    if (atEnd()) return false;
                    ++m_pos;
                } else if (c == '"') {
                    inString = false;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (--depth == 0) return true;
            }
        }
        return false;
    }

    // Gives a string decoded and a bare token as written, so accountId may be 123 or "123". An
    // object or array clears keep, and read drops it.
    bool readValue(std::string& out, bool& keep) {
        if (atEnd()) return false;
        char c = m_text[m_pos];
        if (c == '"') return readString(out);
        if (c == '{' || c == '[') {
            keep = false;
            return skipNested();
        }
        size_t start = m_pos;
        while (!atEnd()) {
            char t = m_text[m_pos];
            if (t == ',' || t == '}' || t == ']' || t == ' ' || t == '\t' || t == '\r' || t == '\n' ||
                t == '\0')
                break;
            ++m_pos;
        }
        if (m_pos == start) return false;
        std::string_view token = m_text.substr(start, m_pos - start);
        // null leaves out empty, so it acts like an empty string: it clears serverUrl, while
        // region keeps its value in assign.
        if (token != "null") out.assign(token);
        return true;
    }

    static void assign(OnlineSettings& settings, std::string_view key, std::string value) {
        if (std::string* field = onlineSettingField(settings, key)) {
            *field = std::move(value);
        } else if (key == "accountId") {
            settings.accountId = std::move(value);
        } else if (key == "region" || key == "language" || key == "imageBaseUrl") {
            // An empty value does not replace these three, so the defaults set in OnlineSettings
            // survive.
            if (value.empty()) return;
            (key == "region"     ? settings.region
             : key == "language" ? settings.language
                                 : settings.imageBaseUrl) = std::move(value);
        }
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Digits only, and small enough for the account number of the ticket login.
bool isAccountNumber(std::string_view text) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned digit = unsigned(c - '0');
        // Tested before multiplying, so value cannot overflow. After 1844674407370955161 a digit 5
        // is accepted and gives the largest 64-bit number, while 6 lowers the limit to
        // 1844674407370955160 and is refused. An empty text never gets here and passes.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

size_t codePointCount(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// The bytes of the first `count` code points.
std::string_view firstCodePoints(std::string_view text, size_t count) {
    // Cuts at the byte that starts the next code point, so no character is split. For "aéb" and a
    // count of 2, seen is 2 when the "b" at byte 3 is reached, and "aé" is returned.
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) return text.substr(0, i);
    }
    return text;
}

}  // namespace

bool readOnlineSettings(OnlineSettings& settings, const std::string& path, std::string& error) {
    settings.configPath = path;
    settings.unreadableFileAtPath = false;
    std::optional<std::string> text = platform::readWholeFile(path);
    if (!text) {
        // Nothing to read is no error; but something there that cannot be read is not overwritten.
        struct stat entry {};
        // lstat does not follow links, so a link whose target is missing also counts as something
        // there.
        settings.unreadableFileAtPath = ::lstat(path.c_str(), &entry) == 0;
        return true;
    }

    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)))
        std::fprintf(stderr, "[online] warning: %s can be read by other users of this computer\n",
                     path.c_str());

    // Starts from the caller's values, so members absent from the file keep them.
    OnlineSettings read = settings;
    SettingsReader reader(*text);
    bool ok = reader.read(read, error);
    if (ok) {
        while (!read.serverUrl.empty() && read.serverUrl.back() == '/') read.serverUrl.pop_back();
        // Slashes go first so that the suffix stands at the end: "host/kws/" becomes "host/kws"
        // and then "host".
        if (endsWith(read.serverUrl, "/kws")) read.serverUrl.resize(read.serverUrl.size() - 4);
        while (!read.imageBaseUrl.empty() && read.imageBaseUrl.back() == '/') read.imageBaseUrl.pop_back();
        if (!isAccountNumber(read.accountId)) {
            error = "accountId must be a decimal account number";
            ok = false;
        }
    }
    if (!ok) {
        // What a broken file held is unknown: start from the defaults and keep the file for its owner.
        settings = OnlineSettings{};
        settings.configPath = path;
        settings.unreadableFileAtPath = true;
        return false;
    }
    settings = std::move(read);
    return true;
}

std::string quoteJsonString(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out.push_back('"');
    for (char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// Builds the complete text in memory before touching any file. Members are written even when
// empty; configPath and unreadableFileAtPath are state of the running program and are left out.
bool writeOnlineSettings(OnlineSettings& settings, std::string& error) {
    const std::pair<const char*, const std::string*> members[] = {
        {"serverUrl", &settings.serverUrl}, {"accountId", &settings.accountId},
        {"onlineId", &settings.onlineId},   {"email", &settings.email},
        {"password", &settings.password},   {"region", &settings.region},
        {"language", &settings.language},   {"imageBaseUrl", &settings.imageBaseUrl},
    };
    std::string text = "{\n";
    for (size_t i = 0; i < std::size(members); ++i) {
        text += "    " + quoteJsonString(members[i].first) + ": " + quoteJsonString(*members[i].second);
        text += i + 1 < std::size(members) ? ",\n" : "\n";
    }
    text += "}\n";

    const std::string& path = settings.configPath;
    if (settings.unreadableFileAtPath) {
        const std::string aside = path + ".bad";
        if (::rename(path.c_str(), aside.c_str()) == 0) {
            std::fprintf(stderr, "[online] moved the unreadable %s to %s\n", path.c_str(), aside.c_str());
        } else if (errno != ENOENT) {
            // A file that has vanished meanwhile needs no moving; any other failure stops before
            // anything is written.
            error = "cannot move " + path + " aside: " + platform::errorText(errno);
            return false;
        }
        // Cleared at once, so a retry after a later failure does not try the move again.
        settings.unreadableFileAtPath = false;
    }

    // A file its owner made read-only stays read-only.
    struct stat info {};
    const bool readOnly = ::stat(path.c_str(), &info) == 0 && !(info.st_mode & S_IWUSR);
    platform::TempFile temp;
    if (!temp.create(path, nullptr, readOnly ? 0400 : 0600)) {
        error = "cannot write " + path + ".tmp";
        return false;
    }
    if (!temp.write(text.data(), text.size()) || !temp.flush()) {
        error = "cannot write " + temp.path();
        return false;
    }
    std::string reason;
    if (!temp.commit(&reason)) {
        error = "cannot replace " + path + ": " + reason;
        return false;
    }
    return true;
}

// Returns a pointer into settings, valid only while that object lives. accountId, region, language
// and imageBaseUrl are not reachable by name here; assign handles those keys itself.
std::string* onlineSettingField(OnlineSettings& settings, std::string_view name) {
    if (name == "serverUrl") return &settings.serverUrl;
    if (name == "onlineId") return &settings.onlineId;
    if (name == "email") return &settings.email;
    if (name == "password") return &settings.password;
    return nullptr;
}

std::string getOnlineSetting(OnlineSettings& settings, std::string_view name) {
    if (name == "password") return {};
    std::string* field = onlineSettingField(settings, name);
    return field ? *field : std::string();
}

std::string getOnlineSettingLabel(OnlineSettings& settings, std::string_view name, int maxChars) {
    std::string* field = onlineSettingField(settings, name);
    std::string label;
    if (!field || field->empty()) {
        label = "(not set)";
    } else if (name == "password") {
        // At most 12 asterisks, so a longer password does not show its length.
        label.assign(std::min<size_t>(codePointCount(*field), 12), '*');
    } else {
        label = *field;
    }
    const size_t limit = maxChars >= 9 ? size_t(maxChars) : 8;
    // Three places are kept for the dots, and limit is at least 8, so the subtraction cannot wrap.
    // "(not set)" has 9 characters and at limit 8 becomes "(not ...".
    if (codePointCount(label) > limit) label = std::string(firstCodePoints(label, limit - 3)) + "...";
    return label;
}

std::string normaliseEnteredServerUrl(std::string_view value) {
    while (!value.empty() && (value.back() == '/' || value.back() == ' ')) value.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (endsWith(value, "/kws")) value.remove_suffix(4);
    return std::string(value);
}

std::string urlWithoutUserInfo(std::string_view url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    const size_t at = url.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(url);
    return std::string(url.substr(0, start)) + std::string(url.substr(at + 1));
}
