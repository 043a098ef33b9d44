/*
 * Builds nested script tables from XML text by recursive descent. parseXmlToTable sets up the
 * shared reader and starts parseLevel, which takes one tag at a time from readXmlTag, turns it
 * into a scalar or a deeper table, and stores it under an explicit or running key. Every step
 * moves the same cursor, so each must leave it exactly where the next one starts: a level leaves
 * its closing tag unread, and the level above consumes it.
 */
#include "data/script/xml_reader.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "script/machine.h"
#include "script/table.h"

namespace {

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The range test keeps bytes from 0x80 up out of names whatever the C locale says. A '-' is no
// name byte either, so `a-b="x"` reads as `a` with an empty value and `b` with "x".
bool isNameByte(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x80 && std::isalnum(u)) || c == '_' || c == ':';
}

void skipSpace(XmlCursor& cursor) {
    while (cursor.position < cursor.text.size() && isSpace(cursor.text[cursor.position])) ++cursor.position;
}

// Comments, and declarations such as <?xml ...?>, which carry nothing for us. Without its end the
// construct runs to the end of the text.
bool skipMarkup(XmlCursor& cursor) {
    std::string_view rest = cursor.text.substr(cursor.position);
    std::string_view close;
    size_t open = 0;
    if (rest.starts_with("<!--")) {
        open = 4;
        close = "-->";
    } else if (rest.starts_with("<?")) {
        open = 2;
        close = "?>";
    } else {
        return false;
    }
    // The search starts after the opener so that its own characters cannot serve as the end:
    // `<!-->` is still an open comment.
    size_t end = rest.find(close, open);
    cursor.position =
        end == std::string_view::npos ? cursor.text.size() : cursor.position + end + close.size();
    return true;
}

struct XmlReader {
    gmMachine* machine;
    XmlCursor& cursor;
    std::string scratch;  // terminated copies for sscanf and for interning
    // Set at the depth limit; each open level then stores its child and returns without reading
    // on.
    bool stopped = false;
};

gmVariable makeString(XmlReader& r, std::string_view text) {
    r.scratch.assign(text);
    return gmVariable(r.machine->allocStringObject(r.scratch.c_str(), static_cast<int>(r.scratch.size())));
}

// A leading number is enough: "12abc" gives 12, so only text that does not start with an integer
// becomes a string key.
bool scanInt(XmlReader& r, std::string_view text, int& out) {
    r.scratch.assign(text);
    return std::sscanf(r.scratch.c_str(), "%d", &out) == 1;
}

// Chooses the type from the text: "5" and "3.0" become integers, "2.5" and "1e3" (integer part 1,
// double 1000) floats, "abc" a string. A missing attribute counts as empty text and gives an empty
// string.
gmVariable elementValue(XmlReader& r, const XmlTag& tag) {
    const std::string_view* attribute = tag.attribute("value");
    std::string_view text = attribute ? *attribute : std::string_view();
    r.scratch.assign(text);
    int i = 0;
    double d = 0.0;
    const bool haveInt = std::sscanf(r.scratch.c_str(), "%d", &i) == 1;
    const bool haveDouble = std::sscanf(r.scratch.c_str(), "%lf", &d) == 1;
    if (haveInt && !haveDouble) return gmVariable::makeInt(i);
    if (haveInt && haveDouble) {
        float f = static_cast<float>(d);
        // The integer is kept only if the narrowed float equals it exactly, which sends "2.5" (2
        // against 2.5) on to the float.
        if (static_cast<double>(f) == static_cast<double>(i)) return gmVariable::makeInt(i);
        return gmVariable::makeFloat(f);
    }
    if (haveDouble) return gmVariable::makeFloat(static_cast<float>(d));
    return makeString(r, text);
}

// Reads and drops tags up to the first closing tag of that name. Plain text makes readXmlTag fail
// with the cursor on that text, which then ends the enclosing level as well.
void skipElement(XmlCursor& cursor, std::string_view name) {
    XmlTag tag;
    while (cursor.position < cursor.text.size()) {
        if (!readXmlTag(cursor, tag)) return;
        if (tag.closing && tag.name == name) return;
    }
}

