// String methods. `this` is the string a method was read from; a method value called on anything
// else fails rather than reading it as a string. Results that need editing are built in one scratch
// buffer that keeps its capacity, so steady use allocates nothing but the interned result.

#include "script/lib/string_lib.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "script/host_params.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

// Joins insert this separator, while isSeparator accepts either slash on input. Separators already
// inside a path are kept as they are, so a result can mix both kinds.
constexpr char kSeparator = '\\';
// Used by TrimLeft and TrimRight when the script passes no set of its own; a given set replaces
// this one rather than adding to it.
constexpr std::string_view kDefaultTrimSet = " \t\v\r\n";
// Default for ReplaceCharsInSet. Its members are also refused as the replacement character while
// this set is in force.
constexpr std::string_view kDefaultReplaceSet = " \\/:-+";

bool isSeparator(char a_c) {
    return a_c == '\\' || a_c == '/';
}
bool inSet(std::string_view a_set, char a_c) {
    return a_set.find(a_c) != std::string_view::npos;
}
// Bytes outside A-Z pass through whether char is signed or not, since values of 128 and up fail
// one of the two range tests. 'A' is 65 and becomes 97, 'a'.
char lowerAscii(char a_c) {
    return a_c >= 'A' && a_c <= 'Z' ? static_cast<char>(a_c + 32) : a_c;
}
char upperAscii(char a_c) {
    return a_c >= 'a' && a_c <= 'z' ? static_cast<char>(a_c - 32) : a_c;
}

// The buffer belongs to the machine, so each method that takes it reuses the same one, and its
// content must be pushed before anything else asks for it. changeCase and ReplaceCharsInSet append
// without clearing first, so they rely on getting it empty.
std::string& scratch(gmThread* a_thread) {
    return a_thread->getMachine()->scratchText();
}

// Indexes count from 0, so index 1 needs at least two parameters. Methods with optional parameters
// test this before they read one.
bool hasParam(gmThread* a_thread, int a_index) {
    return a_thread->getNumParams() > a_index;
}

// Null when `this` is not a string. Callers turn that into GM_EXCEPTION before they use the
// pointer.
const gmStringObject* selfString(gmThread* a_thread) {
    return a_thread->getThis()->getStringObject();
}

// Copied first: a push may grow the stack that `this` lives in.
void pushSelf(gmThread* a_thread) {
    gmVariable self = *a_thread->getThis();
    a_thread->push(self);
}

// Limits a value to 0..a_length with the upper end included, so it serves both as a count and as a
// start for substr, which accepts a start equal to the size but throws beyond it.
int clampIndex(int a_value, int a_length) {
    return a_value < 0 ? 0 : a_value > a_length ? a_length : a_value;
}

// An int, or a float cut toward zero; false for any other value.
bool wholeNumber(const gmVariable& a_value, int* a_out) {
    // The comma operator stores the number and then yields true, so a converted 0 is not mistaken
    // for failure. On failure *a_out keeps its old value.
    if (a_value.isInt()) return *a_out = a_value.getInt(), true;
    if (a_value.isFloat()) return *a_out = gmFloatToInt(a_value.getFloat()), true;
    return false;
}

// Difference of the first differing bytes (as unsigned), 0 when equal.
int compareBytes(const char* a, const char* b, bool a_noCase) {
    // Works on the terminator rather than on lengths, so a zero byte inside a string ends the
    // comparison there. "a" against "B" gives 97 - 66 = 31, and with a_noCase 97 - 98 = -1.
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(a_noCase ? lowerAscii(*a) : *a);
        unsigned char y = static_cast<unsigned char>(a_noCase ? lowerAscii(*b) : *b);
        // When x equals y and both are 0 the strings ended together and the difference is 0. If
        // just one has ended, its 0 sorts the shorter string first.
        if (x != y || x == 0) return static_cast<int>(x) - static_cast<int>(y);
    }
}

