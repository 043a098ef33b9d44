#include "data/vfs_path.h"

void normalizeVfsPathInto(std::string_view text, std::string& out) {
    out.clear();
    for (char c : text) {
        if (c == '\\') c = '/';
        if (c == '/' && (out.empty() || out.back() == '/')) continue;
        out.push_back(c);
    }
}

std::string normalizeVfsPath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    normalizeVfsPathInto(text, out);
    return out;
}

void vfsLookupKeyInto(std::string_view name, std::string& out) {
    normalizeVfsPathInto(name, out);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

std::string vfsLookupKey(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    vfsLookupKeyInto(name, out);
    return out;
}
