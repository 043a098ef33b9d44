// The named colours of the game and their colour schemes: one table of colours by name, each name
// with a stable id, filled from colours.dat text. A scheme N is applied by copying its variants
// s<N>_<role> over the plain role colours; lookups try the current scheme's variant first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graphics/core/colour_maths.h"

inline constexpr const char* kDefaultColoursPath = "Trundel/colours.dat";

// Where reading stopped on a record that could not be read whole; ok when the text ended cleanly.
struct ColoursReadResult {
    bool ok = true;
    int records = 0;         // records stored
    std::size_t line = 0;    // 1-based, of the unreadable record's first byte
    std::size_t column = 0;  // 1-based
};

// The 47 roles a scheme colours, in index order; an unknown name is role 0.
extern const char* const kSchemeRoles[47];
int schemeRoleIndex(std::string_view name);

class NamedColourTable {
public:
    // Stores the colour; a new name gets the next id.
    void set(const std::string& name, const ColourValue& colour);
    const ColourValue* find(std::string_view name) const;
    // The current scheme's variant of the name, else the name itself; false (colour untouched)
    // when neither is present or the name is empty.
    bool lookupScheme(std::string_view name, ColourValue& colour) const;
    // Reads colours.dat text into the table: every record before the first unreadable one.
    ColoursReadResult read(std::string_view text);
    void applyScheme(int scheme);

    int scheme() const { return m_scheme; }
    // -1 for a name not in the table.
    int idOf(std::string_view name) const;
    const std::vector<std::string>& names() const { return m_names; }
    std::string& fileName() { return m_fileName; }

private:
    struct Entry {
        ColourValue colour;
        int id = 0;
    };
    struct SchemeVariants {
        std::vector<std::pair<std::string, std::string>> roles;  // (role, full name)
        std::size_t builtAt = 0;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> m_colours;
    std::vector<std::string> m_names;
    int m_scheme = 0;
    std::string m_fileName = kDefaultColoursPath;
    std::unordered_map<int, SchemeVariants> m_variants;
    mutable std::string m_scratch;
};

// "s" N "_": the prefix of scheme N's variant names.
std::string schemePrefix(int scheme);