// Beyond the float range the narrowing has no defined value; it saturates to an infinity.
float narrowToFloat(double a_value) {
    // This also catches the infinity that strtod returns on overflow. A NaN fails both tests and
    // goes through the plain cast.
    if (a_value > FLT_MAX) return HUGE_VALF;
    if (a_value < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(a_value);
}

// Position of the last slash of either kind, or npos when there is none; callers must test for
// npos before doing arithmetic on it.
std::size_t lastSeparator(std::string_view a_text) {
    return a_text.find_last_of("\\/");
}

// ---- Methods, in the order of the binding table.

int IsEmpty(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self) return GM_EXCEPTION;
    a_thread->pushInt(self->getLength() == 0 ? 1 : 0);
    return GM_OK;
}

int Length(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self) return GM_EXCEPTION;
    a_thread->pushInt(self->getLength());
    return GM_OK;
}

int Left(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self || !gmExpectParams(a_thread, 1) || !gmExpectInt(a_thread, 0)) return GM_EXCEPTION;
    // A negative count becomes 0 and gives an empty string; one past the length gives the whole
    // string.
    int count = clampIndex(a_thread->param(0).getInt(), self->getLength());
    gmPushText(a_thread, gmTextOf(self).substr(0, static_cast<std::size_t>(count)));
    return GM_OK;
}

int Right(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self || !gmExpectParams(a_thread, 1) || !gmExpectInt(a_thread, 0)) return GM_EXCEPTION;
    int count = clampIndex(a_thread->param(0).getInt(), self->getLength());
    // Turns the count into a start offset: for "hello" and 2 the start is 5 - 2 = 3, giving "lo".
    // The clamp keeps the subtraction within 0..length.
    gmPushText(a_thread, gmTextOf(self).substr(static_cast<std::size_t>(self->getLength() - count)));
    return GM_OK;
}

int RightAt(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self || !gmExpectParams(a_thread, 1) || !gmExpectInt(a_thread, 0)) return GM_EXCEPTION;
    // Here the parameter is a start offset, not a count as in Right: "hello" with 2 gives "llo". A
    // start at or past the end gives an empty string.
    int start = clampIndex(a_thread->param(0).getInt(), self->getLength());
    gmPushText(a_thread, gmTextOf(self).substr(static_cast<std::size_t>(start)));
    return GM_OK;
}

int Mid(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self || !gmExpectParams(a_thread, 2)) return GM_EXCEPTION;
    int start = 0, count = 0;
    // Either number may be a float, unlike in Left, Right and RightAt, where gmExpectInt checks
    // the parameter.
    if (!wholeNumber(a_thread->param(0), &start) || !wholeNumber(a_thread->param(1), &count)) {
        return GM_EXCEPTION;
    }
    // A negative start moves to 0 without shortening the count, so "hello" with (-2, 3) gives
    // "hel".
    start = clampIndex(start, self->getLength());
    if (count < 0) count = 0;
    // The count is checked against what remains after start, which avoids overflow in start +
    // count for huge counts. "hello" with (2, 10) leaves 5 - 2 = 3 bytes, "llo".
    int left = self->getLength() - start;
    if (count > left) count = left;
    gmPushText(a_thread,
               gmTextOf(self).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
    return GM_OK;
}

