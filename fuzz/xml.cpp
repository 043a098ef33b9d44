// The XML reader over the whole text, then tag by tag as its callers step through a document.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/script/xml_reader.h"
#include "script/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    gmMachine machine;

    XmlCursor cursor{text, 0};
    if (!parseXmlToTable(&machine, cursor) || cursor.position > text.size()) std::abort();

    XmlCursor tags{text, 0};
    XmlTag tag;
    while (tags.position < text.size()) {
        const size_t before = tags.position;
        if (!readXmlTag(tags, tag)) break;
        // A tag read that does not advance would hang every caller that loops over tags.
        if (tags.position <= before || tags.position > text.size()) std::abort();
    }
    return 0;
}
