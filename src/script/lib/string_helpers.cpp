// String helper globals. Parameter checks follow one pattern: a count message when too few are
// given, then a type message per parameter in order; checks the scripts rely on failing quietly
// write nothing. Edited texts are built in one scratch buffer that keeps its capacity.

#include "script/lib/string_helpers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "script/host_params.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

// Gives scripts a library of native functions for time texts, number conversion, byte-wise text
// editing, character tests, searching, sorting and string streams. A native takes its parameters
// from the calling thread, pushes its result there and returns GM_OK or GM_EXCEPTION; several
// return GM_OK with nothing pushed when they have no result to give. Case and character tests
// cover ASCII bytes and ignore the locale. A string stream is a plain script table whose text sits
// under kStreamMember and is replaced by a new string on append. kStringHelpers ties script names
// to the natives, and gmBindStringHelpers registers that table with a machine.
constexpr const char* kStreamMember = "_hostStringStream";

// The buffer belongs to the machine, so every native on that machine shares it: push the finished
// text before anything else asks for the buffer. makeCase and FormatLevelName append straight away
// without clearing, so they rely on receiving it empty.
std::string& scratch(gmThread* a_thread) {
    return a_thread->getMachine()->scratchText();
}

void pushTruth(gmThread* a_thread, bool a_truth) {
    a_thread->pushInt(a_truth ? 1 : 0);
}

// Folds any int into 0 to 255 so the byte tests can take script codes directly: 321 becomes 65,
// 'A', and -1 becomes 255.
unsigned char lowByte(int a_code) {
    return static_cast<unsigned char>(a_code & 0xFF);
}
bool isLower(unsigned char a_c) {
    return a_c >= 'a' && a_c <= 'z';
}
bool isUpper(unsigned char a_c) {
    return a_c >= 'A' && a_c <= 'Z';
}
bool isLetter(unsigned char a_c) {
    return isLower(a_c) || isUpper(a_c);
}
bool isDigit(unsigned char a_c) {
    return a_c >= '0' && a_c <= '9';
}
// Space and the bytes 9 to 13, as the C library's isspace in the classic locale.
bool isSpace(unsigned char a_c) {
    return a_c == ' ' || (a_c >= 9 && a_c <= 13);
}
// The cast matters where char is signed, as bytes from 128 up would otherwise be negative. Those
// bytes pass through unchanged, so accented letters keep their case.
char foldLower(char a_c) {
    return isUpper(static_cast<unsigned char>(a_c)) ? static_cast<char>(a_c + 32) : a_c;
}
char foldUpper(char a_c) {
    return isLower(static_cast<unsigned char>(a_c)) ? static_cast<char>(a_c - 32) : a_c;
}

// Holds a new object in the host-owned set while it is being filled.
class HostOwnedHold {
public:
    HostOwnedHold(gmMachine* a_machine, gmObject* a_object) : m_machine(a_machine), m_object(a_object) {
        a_machine->addHostOwnedObject(a_object);
    }
    ~HostOwnedHold() { m_machine->removeHostOwnedObject(m_object); }
    // Copying is ruled out because each copy's destructor would remove the same object from the
    // set again.
    HostOwnedHold(const HostOwnedHold&) = delete;
    HostOwnedHold& operator=(const HostOwnedHold&) = delete;

private:
    gmMachine* m_machine;
    gmObject* m_object;
};

// ---- Time texts.

struct TimeParts {
    int m_minutes, m_seconds, m_hundredths;
};

// The time parameter as whole milliseconds; false for anything the time texts refuse.
bool timeParam(gmThread* a_thread, std::int64_t* a_ms) {
    if (a_thread->getNumParams() != 1) return false;
    const gmVariable& value = a_thread->param(0);
    // The comma makes the result true whatever was stored, so a time of 0 is accepted.
    if (value.isInt()) return *a_ms = value.getInt(), true;
    if (!value.isFloat()) return false;
    float f = value.getFloat();
    // Keeps floats to the range of an int. The upper bound is exclusive because 2147483648 is one
    // past the largest int, while the lower bound is itself a valid int. NaN and infinities are
    // refused here, before the conversion to an integer, which would be undefined for them.
    if (!std::isfinite(f) || f < -2147483648.0f || f >= 2147483648.0f) return false;
    *a_ms = static_cast<std::int64_t>(std::trunc(f));
    return true;
}