// Shared body of Compare and CompareNoCase. The pushed value is the byte difference from
// compareBytes, so scripts should test its sign or zero rather than expect -1 or 1.
int compareWith(gmThread* a_thread, bool a_noCase) {
    const gmStringObject* self = selfString(a_thread);
    if (!self || !gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    const gmStringObject* other = a_thread->param(0).getStringObject();
    if (!other) return GM_EXCEPTION;
    a_thread->pushInt(compareBytes(self->getString(), other->getString(), a_noCase));
    return GM_OK;
}
int Compare(gmThread* a_thread) {
    return compareWith(a_thread, false);
}
int CompareNoCase(gmThread* a_thread) {
    return compareWith(a_thread, true);
}

// Takes `this` directly instead of through selfString because numbers are accepted too: an int is
// returned as it is and a float goes through gmFloatToInt.
int Int(gmThread* a_thread) {
    const gmVariable& self = *a_thread->getThis();
    if (self.isInt()) {
        a_thread->pushInt(self.getInt());
    } else if (self.isFloat()) {
        a_thread->pushInt(gmFloatToInt(self.getFloat()));
    } else if (const gmStringObject* text = self.getStringObject()) {
        // As atoi: the long conversion, narrowed.
        a_thread->pushInt(static_cast<int>(std::strtol(text->getString(), nullptr, 10)));
    } else {
        return GM_EXCEPTION;
    }
    return GM_OK;
}

int Float(gmThread* a_thread) {
    const gmVariable& self = *a_thread->getThis();
    if (self.isInt()) {
        a_thread->pushFloat(static_cast<float>(self.getInt()));
    } else if (self.isFloat()) {
        a_thread->pushFloat(self.getFloat());
    } else if (const gmStringObject* text = self.getStringObject()) {
        // Parsed as a double and then narrowed, so "1e999" ends as an infinity. Text that does not
        // start with a number gives 0.
        a_thread->pushFloat(narrowToFloat(std::strtod(text->getString(), nullptr)));
    } else {
        return GM_EXCEPTION;
    }
    return GM_OK;
}

int String(gmThread* a_thread) {
    // A copy, not a reference as in Int and Float, because the string branch pushes the value
    // itself and a push may move the stack under a reference.
    const gmVariable self = *a_thread->getThis();
    char buffer[64];
    if (self.isString()) {
        a_thread->push(self);
    } else if (self.isInt()) {
        // The longest int, -2147483648, needs 11 characters and a terminator, well within the
        // buffer.
        std::snprintf(buffer, sizeof buffer, "%d", self.getInt());
        a_thread->pushNewString(buffer);
    } else if (self.isFloat()) {
        // "%f" of the largest float needs 46 bytes.
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(self.getFloat()));
        a_thread->pushNewString(buffer);
    } else {
        return GM_EXCEPTION;
    }
    return GM_OK;
}

// Shared body of Upper and Lower, which differ just in the byte function they pass. The length
// stays the same because each byte maps to one byte.
int changeCase(gmThread* a_thread, char (*a_change)(char)) {
    const gmStringObject* self = selfString(a_thread);
    if (!self) return GM_EXCEPTION;
    std::string& out = scratch(a_thread);
    for (char c : gmTextOf(self)) out += a_change(c);
    gmPushText(a_thread, out);
    return GM_OK;
}
int Upper(gmThread* a_thread) {
    return changeCase(a_thread, upperAscii);
}
int Lower(gmThread* a_thread) {
    return changeCase(a_thread, lowerAscii);
}

