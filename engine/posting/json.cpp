/*
 * Parses one JSON value into a JsonNode tree and finds members by a slash-separated path.
 * json_parse runs a Reader over the text once: value hands quoted text to string and brackets to
 * container, and container calls value again one level deeper for each item. The Reader's position
 * and item count are shared by the whole parse, so the item limit bounds the entire document
 * rather than each container. Numbers and other bare words keep their exact text. json_find then
 * walks the finished tree by member names.
 */
#include "posting/json.h"

#include <cctype>

namespace rovel {
namespace {

// at is the next unread character; items counts every value call in the whole parse.
struct Reader {
  const std::string& text;
  size_t at = 0;
  size_t items = 0;

  void skip_space() {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  }
  // These characters end a bare word such as a number or true.
  bool delimiter(char c) const {
    return std::isspace(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == ',' || c == ':' || c == '"';
  }

  // A string after its opening quote, up to the closing one; false when the
  // text ends first.
  bool string(std::string* out) {
    out->clear();
    while (at < text.size()) {
      const char c = text[at++];
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash as the last character leaves the string unterminated.
      if (at >= text.size()) return false;
      const char e = text[at++];
      switch (e) {
        case 'a':
          *out += '\a';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'v':
          *out += '\v';
          break;
        // Takes up to two hex digits, so "\x41" gives 'A'; with one digit, as in "\x4g", it keeps
        // "x4", and with none just "x".
        case 'x': {
          int value = 0, n = 0;
          while (n < 2 && at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]))) {
            const char h = text[at++];
            value =
                value * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
            ++n;
          }
          *out += n == 2 ? static_cast<char>(value) : 'x';
          if (n == 1) *out += text[at - 1];
          break;
        }
        default:
          // Takes up to three octal digits, so "\101" gives 'A', while "\777" is 511 and is cut to
          // its low byte.
          if (e >= '0' && e <= '7') {
            int value = e - '0', n = 1;
            while (n < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7') {
              value = value * 8 + (text[at++] - '0');
              ++n;
            }
            *out += static_cast<char>(value & 0xFF);
          } else {
            *out += e;  // '"', '\'', '\\' and any other character stand for themselves
          }
      }
    }
    return false;
  }

  // One value; false when the text ended inside it (a container or string
  // left open) or it was too deep.
  bool value(JsonNode* node, int depth) {
    node->kind = kJsonNothing;
    skip_space();
    if (at >= text.size()) return false;
    // Even a call that finds only a stray delimiter counts toward the item limit; the root is
    // depth 1.
    if (++items > kJsonItemLimit || depth > kJsonDepthLimit) return false;
    const char c = text[at];
    if (c == '"') {
      ++at;
      node->kind = kJsonString;
      if (!string(&node->value)) {
        node->kind = kJsonNothing;
        return false;
      }
      return true;
    }
    if (c == '[' || c == '{') return container(node, depth, c == '{');
    const size_t start = at;
    while (at < text.size() && !delimiter(text[at])) ++at;
    // at does not move, so the caller sees the same delimiter next; in "[1,]" the ']' then closes
    // the array normally.
    if (at == start) return true;  // a stray delimiter: nothing here
    std::string literal = text.substr(start, at - start);
    if (literal == "null") {
      node->kind = kJsonNull;
    } else if (literal == "false" || literal == "true") {
      node->kind = kJsonBoolean;
      node->value.assign(1, literal == "true" ? '1' : '0');
    } else {
      node->kind = kJsonLiteral;
      node->value = std::move(literal);
    }
    return true;
  }

  bool container(JsonNode* node, int depth, bool object) {
    ++at;
    node->kind = object ? kJsonObject : kJsonArray;
    const char close = object ? '}' : ']';
    skip_space();
    if (at < text.size() && text[at] == close) {
      ++at;
      return true;
    }
    for (;;) {
      JsonNode item;
      skip_space();
      if (object) {
        if (at >= text.size() || text[at] != '"') return false;
        ++at;
        if (!string(&item.name)) return false;
        skip_space();
        if (at >= text.size() || text[at] != ':') return false;
        ++at;
      }
      const bool whole = value(&item, depth + 1);
      // A value that yields nothing is dropped, so "[1,,2]" has two children; a child read only
      // partly is still kept before the failure is reported.
      if (item.kind != kJsonNothing) node->children.push_back(std::move(item));
      if (!whole) return false;
      skip_space();
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (at < text.size() && text[at] == close) {
        ++at;
        return true;
      }
      return false;
    }
  }
};

}  // namespace

size_t json_parse(const std::string& text, JsonNode* out) {
  *out = JsonNode{};
  Reader reader{text};
  if (!reader.value(out, 1)) return 0;
  // This is the position just after the value; any text that follows it is not checked.
  return reader.at;
}

JsonNode json_find(const JsonNode& node, const std::string& path) {
  const JsonNode* at = &node;
  size_t start = 0;
  // For "/media_id" the empty piece before the slash is skipped and "media_id" is matched; the
  // loop ends once start passes the end of the path.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      const std::string segment = path.substr(start, end - start);
      const JsonNode* next = nullptr;
      // The first child with that name wins; array items have empty names, so a segment never
      // selects one.
      for (const JsonNode& child : at->children)
        if (child.name == segment) {
          next = &child;
          break;
        }
      if (!next) return JsonNode{};
      at = next;
    }
    start = end + 1;
  }
  // The result is a copy without children, and an empty path copies the root itself.
  JsonNode found;
  found.kind = at->kind;
  found.name = at->name;
  found.value = at->value;
  return found;
}

}  // namespace rovel
