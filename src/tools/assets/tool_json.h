// The tool's own JSON model for its side files: numbers keep the text they were read or set with,
// object members keep their order and their duplicates, and every parse error names its byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class JsonKind { null, boolean, number, string, array, object };

struct JsonMember;

struct JsonValue {
    JsonKind kind = JsonKind::null;
    bool boolValue = false;
    std::string text;  // a number's digits, or a string's decoded bytes
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// False with `error` set ("... at byte N") when the bytes are not one JSON value; `out` is then not
// to be used. Nesting deeper than 512 values is refused.
bool parseJson(std::string_view bytes, JsonValue& out, std::string& error);

// Indent is spaces per level; 0 writes one line with no final line feed.
std::string jsonToText(const JsonValue& value, int indent);
void writeJson(std::string& out, const JsonValue& value, int indent, int depth);
void quoteJsonString(std::string& out, std::string_view bytes);

// The first member with the key; none for a value that is not an object.
const JsonValue* jsonFind(const JsonValue& object, std::string_view key);
// Makes `target` an object and stores `stored` under the first member of that key, or a new last one.
JsonValue& jsonSet(JsonValue& target, std::string_view key, JsonValue stored);
// A number's value rounded half away from zero, saturated to the int64 range; otherwise `fallback`.
std::int64_t jsonToInteger(const JsonValue& value, std::int64_t fallback);

JsonValue jsonNumber(std::int64_t number);
JsonValue jsonString(std::string_view text);