// Shared body of SpanIncluding and SpanExcluding: the leading run of bytes that are in the set, or
// that are not in it.
int span(gmThread* a_thread, bool a_including) {
    const gmStringObject* self = selfString(a_thread);
    if (!self || !gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    const gmStringObject* set = a_thread->param(0).getStringObject();
    if (!set) return GM_EXCEPTION;
    std::string_view text = gmTextOf(self);
    // The position found is the first byte that ends the run, so "123abc" with the set
    // "0123456789" gives 3 and "123" when including. An empty set gives an empty result when
    // including and the whole text when excluding.
    std::size_t end = a_including ? text.find_first_not_of(gmTextOf(set)) : text.find_first_of(gmTextOf(set));
    // When nothing ends the run, end is npos and substr returns the whole text.
    gmPushText(a_thread, text.substr(0, end));
    return GM_OK;
}
int SpanIncluding(gmThread* a_thread) {
    return span(a_thread, true);
}
int SpanExcluding(gmThread* a_thread) {
    return span(a_thread, false);
}

int AppendPath(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self || !hasParam(a_thread, 0)) return GM_EXCEPTION;
    const gmStringObject* part = a_thread->param(0).getStringObject();
    if (!part) return GM_EXCEPTION;
    // Optional second parameter, off by default. It decides whether the result ends with a
    // separator, whatever the two parts ended with.
    bool trailing = a_thread->paramInt(1, 0) != 0;

    std::string& out = scratch(a_thread);
    out = gmTextOf(self);
    // No separator is put in front when `this` is empty, so a relative part stays relative.
    if (!out.empty() && !isSeparator(out.back())) out += kSeparator;
    std::string_view rest = gmTextOf(part);
    // Drops one leading separator so that the joint has a single one: "a\" and "/b" give "a\b".
    // Further leading separators in the part are kept.
    if (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
    out += rest;
    // Normalises the end of the result. With an empty part, "a" has become "a\" by now and is cut
    // back to "a" unless trailing is set. At most one separator is removed, and an empty result
    // gets none.
    if (trailing && !out.empty()) {
        if (!isSeparator(out.back())) out += kSeparator;
    } else if (!out.empty() && isSeparator(out.back())) {
        out.pop_back();
    }
    gmPushText(a_thread, out);
    return GM_OK;
}

int ReplaceCharsInSet(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self) return GM_EXCEPTION;
    int code = '_';
    if (hasParam(a_thread, 0)) {
        if (!a_thread->param(0).isInt()) return GM_EXCEPTION;
        code = a_thread->param(0).getInt();
    }
    // A view, not a copy: it points at the constant or at the text of the parameter's string
    // object.
    std::string_view set = kDefaultReplaceSet;
    if (hasParam(a_thread, 1)) {
        const gmStringObject* given = a_thread->param(1).getStringObject();
        if (!given) return GM_EXCEPTION;
        set = gmTextOf(given);
    }
    // Just the low byte of the code counts, so 351 (256 + 95) means the same as 95, '_'.
    char replacement = static_cast<char>(code & 0xFF);
    // A replacement from the set would be replaced again by the next caller; 0 would cut the text.
    if (replacement == '\0' || inSet(set, replacement)) return GM_EXCEPTION;
    std::string& out = scratch(a_thread);
    for (char c : gmTextOf(self)) out += inSet(set, c) ? replacement : c;
    gmPushText(a_thread, out);
    return GM_OK;
}

int Find(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    int count = a_thread->getNumParams();
    if (!self || count < 1 || count > 2) return GM_EXCEPTION;
    int start = 0;
    if (count == 2) {
        if (!a_thread->param(1).isInt()) return GM_EXCEPTION;
        start = a_thread->param(1).getInt();
    }
    int length = self->getLength();
    // Start may equal the length, where an empty needle or a needle of 0 can still match. An empty
    // text gives -1 for any needle, and this comes before the needle's type is checked.
    if (start < 0 || start > length || length == 0) {
        a_thread->pushInt(-1);
        return GM_OK;
    }
    const gmVariable& needle = a_thread->param(0);
    std::size_t found;
    if (needle.isInt()) {
        // Searching through the terminator: a needle of 0 finds the end, as for ReverseFind.
        std::string_view withEnd(self->getString(), static_cast<std::size_t>(length) + 1);
        found = withEnd.find(static_cast<char>(needle.getInt() & 0xFF), static_cast<std::size_t>(start));
    } else if (const gmStringObject* text = needle.getStringObject()) {
        // An empty needle matches at start itself, so it returns the given start.
        found = gmTextOf(self).find(gmTextOf(text), static_cast<std::size_t>(start));
    } else {
        return GM_EXCEPTION;
    }
    a_thread->pushInt(found == std::string_view::npos ? -1 : static_cast<int>(found));
    return GM_OK;
}

int Reverse(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self) return GM_EXCEPTION;
    if (self->getLength() == 0) return GM_OK;
    std::string& out = scratch(a_thread);
    std::string_view text = gmTextOf(self);
    // Reverses by byte, so the order of bytes within a multi-byte character is reversed as well.
    out.assign(text.rbegin(), text.rend());
    gmPushText(a_thread, out);
    return GM_OK;
}

