// libFuzzer target: the JSON reader over arbitrary text. The count it
// reports lies within the text, the tree stays within the depth limit, and
// a lookup on it is safe.
#include <cstdint>
#include <string>

#include "posting/json.h"

namespace {

size_t depth(const rovel::JsonNode& node) {
  size_t deepest = 0;
  for (const rovel::JsonNode& child : node.children) {
    const size_t d = depth(child);
    if (d > deepest) deepest = d;
  }
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  rovel::JsonNode root;
  const size_t used = rovel::json_parse(text, &root);
  if (used > size) __builtin_trap();
  if (depth(root) > static_cast<size_t>(rovel::kJsonDepthLimit)) __builtin_trap();
  const rovel::JsonNode found = rovel::json_find(root, "/media_id");
  if (!found.children.empty()) __builtin_trap();
  if (found.kind < rovel::kJsonNothing || found.kind > rovel::kJsonObject) __builtin_trap();
  return 0;
}