// Float steps in the order the displayed times were tuned with. The magnitude is taken in 64 bits
// so that the most negative int has one.
TimeParts timeParts(std::int64_t a_ms, std::int64_t a_limit) {
    std::int64_t m = a_ms < 0 ? -a_ms : a_ms;
    if (m > a_limit) m = a_limit;
    float f = static_cast<float>(m);
    float x = f * 0.001f;
    x = x * 0.016666668f;
    TimeParts parts;
    parts.m_minutes = static_cast<int>(x);
    float fraction = x - std::trunc(x);
    parts.m_seconds = static_cast<int>(fraction * 60.0f);
    // Hundredths come from the integer remainder rather than from x, whose fraction has already
    // been through two rounded multiplications.
    float below = f - static_cast<float>(m / 1000 * 1000);
    parts.m_hundredths = static_cast<int>(below * 0.1f);
    return parts;
}

int MakeTimeString(gmThread* a_thread) {
    std::int64_t ms = 0;
    if (!timeParam(a_thread, &ms)) return GM_EXCEPTION;
    TimeParts parts = timeParts(ms, INT64_MAX);
    // Only the minutes are capped here, and the seconds and hundredths keep running: 6023450 ms,
    // which is 100:23.45, shows as 99:23.45. MakeTimeTable caps the whole time instead.
    if (parts.m_minutes > 99) parts.m_minutes = 99;
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d.%02d", parts.m_minutes, parts.m_seconds, parts.m_hundredths);
    a_thread->pushNewString(text);
    return GM_OK;
}

// Returns the time in pieces: index 0 holds the pattern, and indexes 1 to 3 hold tables whose
// "untranslated" member is the two-digit text. For 83450 ms those texts are "01", "23" and "45".
int MakeTimeTable(gmThread* a_thread) {
    std::int64_t ms = 0;
    if (!timeParam(a_thread, &ms)) return GM_EXCEPTION;
    // The cap is 99 minutes, 59 seconds and 990 ms, so longer times stay at 99:59.99 and two
    // digits are enough for each part.
    TimeParts parts = timeParts(ms, 5999990);
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* table = machine->allocTableObject();
    {
        // The table is not on the thread's stack until the end, so the hold covers it through the
        // allocations below. Its scope closes just before the push, with no allocation in between.
        HostOwnedHold hold(machine, table);
        table->set(machine, 0, gmVariable(machine->allocStringObject("%1:%2.%3")));
        const int values[] = {parts.m_minutes, parts.m_seconds, parts.m_hundredths};
        for (int i = 0; i < 3; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "%02d", values[i]);
            gmTableObject* part = machine->allocTableObject();
            // Each part is linked into the held table before its string is allocated, so it is
            // already reachable during that allocation.
            table->set(machine, i + 1, gmVariable(part));
            part->setByString(machine, "untranslated", gmVariable(machine->allocStringObject(text)));
        }
    }
    a_thread->pushTable(table);
    return GM_OK;
}

// ---- Conversions.

int ConvertToInt(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    const char* text = a_thread->param(0).getStringObject()->getString();
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // When no number can be read, nothing is pushed and the call still succeeds. Trailing text is
    // ignored: "12abc" gives 12, "abc" gives no result.
    if (end != text) a_thread->pushInt(static_cast<int>(value));
    return GM_OK;
}

int ConvertToReal(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    const char* text = a_thread->param(0).getStringObject()->getString();
    char* end = nullptr;
    // strtof takes its decimal point from the C locale in force, and also accepts exponents such
    // as "1e3".
    float value = std::strtof(text, &end);
    if (end != text) a_thread->pushFloat(value);
    return GM_OK;
}