int ReverseFind(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self || !gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    const gmVariable& needle = a_thread->param(0);
    int length = self->getLength();
    std::size_t found;
    if (needle.isInt()) {
        // The view includes the terminator, so a needle of 0 gives the length. On an empty string
        // that is 0, whereas Find gives -1 there.
        std::string_view withEnd(self->getString(), static_cast<std::size_t>(length) + 1);
        found = withEnd.rfind(static_cast<char>(needle.getInt() & 0xFF));
    } else if (const gmStringObject* text = needle.getStringObject()) {
        std::string_view hay = gmTextOf(self), what = gmTextOf(text);
        if (what.empty()) {
            // An empty needle occurs last at the very end; searching for it would never advance.
            found = hay.size();
        } else {
            found = std::string_view::npos;
            // Walks forward over matches that do not overlap and keeps the last one, which can
            // differ from rfind: in "aaa" the needle "aa" matches at 0, the search resumes at 2
            // and finds nothing, so the result is 0 where rfind would give 1.
            for (std::size_t at = hay.find(what); at != std::string_view::npos;
                 at = hay.find(what, at + what.size())) {
                found = at;
            }
        }
    } else {
        return GM_EXCEPTION;
    }
    a_thread->pushInt(found == std::string_view::npos ? -1 : static_cast<int>(found));
    return GM_OK;
}

int GetAt(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self || !gmExpectParams(a_thread, 1) || !gmExpectInt(a_thread, 0)) return GM_EXCEPTION;
    int index = a_thread->param(0).getInt();
    // The signed cast makes bytes from 128 up negative on each platform: byte 233 is pushed as
    // -23. An index out of range pushes nothing.
    if (index >= 0 && index < self->getLength())
        a_thread->pushInt(static_cast<signed char>(self->getString()[index]));
    return GM_OK;
}

int SetAt(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self || !gmExpectParams(a_thread, 1) || !gmExpectInt(a_thread, 0) || !gmExpectInt(a_thread, 1))
        return GM_EXCEPTION;
    int index = a_thread->param(0).getInt();
    // An index out of range is not an error: the string comes back unchanged and the value to
    // store is ignored.
    if (index < 0 || index >= self->getLength()) {
        pushSelf(a_thread);
        return GM_OK;
    }
    std::string& out = scratch(a_thread);
    out = gmTextOf(self);
    // Masking to the low byte lets a value from GetAt be stored back: -23 & 0xFF is 233 again. The
    // edit is made on the scratch copy, so `this` keeps its text.
    out[static_cast<std::size_t>(index)] = static_cast<char>(a_thread->param(1).getInt() & 0xFF);
    gmPushText(a_thread, out);
    return GM_OK;
}

// Shared body of TrimLeft and TrimRight; each call trims one end. A given set that is not a string
// fails even when the text is empty, since it is checked first.
int trim(gmThread* a_thread, bool a_left) {
    const gmStringObject* self = selfString(a_thread);
    if (!self) return GM_EXCEPTION;
    std::string_view set = kDefaultTrimSet;
    if (hasParam(a_thread, 0)) {
        const gmStringObject* given = a_thread->param(0).getStringObject();
        if (!given) return GM_EXCEPTION;
        set = gmTextOf(given);
    }
    if (self->getLength() == 0) {
        pushSelf(a_thread);
        return GM_OK;
    }
    std::string_view text = gmTextOf(self);
    if (a_left) {
        std::size_t first = text.find_first_not_of(set);
        // If each byte is in the set the result is empty. The npos test is needed because substr
        // would throw on a start of npos.
        text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    } else {
        std::size_t last = text.find_last_not_of(set);
        // The last kept byte is included, hence last + 1: "ab  " has last = 1 and keeps 2 bytes.
        text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
    }
    gmPushText(a_thread, text);
    return GM_OK;
}
int TrimLeft(gmThread* a_thread) {
    return trim(a_thread, true);
}
int TrimRight(gmThread* a_thread) {
    return trim(a_thread, false);
}

// Text after the last separator, or the whole text if there is none. A path ending in a separator,
// such as "a/b/", gives an empty name. The result is a view into a_text and lives no longer than
// it.
std::string_view fileNameOf(std::string_view a_text) {
    std::size_t separator = lastSeparator(a_text);
    return separator == std::string_view::npos ? a_text : a_text.substr(separator + 1);
}

int GetFilenameNoExt(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self) return GM_EXCEPTION;
    std::string_view name = fileNameOf(gmTextOf(self));
    // Cuts at the last dot of the name, so "dir/a.tar.gz" gives "a.tar" and ".cfg" gives an empty
    // string. Without a dot rfind returns npos and the whole name is kept.
    gmPushText(a_thread, name.substr(0, name.rfind('.')));
    return GM_OK;
}

