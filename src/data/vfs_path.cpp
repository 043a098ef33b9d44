#include "data/vfs_path.h"

namespace {

// One pass over the text into `out`, used as a plain buffer: backslashes turned, runs of separators
// and leading ones dropped, and for a lookup key the ASCII capitals lowered.
template <bool kLowered>
void rewritePath(std::string_view text, std::string& out) {
    out.resize(text.size());
    char* const begin = out.data();
    char* to = begin;
    for (char c : text) {
        if (c == '\\') c = '/';
        if (c == '/' && (to == begin || to[-1] == '/')) continue;
        if (kLowered && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        *to++ = c;
    }
    out.resize(std::size_t(to - begin));
}

}  // namespace

void normalizeVfsPathInto(std::string_view text, std::string& out) {
    rewritePath<false>(text, out);
}

std::string normalizeVfsPath(std::string_view text) {
    std::string out;
    normalizeVfsPathInto(text, out);
    return out;
}

void vfsLookupKeyInto(std::string_view name, std::string& out) {
    rewritePath<true>(name, out);
}

std::string vfsLookupKey(std::string_view name) {
    std::string out;
    vfsLookupKeyInto(name, out);
    return out;
}