int ConvertMSStringToSecondInt(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    const char* text = a_thread->param(0).getStringObject()->getString();
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    // Divides before narrowing, so a millisecond count too large for an int still works:
    // "3000000000" gives 3000000. Division drops the remainder toward zero, so "1999" gives 1 and
    // "-1999" gives -1.
    if (end != text) a_thread->pushInt(static_cast<int>(value / 1000));
    return GM_OK;
}

int StringCompare(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2)) return GM_EXCEPTION;
    if (!a_thread->param(0).isString() || !a_thread->param(1).isString()) return GM_EXCEPTION;
    // Compares byte by byte, so capitals sort before lowercase letters and a text sorts before any
    // longer text it begins. The sign is reduced to -1, 0 or 1 because compare promises no
    // particular magnitude.
    int order = gmParamText(a_thread, 0).compare(gmParamText(a_thread, 1));
    a_thread->pushInt(order < 0 ? -1 : order > 0 ? 1 : 0);
    return GM_OK;
}

// Unlike the decimal conversions, this one has no parameter checks and always pushes an int; text
// without hex digits gives 0.
int ConvertHexStringToInt(gmThread* a_thread) {
    const char* text = a_thread->paramString(0, "");
    long value = std::strtol(text, nullptr, 16);
    // Values outside the int range are clamped, not wrapped, so "ffffffff" gives INT_MAX.
    // MakeHexString writes -1 as that text, which means negative numbers do not survive a round
    // trip.
    a_thread->pushInt(value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value));
    return GM_OK;
}

int MakeHexString(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectInt(a_thread, 0)) return GM_EXCEPTION;
    char text[16];
    // The unsigned cast prints negatives as their 32-bit pattern. Output is lowercase, without
    // prefix or padding: 255 gives "ff".
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(a_thread->param(0).getInt()));
    a_thread->pushNewString(text);
    return GM_OK;
}

// ---- Pieces of text.

int GetLength(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    const gmStringObject* text = a_thread->param(0).getStringObject();
    if (!text) return GM_EXCEPTION;
    a_thread->pushInt(text->getLength());
    return GM_OK;
}

int GetChar(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2) || !gmExpectInt(a_thread, 0) || !gmExpectString(a_thread, 1))
        return GM_EXCEPTION;
    int index = a_thread->param(0).getInt();
    std::string_view text = gmParamText(a_thread, 1);
    // An index outside the text is not an error: a string is still pushed and GM_OK returned.
    // Negative values must be ruled out before the cast to size_t, which would turn them into huge
    // positions.
    if (index < 0 || index >= static_cast<int>(text.size())) {
        gmPushText(a_thread, "");
    } else {
        gmPushText(a_thread, text.substr(static_cast<std::size_t>(index), 1));
    }
    return GM_OK;
}

int Backspace(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    std::string_view text = gmParamText(a_thread, 0);
    // Shortening an empty view is undefined, hence the test. One byte is removed, and the script's
    // own string is untouched because only the view shrinks.
    if (!text.empty()) text.remove_suffix(1);
    gmPushText(a_thread, text);
    return GM_OK;
}

int GetSubString(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 3) || !gmExpectInt(a_thread, 0) || !gmExpectInt(a_thread, 1) ||
        !gmExpectString(a_thread, 2)) {
        return GM_EXCEPTION;
    }
    int first = a_thread->param(0).getInt();
    int last = a_thread->param(1).getInt();
    std::string_view text = gmParamText(a_thread, 2);
    // Both ends are zero-based and inclusive: 1 and 3 on "abcdef" give "bcd", which is 3 - 1 + 1
    // bytes. A last index past the end is not trimmed to fit; the whole request takes this branch.
    if (first < 0 || last < first || last >= static_cast<int>(text.size())) {
        gmPushText(a_thread, "");
    } else {
        gmPushText(a_thread,
                   text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first) + 1));
    }
    return GM_OK;
}