int GetFilename(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self) return GM_EXCEPTION;
    gmPushText(a_thread, fileNameOf(gmTextOf(self)));
    return GM_OK;
}

// The optional int flag of GetExtension and GetPath; anything but an int fails.
bool optionalFlag(gmThread* a_thread, bool* a_flag) {
    *a_flag = false;
    // A missing flag is valid and leaves the false set above; the return value reports whether the
    // parameter was acceptable, not the flag itself.
    if (!hasParam(a_thread, 0)) return true;
    if (!a_thread->param(0).isInt()) return false;
    *a_flag = a_thread->param(0).getInt() != 0;
    return true;
}

int GetExtension(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    bool withDot = false;
    if (!self || !optionalFlag(a_thread, &withDot)) return GM_EXCEPTION;
    std::string_view text = gmTextOf(self);
    std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) {
        gmPushText(a_thread, "");
    } else {
        // "a.txt" gives ".txt" with the flag and "txt" without. If the dot is the last byte, dot +
        // 1 equals the size and substr returns an empty view.
        gmPushText(a_thread, text.substr(withDot ? dot : dot + 1));
    }
    return GM_OK;
}

int SetExtension(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    if (!self) return GM_EXCEPTION;
    std::string_view extension;
    if (hasParam(a_thread, 0)) {
        const gmStringObject* given = a_thread->param(0).getStringObject();
        if (!given) return GM_EXCEPTION;
        extension = gmTextOf(given);
    }
    // The extension may be given with or without its dot; one is dropped here because one is added
    // below. Both "txt" and ".txt" turn "a.doc" into "a.txt".
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    std::string_view text = gmTextOf(self);
    std::string& out = scratch(a_thread);
    // Without a dot rfind gives npos and the whole text is kept. A missing or empty extension, or
    // a lone ".", therefore just removes the old extension.
    out = text.substr(0, text.rfind('.'));
    if (!extension.empty()) {
        out += '.';
        out += extension;
    }
    gmPushText(a_thread, out);
    return GM_OK;
}

int GetPath(gmThread* a_thread) {
    const gmStringObject* self = selfString(a_thread);
    bool withSeparator = false;
    if (!self || !optionalFlag(a_thread, &withSeparator)) return GM_EXCEPTION;
    std::string_view text = gmTextOf(self);
    std::size_t separator = lastSeparator(text);
    if (separator == std::string_view::npos) {
        gmPushText(a_thread, "");
    } else {
        // "a/b.txt" gives "a/" with the flag and "a" without. For "/x" the flag decides between
        // "/" and an empty string.
        gmPushText(a_thread, text.substr(0, withSeparator ? separator + 1 : separator));
    }
    return GM_OK;
}

// Script names paired with their functions. The methods are reached through gmGuardedNative, so a
// new one needs a row here with the same wrapper; the count at registration follows from the
// array.
constexpr gmFunctionEntry kStringMethods[] = {
    {"IsEmpty", gmGuardedNative<IsEmpty>, nullptr},
    {"Length", gmGuardedNative<Length>, nullptr},
    {"Left", gmGuardedNative<Left>, nullptr},
    {"Right", gmGuardedNative<Right>, nullptr},
    {"RightAt", gmGuardedNative<RightAt>, nullptr},
    {"Mid", gmGuardedNative<Mid>, nullptr},
    {"Compare", gmGuardedNative<Compare>, nullptr},
    {"CompareNoCase", gmGuardedNative<CompareNoCase>, nullptr},
    {"Int", gmGuardedNative<Int>, nullptr},
    {"Float", gmGuardedNative<Float>, nullptr},
    {"String", gmGuardedNative<String>, nullptr},
    {"Upper", gmGuardedNative<Upper>, nullptr},
    {"Lower", gmGuardedNative<Lower>, nullptr},
    {"SpanIncluding", gmGuardedNative<SpanIncluding>, nullptr},
    {"SpanExcluding", gmGuardedNative<SpanExcluding>, nullptr},
    {"AppendPath", gmGuardedNative<AppendPath>, nullptr},
    {"ReplaceCharsInSet", gmGuardedNative<ReplaceCharsInSet>, nullptr},
    {"Find", gmGuardedNative<Find>, nullptr},
    {"Reverse", gmGuardedNative<Reverse>, nullptr},
    {"ReverseFind", gmGuardedNative<ReverseFind>, nullptr},
    {"GetAt", gmGuardedNative<GetAt>, nullptr},
    {"SetAt", gmGuardedNative<SetAt>, nullptr},
    {"TrimLeft", gmGuardedNative<TrimLeft>, nullptr},
    {"TrimRight", gmGuardedNative<TrimRight>, nullptr},
    {"GetFilenameNoExt", gmGuardedNative<GetFilenameNoExt>, nullptr},
    {"GetFilename", gmGuardedNative<GetFilename>, nullptr},
    {"GetExtension", gmGuardedNative<GetExtension>, nullptr},
    {"SetExtension", gmGuardedNative<SetExtension>, nullptr},
    {"GetPath", gmGuardedNative<GetPath>, nullptr},
};

