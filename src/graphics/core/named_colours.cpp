/*
 * Keeps a table of colours by name, fills it from whitespace-separated text and lets a numbered
 * scheme override plain names with prefixed variants. Text passes through WordReader and readReal
 * into set, which gives each new name the next id. Schemes act in two ways: applyScheme copies
 * variants over their plain names, while lookupScheme tries the prefixed name first. Load colours
 * before applying a scheme, since variants read later are not copied until it is applied again.
 */
#include "graphics/core/named_colours.h"

#include <cstdlib>

const char* const kSchemeRoles[47] = {
    "debug",
    "ground_out",
    "ground_fill",
    "ground_noClimb_fill",
    "ground_noClimb_out",
    "clear",
    "grid",
    "gridAlpha",
    "note_got_fill",
    "note_got_out",
    "note_fill",
    "note_out",
    "screenClear",
    "edit_grid",
    "edit_beatMarker",
    "edit_hint",
    "edit_preview_fill",
    "edit_preview_out",
    "edit_selected",
    "edit_map_fill",
    "edit_map_out",
    "edit_map_lit",
    "edit_map_cur",
    "score_fill",
    "score_out",
    "danger_fill",
    "danger_out",
    "interact_fill",
    "interact_out",
    "bg_fill",
    "bg_out",
    "boulder_fill",
    "boulder_out",
    "fg_fill",
    "fg_out",
    "struct_fill",
    "struct_out",
    "structVis_fill",
    "structVis_out",
    "vibe_fill",
    "vibe_out",
    "creature_fill",
    "creature_out",
    "player_fill",
    "player_out",
    "game_fill",
    "game_out",
};

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal real and nothing else: sign, digits, fraction, exponent.
bool readReal(std::string_view word, float& out) {
    std::size_t i = 0, digits = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    while (i < word.size() && isDigit(word[i])) ++i, ++digits;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && isDigit(word[i])) ++i, ++digits;
    }
    // Accepts ".5" and "5." but not a lone "."; an empty word also fails here, which is how a
    // record cut short by the end of the text is caught.
    if (digits == 0) return false;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < word.size() && isDigit(word[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    if (i != word.size()) return false;
    // The checks above are needed because strtof alone would also take "inf", "nan", hex and
    // trailing junk. The copy supplies the terminating null that a string_view lacks.
    out = std::strtof(std::string(word).c_str(), nullptr);
    return true;
}

// Walks whitespace-separated words, knowing the line and column of each.
class WordReader {
public:
    explicit WordReader(std::string_view text) : m_text(text) {}
    // Empty at the end of the text.
    std::string_view next() {
        while (m_at < m_text.size() && isSpace(m_text[m_at])) step();
        // Saved after the spaces are skipped, so line() and column() give the start of the word
        // last returned, not the reading position.
        m_wordLine = m_line;
        m_wordColumn = m_column;
        const std::size_t start = m_at;
        while (m_at < m_text.size() && !isSpace(m_text[m_at])) step();
        return m_text.substr(start, m_at - start);
    }
    std::size_t line() const { return m_wordLine; }
    std::size_t column() const { return m_wordColumn; }

private:
    void step() {
        if (m_text[m_at] == '\n') {
            ++m_line;
            m_column = 1;
        } else {
            // Columns count bytes from 1; a tab counts as one.
            ++m_column;
        }
        ++m_at;
    }
    // Not owned: the text must outlive the reader and the words it hands out.
    std::string_view m_text;
    std::size_t m_at = 0, m_line = 1, m_column = 1;
    std::size_t m_wordLine = 1, m_wordColumn = 1;
};

}  // namespace

int schemeRoleIndex(std::string_view a_name) {
    // The bound must match the array's length. An unknown name yields 0, the same index as
    // "debug", so callers cannot tell the two apart.
    for (int i = 0; i < 47; ++i) {
        if (a_name == kSchemeRoles[i]) return i;
    }
    return 0;
}