int Char(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectInt(a_thread, 0)) return GM_EXCEPTION;
    char byte = static_cast<char>(lowByte(a_thread->param(0).getInt()));
    // A zero byte becomes an empty text rather than a string containing a terminator. Code 256
    // ends up here too, since only its low byte counts.
    gmPushText(a_thread, byte == '\0' ? std::string_view() : std::string_view(&byte, 1));
    return GM_OK;
}

// ---- Character tests.

int IsNumeric(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    std::string_view text = gmParamText(a_thread, 0);
    // all_of is true for an empty range, so emptiness needs its own test. Signs and decimal points
    // are not digits: "-5" and "1.5" both give 0.
    pushTruth(a_thread, !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                  return isDigit(static_cast<unsigned char>(c));
              }));
    return GM_OK;
}

int IsAlpha(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    std::string_view text = gmParamText(a_thread, 0);
    pushTruth(a_thread, text.size() == 1 && isLetter(static_cast<unsigned char>(text[0])));
    return GM_OK;
}

int IsWhitespace(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    const gmVariable& value = a_thread->param(0);
    // Stays -1, which matches no character below, when a string is not exactly one byte long; such
    // strings give 0 rather than an exception.
    int byte = -1;
    if (value.isInt()) {
        byte = lowByte(value.getInt());
    } else if (const gmStringObject* text = value.getStringObject()) {
        if (text->getLength() == 1) byte = static_cast<unsigned char>(text->getString()[0]);
    } else {
        return GM_EXCEPTION;
    }
    // Narrower than isSpace: a tab does not count here, though IsEntireStringWhitespace accepts
    // it.
    pushTruth(a_thread, byte == ' ' || byte == '\n' || byte == '\r');
    return GM_OK;
}

int IsEntireStringWhitespace(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    std::string_view text = gmParamText(a_thread, 0);
    // An empty text counts as all whitespace, the opposite of how IsNumeric treats one.
    pushTruth(a_thread, std::all_of(text.begin(), text.end(),
                                    [](char c) { return isSpace(static_cast<unsigned char>(c)); }));
    return GM_OK;
}

// One native per code test; the test is the function object's user data.
using ByteTest = bool (*)(unsigned char);
bool isAlphanumeric(unsigned char a_c) {
    return isLetter(a_c) || isDigit(a_c);
}
bool isBackspace(unsigned char a_c) {
    return a_c == 8 || a_c == 127;
}

int testCode(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectInt(a_thread, 0)) return GM_EXCEPTION;
    // User data points to a ByteTest variable, not to the function itself, because a function
    // pointer does not portably convert to a void pointer. It is read without a null test, so
    // every table entry using testCode must supply one.
    ByteTest test = *static_cast<const ByteTest*>(a_thread->getFunctionObject()->getUserData());
    pushTruth(a_thread, test(lowByte(a_thread->param(0).getInt())));
    return GM_OK;
}

// A string gets its case changed; an int is only tested for already having that case.
int makeCase(gmThread* a_thread, char (*a_fold)(char), bool (*a_hasCase)(unsigned char)) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    const gmVariable& value = a_thread->param(0);
    if (value.isInt()) {
        pushTruth(a_thread, a_hasCase(lowByte(value.getInt())));
        return GM_OK;
    }
    if (!gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    std::string& out = scratch(a_thread);
    for (char c : gmParamText(a_thread, 0)) out += a_fold(c);
    gmPushText(a_thread, out);
    return GM_OK;
}
int MakeLowercase(gmThread* a_thread) {
    return makeCase(a_thread, foldLower, isLower);
}
int MakeUppercase(gmThread* a_thread) {
    return makeCase(a_thread, foldUpper, isUpper);
}

// ---- Searching and prefixes.