gmTableObject* parseLevel(XmlReader& r, int depth) {
    XmlCursor& cursor = r.cursor;
    std::string_view text = cursor.text;
    gmTableObject* table = r.machine->allocTableObject();
    int32_t nextIndex = 0;
    XmlTag tag;
    for (;;) {
        skipSpace(cursor);
        if (cursor.position >= text.size()) return table;
        if (skipMarkup(cursor)) continue;
        if (text[cursor.position] != '<') return table;
        // The closing tag stays unread here; the caller takes it once this table has come back.
        if (cursor.position + 1 < text.size() && text[cursor.position + 1] == '/') return table;

        const size_t tagStart = cursor.position;
        if (!readXmlTag(cursor, tag)) return table;
        if (tag.closing) {
            cursor.position = tagStart;
            return table;
        }

        gmVariable value;
        if (tag.name == "element") {
            value = elementValue(r, tag);
        } else if (tag.name == "tableElement") {
            if (tag.selfClosing) {
                value.setTable(r.machine->allocTableObject());
            } else if (depth + 1 >= kXmlMaxDepth) {
                // Too deep: stop reading here and hand back what every open level holds.
                cursor.position = tagStart;
                r.stopped = true;
                return table;
            } else {
                value.setTable(parseLevel(r, depth + 1));
                // After a stop the cursor rests on an unread opening tag, so there is no closing
                // tag to consume.
                if (!r.stopped) {
                    XmlTag end;
                    // The name is not compared. If the inner level ended on stray text, this fails
                    // without moving, and the outer level ends on the same text, keeping what it
                    // has.
                    readXmlTag(cursor, end);
                }
            }
        } else {
            if (!tag.selfClosing) skipElement(cursor, tag.name);
            continue;
        }

        gmVariable key;
        // The recursion used its own tag, so this level's attributes are still intact here.
        if (const std::string_view* keyText = tag.attribute("key")) {
            int k = 0;
            if (scanInt(r, *keyText, k)) {
                key = gmVariable::makeInt(k);
                // Wrapping on purpose: a key of INT_MAX must not be undefined behaviour.
                if (k >= nextIndex) nextIndex = static_cast<int32_t>(static_cast<uint32_t>(k) + 1u);
            } else {
                key = makeString(r, *keyText);
            }
        } else {
            // Elements without a key continue after the highest integer key so far: key 5, then
            // none, gives 5 and 6; a later key of 2 leaves the next index at 7.
            key = gmVariable::makeInt(nextIndex);
            nextIndex = static_cast<int32_t>(static_cast<uint32_t>(nextIndex) + 1u);
        }
        table->set(r.machine, key, value);
        // Tested after the store, so a table cut short is attached to its parent before the parent
        // returns too.
        if (r.stopped) return table;
    }
}

}  // namespace

// The pointer leads into the tag's own list and is good only until the tag is read into again.
const std::string_view* XmlTag::attribute(std::string_view attributeName) const {
    for (const auto& [name, value] : attributes)
        if (name == attributeName) return &value;
    return nullptr;
}

void skipXmlSpaceAndComments(XmlCursor& cursor) {
    do {
        skipSpace(cursor);
    } while (cursor.position < cursor.text.size() && skipMarkup(cursor));
}

bool readXmlTag(XmlCursor& cursor, XmlTag& tag) {
    std::string_view text = cursor.text;
    size_t& pos = cursor.position;
    // Callers reuse one tag for many reads, so everything from the previous one is reset first.
    tag.name = {};
    tag.attributes.clear();
    tag.closing = false;
    tag.selfClosing = false;

    skipXmlSpaceAndComments(cursor);
    if (pos >= text.size() || text[pos] != '<') return false;
    ++pos;
    if (pos < text.size() && text[pos] == '/') {
        tag.closing = true;
        ++pos;
    }
    size_t nameStart = pos;
    while (pos < text.size() && isNameByte(text[pos])) ++pos;
    tag.name = text.substr(nameStart, pos - nameStart);

    while (pos < text.size() && text[pos] != '>' && text[pos] != '/') {
        const size_t stepStart = pos;
        skipSpace(cursor);
        if (pos >= text.size() || text[pos] == '>' || text[pos] == '/') break;
        size_t attrStart = pos;
        while (pos < text.size() && isNameByte(text[pos])) ++pos;
        std::string_view attrName = text.substr(attrStart, pos - attrStart);
        skipSpace(cursor);
        if (pos < text.size() && text[pos] == '=') {
            ++pos;
            skipSpace(cursor);
        }
        // Only quoted values are taken. In `key=5` the key stays empty and `5` is read next as an
        // attribute of its own.
        std::string_view attrValue;
        if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
            char quote = text[pos++];
            // A quoted value is taken whole, so it may hold '/' or '>' without ending the tag;
            // with no closing quote it runs to the end of the text.
            size_t end = text.find(quote, pos);
            if (end == std::string_view::npos) end = text.size();
            attrValue = text.substr(pos, end - pos);
            pos = end < text.size() ? end + 1 : end;
        }
        if (!attrName.empty()) {
            bool replaced = false;
            for (auto& attribute : tag.attributes) {
                if (attribute.first == attrName) {
                    attribute.second = attrValue;
                    replaced = true;
                    break;
                }
            }
            if (!replaced) tag.attributes.emplace_back(attrName, attrValue);
        }
        // A byte no step takes ('?', '!', '-', ...): step over it so the tag always ends.
        if (pos == stepStart) ++pos;
    }
    if (pos < text.size() && text[pos] == '/') {
        tag.selfClosing = true;
        ++pos;
    }
    if (pos < text.size() && text[pos] == '>') ++pos;
    return !tag.name.empty();
}

gmTableObject* parseXmlToTable(gmMachine* machine, XmlCursor& cursor) {
    // New tables and strings are held only by native locals until they are stored, so the guard
    // comes before the first allocation and lasts for the whole parse.
    gmCollectionGuard hold(machine);
    XmlReader reader{machine, cursor, {}, false};
    return parseLevel(reader, 0);
}

gmTableObject* parseXmlToTable(gmMachine* machine, std::string_view text) {
    XmlCursor cursor{text, 0};
    return parseXmlToTable(machine, cursor);
}
