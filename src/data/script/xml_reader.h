// The small XML dialect that describes script tables: `tableElement` (a table) and `element` (a scalar
// in its `value` attribute), either with an optional `key`; comments, <?...?> declarations and other
// elements are skipped.
// It reports no errors and always makes progress: anything it cannot read ends the current level.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

class gmMachine;
class gmTableObject;

inline constexpr int kXmlMaxDepth = 512;

struct XmlCursor {
    std::string_view text;
    size_t position = 0;
};

// A tag as read. Names and values are views into the text (values take no escapes).
struct XmlTag {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string_view>> attributes;  // later duplicates replace
    bool closing = false;
    bool selfClosing = false;

    const std::string_view* attribute(std::string_view attributeName) const;
};

gmTableObject* parseXmlToTable(gmMachine* machine, XmlCursor& cursor);
gmTableObject* parseXmlToTable(gmMachine* machine, std::string_view text);
bool readXmlTag(XmlCursor& cursor, XmlTag& tag);
void skipXmlSpaceAndComments(XmlCursor& cursor);