std::string schemePrefix(int a_scheme) {
    return "s" + std::to_string(a_scheme) + "_";
}

void NamedColourTable::set(const std::string& a_name, const ColourValue& a_colour) {
    // Setting a known name replaces its colour but keeps its id.
    auto found = m_colours.find(a_name);
    if (found != m_colours.end()) {
        found->second.colour = a_colour;
        return;
    }
    // The id is the name's index in m_names, so it must be taken before the push_back below.
    m_colours.emplace(a_name, Entry{a_colour, static_cast<int>(m_names.size())});
    m_names.push_back(a_name);
}

const ColourValue* NamedColourTable::find(std::string_view a_name) const {
    auto found = m_colours.find(a_name);
    return found == m_colours.end() ? nullptr : &found->second.colour;
}

int NamedColourTable::idOf(std::string_view a_name) const {
    auto found = m_colours.find(a_name);
    return found == m_colours.end() ? -1 : found->second.id;
}

bool NamedColourTable::lookupScheme(std::string_view a_name, ColourValue& a_colour) const {
    // Without this, an empty name under a scheme would look up the bare prefix.
    if (a_name.empty()) return false;
    if (m_scheme != 0) {
        // With scheme 2, "grid" is tried as "s2_grid" and then as "grid". The member buffer is
        // rewritten by each such lookup, even though the method is const.
        m_scratch = schemePrefix(m_scheme);
        m_scratch.append(a_name);
        if (const ColourValue* variant = find(m_scratch)) {
            a_colour = *variant;
            return true;
        }
    }
    const ColourValue* plain = find(a_name);
    if (!plain) return false;
    a_colour = *plain;
    return true;
}

ColoursReadResult NamedColourTable::read(std::string_view a_text) {
    ColoursReadResult result;
    WordReader words(a_text);
    for (;;) {
        const std::string_view name = words.next();
        if (name.empty()) return result;
        // Taken now because reading the channels moves the reader's position on; an error
        // therefore points at the record's name, not at the bad number.
        const std::size_t line = words.line(), column = words.column();
        // The text has no alpha, so the default of 1 stays.
        ColourValue colour;
        float* channels[3] = {&colour.r, &colour.g, &colour.b};
        bool whole = true;
        for (float* channel : channels) {
            if (!readReal(words.next(), *channel)) {
                whole = false;
                break;
            }
        }
        if (!whole) {
            // Reading stops at the first bad record; those before it remain in the table, and the
            // bad one is not stored.
            result.ok = false;
            result.line = line;
            result.column = column;
            return result;
        }
        set(std::string(name), colour);
        ++result.records;
    }
}

void NamedColourTable::applyScheme(int a_scheme) {
    m_scheme = a_scheme;
    // Scheme 0 only switches off the prefixed lookup; plain names overwritten by an earlier scheme
    // keep those colours.
    if (a_scheme == 0) return;
    SchemeVariants& variants = m_variants[a_scheme];
    // The name list only grows, so its size is enough to show whether the cached pairs are
    // current. Changed colours need no rebuild, as they are fetched afresh below.
    if (variants.roles.empty() || variants.builtAt != m_names.size()) {
        variants.roles.clear();
        const std::string prefix = schemePrefix(a_scheme);
        for (const std::string& name : m_names) {
            // The prefix ends in an underscore, so scheme 1 does not pick up names starting with
            // "s12_".
            if (name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
                variants.roles.emplace_back(name.substr(prefix.size()), name);
        }
        variants.builtAt = m_names.size();
    }
    // Colours are copied out before any is written, because a role can itself be a variant: with
    // "s2_s2_grid" and "s2_grid" both present, writing at once could change a colour still to be
    // read.
    std::vector<std::pair<std::string, ColourValue>> collected;
    collected.reserve(variants.roles.size());
    for (const auto& [role, full] : variants.roles) {
        if (const ColourValue* colour = find(full)) collected.emplace_back(role, *colour);
    }
    for (const auto& [role, colour] : collected) set(role, colour);
}
