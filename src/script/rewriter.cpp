/*
 * Copies script text to an output string in one left-to-right pass, replacing the "?" and "->"
 * forms on the way. The main loop takes comments and literals whole and hands "?" and arrows to
 * their rules. The "?" rule must find the end of its operand to place the closing parenthesis, so
 * a small recursive descent emits the operand while reading it, and takes the output back when it
 * does not parse. The arrow rule judges by the output's tail, so all that precedes an arrow must
 * be emitted before it runs.
 */
#include "script/rewriter.h"

#include <cstring>

namespace {

// Words after which "->" is a member of `this`, not of the value before it.
constexpr const char* kArrowKeywords[] = {"return", "else", "local", "global", "member", "and",
                                          "or",     "not",  "in",    "do",     "yield",  "case"};

// Nested "?" operands recurse; past this depth the "?" is left for the scanner to reject.
constexpr int kMaxExistsDepth = 200;

// Plain range tests give the same answer under any locale, and bytes outside ASCII simply count as
// no identifier character.
bool isIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isIdentChar(char c) {
    return isIdentStart(c) || isDigit(c);
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class Rewriter {
public:
    // The text must not lie in the output string's own buffer, which is cleared here before
    // anything is read from it.
    Rewriter(const char* text, std::string& out) : s(text), n(std::strlen(text)), out(out) {
        out.clear();
        out.reserve(n + 32);
    }

    bool run() {
        while (pos < n) {
            // Comes first so that a "?" or "->" inside a string or comment is never taken for an
            // operator.
            if (copyCommentOrLiteral()) continue;
            if (s[pos] == '?') {
                existsRule();
            } else if (at("->")) {
                arrowRule();
            } else {
                out += s[pos++];
            }
        }
        return changed;
    }

private:
    // Reads past the end yield a zero byte, so callers can look ahead without a bounds check of
    // their own.
    char peek(size_t offset = 0) const { return pos + offset < n ? s[pos + offset] : '\0'; }
    bool at(const char* two) const { return peek() == two[0] && peek(1) == two[1]; }

    void copyTo(size_t end) {
        out.append(s + pos, end - pos);
        pos = end;
    }

    bool copyCommentOrLiteral() {
        if (at("//")) {
            size_t end = pos + 2;
            while (end < n && s[end] != '\n') ++end;
            if (end < n) ++end;  // the newline goes with the comment
            copyTo(end);
            return true;
        }
        if (at("/*")) {
            const char* close = std::strstr(s + pos + 2, "*/");
            // An unclosed comment runs to the end of the text.
            copyTo(close ? static_cast<size_t>(close - s) + 2 : n);
            return true;
        }
        char c = peek();
        if (c == '"' || c == '\'' || c == '`') {
            copyLiteral();
            return true;
        }
        return false;
    }

    void copyLiteral() {
        char quote = s[pos];
        size_t end = pos + 1;
        while (end < n) {
            char c = s[end];
            if (quote == '`') {
                // Backtick literals have no backslash escapes; a doubled backtick stands for one
                // inside and does not close the literal.
                if (c == '`' && end + 1 < n && s[end + 1] == '`') {
                    end += 2;
                    continue;
                }
            } else if (c == '\\') {
                // The escaped character is stepped over with its backslash, so \" does not close
                // the literal. A backslash as the last byte advances by one only, keeping the end
                // within the text.
                end += end + 1 < n ? 2 : 1;
                continue;
            }
            ++end;
            if (c == quote) break;
        }
        copyTo(end);
    }

    // Whitespace and comments between the parts of a "?" operand are dropped.
    void skip() {
        while (pos < n) {
            if (isSpace(s[pos])) {
                ++pos;
            } else if (at("//")) {
                while (pos < n && s[pos] != '\n') ++pos;
            } else if (at("/*")) {
                const char* close = std::strstr(s + pos + 2, "*/");
                pos = close ? static_cast<size_t>(close - s) + 2 : n;
            } else {
                break;
            }
        }
    }

    // On failure the output, position and changed flag go back to where they were, a bare "?" is
    // emitted and scanning resumes right after it. The false result makes a directly enclosing "?"
    // fail too, while a group ignores it and carries on.
    bool existsRule() {
        size_t mark = out.size();
        size_t start = pos;
        bool wasChanged = changed;
        out += "__qb_exists(";
        ++pos;
        ++depth;
        // The depth test comes first, so an operand that is too deep is not entered at all.
        bool accepted = depth <= kMaxExistsDepth && operand();
        --depth;
        if (accepted) {
            out += ')';
            changed = true;
        } else {
            out.resize(mark);
            out += '?';
            pos = start + 1;
            changed = wasChanged;
        }
        return accepted;
    }

    bool operand() {
        skip();
        for (;;) {
            char c = peek(), next = peek(1);
            // "->" is left for the member rule, and "-=", "+=" and "!=" are not prefixes. "?-x"
            // becomes "__qb_exists(-x)".
            bool prefix = c == '~' || (c == '-' && next != '>' && next != '=') ||
                          ((c == '!' || c == '+') && next != '=');
            if (!prefix) break;
            out += c;
            ++pos;
            skip();
        }
        if (peek() == '?') return existsRule();
        if (!primary()) return false;
        postfixes();
        return true;
    }

    bool primary() {
        skip();
        char c = peek();
        if (c == '"' || c == '\'' || c == '`') {
            copyLiteral();
            return true;
        }
        if (c == '(' || c == '{') {
            group();
            return true;
        }
        // A leading "." or arrow is an operand without a value before it: "?->x" gives
        // "__qb_exists(.x)", since the output then ends in an opening parenthesis.
        if (c == '.' || at("->")) return memberDot();
        if (isDigit(c)) {
            number();
            return true;
        }
        if (isIdentStart(c)) {
            size_t start = pos;
            identifier();
            size_t length = pos - start;
            // A function literal with its parameters and body, or a table with its parenthesised
            // part, belongs to the operand whole. Without a "(" the word is treated as an ordinary
            // identifier.
            bool isFunction = length == 8 && std::strncmp(s + start, "function", 8) == 0;
            bool isTable = length == 5 && std::strncmp(s + start, "table", 5) == 0;
            if (isFunction || isTable) {
                size_t afterWord = pos;
                skip();
                if (peek() == '(') {
                    group();
                    if (isFunction) {
                        skip();
                        if (peek() == '{') group();
                    }
                } else {
                    pos = afterWord;
                }
            }
            return true;
        }
        return false;
    }

    void postfixes() {
        for (;;) {
            // Space after the operand is dropped even when no postfix follows: "?a + b" becomes
            // "__qb_exists(a)+ b".
            skip();
            char c = peek();
            if (c == '.' || at("->")) {
                size_t mark = out.size(), start = pos;
                bool wasChanged = changed;
                if (!memberDot()) {
                    // The operand still counts without this postfix: for "?a.1" the call closes
                    // after "a" and ".1" is left to the caller.
                    out.resize(mark);
                    pos = start;
                    changed = wasChanged;
                    return;
                }
            } else if (c == '(' || c == '[') {
                group();
            } else if (c == ':') {
                // A colon belongs to the operand only as a method call, name and "(" included. The
                // lookahead runs on its own index, so any other colon stays unread: "?a:f(1)"
                // becomes "__qb_exists(a:f(1))", while in "?a : b" the operand ends at "a".
                size_t p = pos + 1;
                auto lineSpace = [&](size_t i) {
                    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
                    return i;
                };
                p = lineSpace(p);
                if (p >= n || !isIdentStart(s[p])) return;
                size_t nameStart = p;
                while (p < n && isIdentChar(s[p])) ++p;
                size_t nameEnd = p;
                p = lineSpace(p);
                if (p >= n || s[p] != '(') return;
                out += ':';
                out.append(s + nameStart, nameEnd - nameStart);
                pos = p;
                group();
            } else {
                return;
            }
        }
    }

    // "." or "->", then an identifier; false when no identifier follows.
    bool memberDot() {
        if (at("->")) {
            arrowRule();
        } else {
            out += '.';
            ++pos;
        }
        skip();
        if (!isIdentStart(peek())) return false;
        identifier();
        return true;
    }

    void identifier() {
        size_t end = pos;
        while (end < n && isIdentChar(s[end])) ++end;
        copyTo(end);
    }

    void number() {
        size_t end = pos;
        if (s[end] == '0' && end + 1 < n && (s[end + 1] == 'x' || s[end + 1] == 'X')) {
            end += 2;
            while (end < n && isHexDigit(s[end])) ++end;
            copyTo(end);
            return;
        }
        while (end < n && isDigit(s[end])) ++end;
        // The dot is taken with the number, otherwise the postfix loop would read it as a member
        // access.
        if (end < n && s[end] == '.') {
            ++end;
            while (end < n && isDigit(s[end])) ++end;
        }
        if (end < n && (s[end] == 'e' || s[end] == 'E')) {
            size_t e = end + 1;
            if (e < n && (s[e] == '+' || s[e] == '-')) ++e;
            // The exponent counts only when a digit follows; in "2em" the number is "2" and "em"
            // stays unread.
            if (e < n && isDigit(s[e])) {
                while (e < n && isDigit(s[e])) ++e;
                end = e;
            }
        }
        copyTo(end);
    }

    // Copies a bracketed part through its matching close, applying both rewrites inside. Only
    // brackets of the opening kind are counted; the others are copied like ordinary text. If the
    // close is missing, the group ends with the text and the operand is still accepted.
    void group() {
        char open = s[pos];
        char close = open == '(' ? ')' : open == '{' ? '}' : ']';
        out += open;
        ++pos;
        int level = 1;
        while (level > 0 && pos < n) {
            if (copyCommentOrLiteral()) continue;
            char c = s[pos];
            if (c == '?') {
                existsRule();
                continue;
            }
            if (at("->")) {
                arrowRule();
                continue;
            }
            if (c == open)
                ++level;
            else if (c == close)
                --level;
            out += c;
            ++pos;
        }
    }

    // "a->f" becomes "a.__qbarrow_f", but "return ->f" only gets the plain dot. The dot must be
    // written before the look back, which counts on it being the last character of the output.
    void arrowRule() {
        pos += 2;
        out += '.';
        changed = true;
        if (!memberOfValueBefore()) return;
        size_t p = pos;
        while (p < n && (s[p] == ' ' || s[p] == '\t')) ++p;
        // Blanks between arrow and name are dropped only here, so that the prefix joins the name:
        // "a-> f" gives "a.__qbarrow_f".
        if (p < n && isIdentStart(s[p])) {
            out += "__qbarrow_";
            pos = p;
        }
    }

    // Looks back past the new "." for what the arrow applies to.
    bool memberOfValueBefore() const {
        size_t i = out.size() - 1;
        while (i > 0) {
            char c = out[i - 1];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
            --i;
        }
        if (i == 0) return false;
        char c = out[i - 1];
        // A closing "]" counts as a value, but ")" does not, so "f()->x" becomes "f().x" without
        // the prefix.
        if (c == ']') return true;
        if (!isIdentChar(c)) return false;
        size_t end = i;
        while (i > 0 && isIdentChar(out[i - 1])) --i;
        for (const char* word : kArrowKeywords) {
            // The whole word is compared, so a name such as "myreturn" still counts as a value.
            if (std::strlen(word) == end - i && out.compare(i, end - i, word) == 0) return false;
        }
        return true;
    }

    const char* s;
    size_t n;
    size_t pos = 0;
    std::string& out;
    bool changed = false;
    int depth = 0;
};

}  // namespace

// Without a rewrite the output is a plain copy of the text; null text leaves it empty.
bool rewriteScriptDialect(const char* text, std::string& output) {
    if (!text) {
        output.clear();
        return false;
    }
    return Rewriter(text, output).run();
}