int GetFirstOccurrence(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2) || !gmExpectString(a_thread, 0) || !gmExpectString(a_thread, 1))
        return GM_EXCEPTION;
    // The text searched for comes first and the text searched in second, the reverse of
    // BeginsWith. "lo" and "hello" give 3; no match gives -1.
    std::size_t at = gmParamText(a_thread, 1).find(gmParamText(a_thread, 0));
    a_thread->pushInt(at == std::string_view::npos ? -1 : static_cast<int>(at));
    return GM_OK;
}

int BeginsWith(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2) || !gmExpectString(a_thread, 0) || !gmExpectString(a_thread, 1))
        return GM_EXCEPTION;
    pushTruth(a_thread, gmParamText(a_thread, 0).starts_with(gmParamText(a_thread, 1)));
    return GM_OK;
}

// Only the text's leading whitespace is skipped, so a prefix that itself starts with whitespace
// cannot match. The text "  /Say hi" begins with "/say".
int BeginsWithSkipSpaceNoCase(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2) || !gmExpectString(a_thread, 0) || !gmExpectString(a_thread, 1))
        return GM_EXCEPTION;
    std::string_view text = gmParamText(a_thread, 0);
    std::string_view prefix = gmParamText(a_thread, 1);
    std::size_t start = 0;
    while (start < text.size() && isSpace(static_cast<unsigned char>(text[start]))) ++start;
    text.remove_prefix(start);
    // The length test has to come first: it keeps text[i] in range throughout the loop.
    bool begins = prefix.size() <= text.size();
    for (std::size_t i = 0; begins && i < prefix.size(); ++i)
        begins = foldLower(text[i]) == foldLower(prefix[i]);
    pushTruth(a_thread, begins);
    return GM_OK;
}

int CopyAndSetChar(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 3) || !gmExpectInt(a_thread, 0) || !gmExpectString(a_thread, 1) ||
        !gmExpectString(a_thread, 2)) {
        return GM_EXCEPTION;
    }
    int index = a_thread->param(0).getInt();
    std::string_view character = gmParamText(a_thread, 1);
    std::string_view text = gmParamText(a_thread, 2);
    // An empty replacement or an index outside the text leaves the script without a result, but
    // raises no exception.
    if (character.empty() || index < 0 || index >= static_cast<int>(text.size())) return GM_OK;
    std::string& out = scratch(a_thread);
    out = text;
    // Only the first byte of the replacement is used: index 1, "xy" and "abc" give "axc".
    out[static_cast<std::size_t>(index)] = character[0];
    gmPushText(a_thread, out);
    return GM_OK;
}

// Turns the listed marks into spaces and then trims, in that order so that marks at either end
// disappear as well: "^Ice/Cave" becomes " Ice Cave" and then "Ice Cave". Inner runs are not
// collapsed, so "a//b" keeps two spaces.
int FormatLevelName(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    std::string& out = scratch(a_thread);
    for (char c : gmParamText(a_thread, 0)) {
        bool blank = c == '\\' || c == '^' || c == '{' || c == '}' || c == '/' || c == '\n';
        out += blank ? ' ' : c;
    }
    // This view points into the scratch buffer, which must not change until the text is pushed.
    std::string_view name = out;
    std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        gmPushText(a_thread, "");
    } else {
        // Finding a first non-blank guarantees a last one, so the length here is at least 1.
        gmPushText(a_thread, name.substr(first, name.find_last_not_of(" \t") - first + 1));
    }
    return GM_OK;
}

