#include "system/data_file.h"

#include <string>

namespace rovel {
namespace {

bool blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The file's text without blanks outside quotes, comments and empty lines:
// what is left is tokens, commas and line feeds.
std::string clean(const uint8_t* text, size_t size) {
  std::string out;
  bool line_has_text = false;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = text[i];
    if (c == '"') {
      // A quoted string is kept verbatim, quotes included, up to the next
      // quote (or the end of the line when it is not closed).
      size_t end = i + 1;
      while (end < size && text[end] != '"' && text[end] != '\n' && text[end] != '\r') ++end;
      const size_t stop = end < size && text[end] == '"' ? end + 1 : end;
      out.append(reinterpret_cast<const char*>(text + i), stop - i);
      line_has_text = true;
      i = stop - 1;
      continue;
    }
    if (c == '/' && i + 1 < size && text[i + 1] == '/') {
      while (i + 1 < size && text[i + 1] != '\n' && text[i + 1] != '\r') ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (line_has_text) out += '\n';
      line_has_text = false;
      continue;
    }
    if (blank(c) || c == 0) continue;
    out += static_cast<char>(c);
    line_has_text = true;
  }
  return out;
}

int32_t decimal(const std::string& token) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  uint32_t value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(token[i] - '0');  // wraps as 32-bit arithmetic does
  return static_cast<int32_t>(negative ? 0u - value : value);
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

}  // namespace

bool parse_data_file(const uint8_t* text, size_t size, ParsedDataFile* out) {
  *out = ParsedDataFile();
  const std::string cleaned = clean(text, size);
  std::vector<uint8_t> numbers;
  std::vector<uint8_t> pool;
  size_t at = 0;
  while (at < cleaned.size()) {
    size_t end = at;
    // A comma or line feed inside a quoted string does not split it.
    bool quoted = false;
    while (end < cleaned.size() && (quoted || (cleaned[end] != ',' && cleaned[end] != '\n'))) {
      if (cleaned[end] == '"') quoted = !quoted;
      ++end;
    }
    std::string token = cleaned.substr(at, end - at);
    at = end + 1;
    if (token.empty()) continue;
    if (token.size() > kDataTokenLimit) token.resize(kDataTokenLimit);
    if (token[0] != '"') {
      put_u32(numbers, static_cast<uint32_t>(decimal(token)));
      continue;
    }
    const size_t close = token.find('"', 1);
    const std::string content = token.substr(1, (close == std::string::npos ? token.size() : close) - 1);
    if (pool.size() >= kPoolReferenceBit - 2 - content.size()) return false;
    put_u32(numbers, kPoolReferenceBit + static_cast<uint32_t>(pool.size()));
    pool.push_back(static_cast<uint8_t>(content.size()));
    pool.push_back(static_cast<uint8_t>(content.size() >> 8));
    pool.insert(pool.end(), content.begin(), content.end());
  }
  out->number_bytes = static_cast<uint32_t>(numbers.size());
  out->data = std::move(numbers);
  out->data.insert(out->data.end(), pool.begin(), pool.end());
  return true;
}

}  // namespace rovel