// ---- Operators.

// a ^ b: the two joined with one separator between them; null unless both are strings.
void joinPaths(gmThread* a_thread, gmVariable* a_operands) {
    // Slot 0 is both the left operand and the place of the result, so it is overwritten just when
    // the outcome is known.
    const gmStringObject* a = a_operands[0].getStringObject();
    const gmStringObject* b = a_operands[1].getStringObject();
    if (!a || !b) {
        a_operands[0].setNull();
        return;
    }
    // With one side empty the other is returned untouched, including its leading or trailing
    // separators, unlike AppendPath, which cleans up the end. These two returns also guarantee
    // that back() and front() below have a byte to read.
    if (a->getLength() == 0) {
        a_operands[0] = a_operands[1];
        return;
    }
    if (b->getLength() == 0) return;
    std::string& out = scratch(a_thread);
    out = gmTextOf(a);
    if (!isSeparator(out.back())) out += kSeparator;
    std::string_view rest = gmTextOf(b);
    // "a\" ^ "/b" gives "a\b". A separator at the end of the right operand stays, so "a" ^ "b\"
    // gives "a\b\".
    if (isSeparator(rest.front())) rest.remove_prefix(1);
    out += rest;
    a_operands[0].setString(
        a_thread->getMachine()->allocStringObject(out.data(), static_cast<int>(out.size())));
}

// Operators cannot fail; running out of memory leaves null.
void stringPathJoin(gmThread* a_thread, gmVariable* a_operands) {
    // The operators are registered without gmGuardedNative, so an exception from growing the
    // buffer or allocating the string is stopped here.
    try {
        joinPaths(a_thread, a_operands);
    } catch (...) {
        a_operands[0].setNull();
    }
}

// s[i]: the byte at i as a signed 8-bit int; null for any other index.
void stringIndex(gmThread*, gmVariable* a_operands) {
    const gmStringObject* text = a_operands[0].getStringObject();
    const gmVariable& key = a_operands[1];
    // The type test must come before getInt, and the range test before the byte is read. "abc"[1]
    // gives 98; index 3 gives null, as the terminator is not reachable.
    if (text && key.isInt() && key.getInt() >= 0 && key.getInt() < text->getLength()) {
        a_operands[0].setInt(static_cast<signed char>(text->getString()[key.getInt()]));
    } else {
        a_operands[0].setNull();
    }
}

}  // namespace

// Attaches the methods and the two operators to the string type of this machine. In scripts
// O_BIT_XOR is the ^ that joins paths, and O_GETIND reads a byte by index.
void gmBindStringLibrary(gmMachine* a_machine) {
    a_machine->registerTypeOperator(GM_STRING, O_BIT_XOR, nullptr, stringPathJoin);
    a_machine->registerTypeOperator(GM_STRING, O_GETIND, nullptr, stringIndex);
    a_machine->registerTypeLibrary(GM_STRING, kStringMethods, static_cast<int>(std::size(kStringMethods)));
}