// Builds a new table, indexed from 0, of the source table's strings in byte order; the source is
// left unchanged. Entries that are not strings are skipped, so the result can be shorter than the
// source, while duplicates are kept.
int SortAscending(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectTable(a_thread, 0)) return GM_EXCEPTION;
    const gmTableObject* table = a_thread->param(0).getTableObject();
    const gmVariable& mode = a_thread->paramVar(1);
    // Only an int 0 as second parameter sorts the keys; anything else sorts the values.
    bool byKey = mode.isInt() && mode.getInt() == 0;

    std::vector<gmStringObject*> texts;
    int cursor = -2;
    while (const gmTableNode* node = table->nextNode(&cursor)) {
        if (gmStringObject* text = (byKey ? node->m_key : node->m_value).getStringObject())
            texts.push_back(text);
    }
    std::stable_sort(texts.begin(), texts.end(), [](const gmStringObject* a, const gmStringObject* b) {
        return gmTextOf(a) < gmTextOf(b);
    });

    gmMachine* machine = a_thread->getMachine();
    gmTableObject* sorted = a_thread->pushNewTable();
    for (std::size_t i = 0; i < texts.size(); ++i)
        sorted->set(machine, static_cast<int>(i), gmVariable(texts[i]));
    return GM_OK;
}

// ---- String streams.

// The stream's text, or none when the value is not a table holding a string stream.
gmStringObject* streamText(gmThread* a_thread, int a_index) {
    gmTableObject* stream = a_thread->paramVar(a_index).getTableObject();
    if (!stream) return nullptr;
    return stream->getByString(a_thread->getMachine(), kStreamMember).getStringObject();
}

int StreamCreate(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    // Pushed before the string is allocated, so the table is already on the thread's stack and
    // needs no HostOwnedHold.
    gmTableObject* stream = a_thread->pushNewTable();
    stream->setByString(machine, kStreamMember, gmVariable(machine->allocStringObject("")));
    return GM_OK;
}

// Copies the current text and the new piece into the scratch buffer, then stores the result as a
// new string object. Each append therefore costs time in proportion to the whole text so far.
// Nothing is pushed for the script.
int StreamAppend(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2)) return GM_EXCEPTION;
    const gmStringObject* text = streamText(a_thread, 0);
    if (!text) return GM_EXCEPTION;
    const gmVariable& value = a_thread->param(1);
    std::string& out = scratch(a_thread);
    out = gmTextOf(text);
    char number[32];
    if (const gmStringObject* piece = value.getStringObject()) {
        out += gmTextOf(piece);
    } else if (value.isInt()) {
        std::snprintf(number, sizeof number, "%d", value.getInt());
        out += number;
    } else if (value.isFloat()) {
        // %g keeps six significant digits: 0.5 is appended as "0.5", but 1234567.0 as
        // "1.23457e+06".
        std::snprintf(number, sizeof number, "%g", static_cast<double>(value.getFloat()));
        out += number;
    } else {
        // Only the scratch buffer has changed at this point, so refusing a value leaves the stream
        // as it was.
        return GM_EXCEPTION;
    }
    gmMachine* machine = a_thread->getMachine();
    gmStringObject* joined = machine->allocStringObject(out.data(), static_cast<int>(out.size()));
    a_thread->param(0).getTableObject()->setByString(machine, kStreamMember, gmVariable(joined));
    return GM_OK;
}

int StreamGetString(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    gmStringObject* text = streamText(a_thread, 0);
    if (!text) return GM_EXCEPTION;
    // Pushes the stored string object itself. A later append swaps in a different object, so a
    // string fetched earlier keeps its text.
    a_thread->pushString(text);
    return GM_OK;
}

// Removes the text member but leaves the table with the script. From then on streamText finds
// nothing, so appending, reading or deleting again ends in GM_EXCEPTION.
int StreamDelete(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    if (!streamText(a_thread, 0)) return GM_EXCEPTION;
    a_thread->param(0).getTableObject()->removeByString(a_thread->getMachine(), kStreamMember);
    return GM_OK;
}

// These are named variables so that the table below can take their addresses; at namespace scope
// they last as long as the program, and so do the pointers handed out as user data.
constexpr ByteTest kIsLowercase = isLower, kIsUppercase = isUpper, kIsAlphanumeric = isAlphanumeric,
                   kIsBackspace = isBackspace;

