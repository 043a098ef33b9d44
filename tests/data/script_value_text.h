// A canonical text of a script value for comparing readers' results: ints as digits, floats with a
// trailing f, strings quoted with bytes outside printable ASCII as \xHH, tables as {key: value, ...}
// with keys sorted (ints by value, then floats, then strings), so no test depends on node order.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "script/machine.h"

namespace testing_script {

inline std::string valueText(const gmVariable& v, int depth = 0) {
    char buffer[64];
    switch (v.m_type) {
        case GM_NULL:
            return "null";
        case GM_INT:
            std::snprintf(buffer, sizeof buffer, "%d", v.getInt());
            return buffer;
        case GM_FLOAT:
            std::snprintf(buffer, sizeof buffer, "%.9gf", static_cast<double>(v.getFloat()));
            return buffer;
        case GM_STRING: {
            std::string out = "\"";
            const gmStringObject* s = v.getStringObject();
            for (int i = 0; i < s->getLength(); ++i) {
                unsigned char c = static_cast<unsigned char>(s->getString()[i]);
                if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                    out.push_back(static_cast<char>(c));
                } else {
                    std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
                    out += buffer;
                }
            }
            return out + "\"";
        }
        case GM_TABLE: {
            if (depth > 600) return "{...}";
            struct Entry {
                int rank;
                double number;
                std::string key, value;
            };
            std::vector<Entry> entries;
            int cursor = -2;
            while (gmTableNode* node = v.getTableObject()->nextNode(&cursor)) {
                const gmVariable& k = node->m_key;
                int rank = k.isInt() ? 0 : k.isFloat() ? 1 : k.isString() ? 2 : 3;
                double number = k.isInt() ? k.getInt() : k.isFloat() ? k.getFloat() : 0.0;
                entries.push_back(
                    {rank, number, valueText(k, depth + 1), valueText(node->m_value, depth + 1)});
            }
            std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                if (a.rank != b.rank) return a.rank < b.rank;
                if (a.number != b.number) return a.number < b.number;
                return a.key < b.key;
            });
            std::string out = "{";
            for (size_t i = 0; i < entries.size(); ++i) {
                if (i) out += ", ";
                out += entries[i].key + ": " + entries[i].value;
            }
            return out + "}";
        }
        default:
            return "<type " + std::to_string(v.m_type) + ">";
    }
}

}  // namespace testing_script
