// The small JSON reader for the service's replies. Numbers keep their text
// exactly (a 64-bit media id loses no digit). Nesting and the number of
// items are bounded, so a hostile reply cannot exhaust the stack or memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace rovel {

enum JsonKind {
  kJsonNothing = 0,
  kJsonNull,
  kJsonLiteral,
  kJsonString,
  kJsonBoolean,
  kJsonArray,
  kJsonObject
};

struct JsonNode {
  int kind = kJsonNothing;
  std::string name;   // member name; empty for array items and the root
  std::string value;  // literal or string text; "1"/"0" for booleans
  std::vector<JsonNode> children;
};

constexpr int kJsonDepthLimit = 64;
constexpr size_t kJsonItemLimit = 100000;

// Reads one value from the text into `out`; returns the characters used, 0
// when a container was left open (the node keeps what was read) or nothing
// parsed. Deeper than kJsonDepthLimit, or past kJsonItemLimit items, the rest
// does not parse.
size_t json_parse(const std::string& text, JsonNode* out);
// The node a path such as "/media_id" names (its kind, name and value, no
// children); an empty node when a segment matches no child.
JsonNode json_find(const JsonNode& node, const std::string& path);

}  // namespace rovel