// The names are what scripts call, so renaming one breaks the scripts that use it.
const gmFunctionEntry kStringHelpers[] = {
    {"STRINGHELPER_MakeTimeString", gmGuardedNative<MakeTimeString>, nullptr},
    {"STRINGHELPER_MakeTimeTable", gmGuardedNative<MakeTimeTable>, nullptr},
    {"STRINGHELPER_ConvertToInt", gmGuardedNative<ConvertToInt>, nullptr},
    {"STRINGHELPER_ConvertToReal", gmGuardedNative<ConvertToReal>, nullptr},
    {"STRINGHELPER_ConvertMSStringToSecondInt", gmGuardedNative<ConvertMSStringToSecondInt>, nullptr},
    {"STRINGHELPER_StringCompare", gmGuardedNative<StringCompare>, nullptr},
    {"STRINGHELPER_ConvertHexStringToInt", gmGuardedNative<ConvertHexStringToInt>, nullptr},
    {"STRINGHELPER_MakeHexString", gmGuardedNative<MakeHexString>, nullptr},
    {"STRINGHELPER_GetLength", gmGuardedNative<GetLength>, nullptr},
    {"STRINGHELPER_GetChar", gmGuardedNative<GetChar>, nullptr},
    {"STRINGHELPER_Backspace", gmGuardedNative<Backspace>, nullptr},
    {"STRINGHELPER_GetSubString", gmGuardedNative<GetSubString>, nullptr},
    {"STRINGHELPER_Char", gmGuardedNative<Char>, nullptr},
    {"STRINGHELPER_IsNumeric", gmGuardedNative<IsNumeric>, nullptr},
    {"STRINGHELPER_IsAlpha", gmGuardedNative<IsAlpha>, nullptr},
    {"STRINGHELPER_IsWhitespace", gmGuardedNative<IsWhitespace>, nullptr},
    {"STRINGHELPER_IsEntireStringWhitespace", gmGuardedNative<IsEntireStringWhitespace>, nullptr},
    {"STRINGHELPER_IsLowercase", gmGuardedNative<testCode>, &kIsLowercase},
    {"STRINGHELPER_IsUppercase", gmGuardedNative<testCode>, &kIsUppercase},
    {"STRINGHELPER_IsAlphanumeric", gmGuardedNative<testCode>, &kIsAlphanumeric},
    {"STRINGHELPER_IsBackspace", gmGuardedNative<testCode>, &kIsBackspace},
    {"STRINGHELPER_MakeLowercase", gmGuardedNative<MakeLowercase>, nullptr},
    {"STRINGHELPER_MakeUppercase", gmGuardedNative<MakeUppercase>, nullptr},
    {"STRINGHELPER_GetFirstOccurrence", gmGuardedNative<GetFirstOccurrence>, nullptr},
    {"STRINGHELPER_BeginsWith", gmGuardedNative<BeginsWith>, nullptr},
    {"STRINGHELPER_BeginsWithSkipSpaceNoCase", gmGuardedNative<BeginsWithSkipSpaceNoCase>, nullptr},
    {"STRINGHELPER_CopyAndSetChar", gmGuardedNative<CopyAndSetChar>, nullptr},
    {"STRINGHELPER_FormatLevelName", gmGuardedNative<FormatLevelName>, nullptr},
    {"STRINGHELPER_SortAscending", gmGuardedNative<SortAscending>, nullptr},
    {"STRINGSTREAM_Create", gmGuardedNative<StreamCreate>, nullptr},
    {"STRINGSTREAM_Append", gmGuardedNative<StreamAppend>, nullptr},
    {"STRINGSTREAM_GetString", gmGuardedNative<StreamGetString>, nullptr},
    {"STRINGSTREAM_Delete", gmGuardedNative<StreamDelete>, nullptr},
};

}  // namespace

void gmBindStringHelpers(gmMachine* a_machine) {
    // The count is taken from the array, so a new native needs only its row in the table.
    a_machine->registerLibrary(kStringHelpers, static_cast<int>(std::size(kStringHelpers)));
}
