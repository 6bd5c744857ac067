// The favourites file: its reader and its writer, apart from the store so
// that the reader can be tried on any bytes.
#include <cstdio>
#include <cstring>

#include "format/sjis.h"
#include "text/favourites.h"

namespace rovel {
namespace {

constexpr size_t kNumberLimit = 7;
constexpr size_t kFlagLimit = 4;  // "-128"

// A decimal number of at most `limit` characters (an optional minus, then
// digits) up to a comma, which is passed.
bool number_field(const uint8_t* data, size_t size, size_t* at, size_t limit, int32_t* value) {
  size_t p = *at;
  const bool negative = p < size && data[p] == '-';
  if (negative) ++p;
  int32_t v = 0;
  size_t digits = 0;
  while (p < size && data[p] >= '0' && data[p] <= '9') {
    if (p - *at >= limit) return false;
    v = v * 10 + (data[p] - '0');
    ++p;
    ++digits;
  }
  if (digits == 0 || p - *at > limit || p >= size || data[p] != ',') return false;
  *value = negative ? -v : v;
  *at = p + 1;
  return true;
}

// The bytes up to the next double quote, at most `size_of_field - 1` of them.
bool text_field(const uint8_t* data, size_t size, size_t* at, char* field, size_t size_of_field) {
  const void* quote = std::memchr(data + *at, '"', size - *at);
  if (!quote) return false;
  const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(quote) - (data + *at));
  if (n >= size_of_field) return false;
  std::memcpy(field, data + *at, n);
  field[n] = 0;
  *at += n;
  return true;
}

bool expect(const uint8_t* data, size_t size, size_t* at, const char* bytes) {
  const size_t n = std::strlen(bytes);
  if (size - *at < n || std::memcmp(data + *at, bytes, n) != 0) return false;
  *at += n;
  return true;
}

bool parse_line(const uint8_t* data, size_t size, size_t* at, FavouriteEntry* e) {
  *e = FavouriteEntry{};
  int32_t flag = 0;
  if (!number_field(data, size, at, kNumberLimit, &e->number) ||
      !number_field(data, size, at, kFlagLimit, &flag) || !expect(data, size, at, "\"") ||
      !text_field(data, size, at, e->name, sizeof e->name) || !expect(data, size, at, "\",\"") ||
      !text_field(data, size, at, e->voice, sizeof e->voice) || !expect(data, size, at, "\",\"") ||
      !text_field(data, size, at, e->text, sizeof e->text) || !expect(data, size, at, "\""))
    return false;
  e->flag = static_cast<int8_t>(flag);
  // The last line may end with the file.
  return *at == size || expect(data, size, at, "\r\n");
}

// A field as the file holds it: quotes made full-width, line ends left
// out, at most `limit` bytes of whole characters.
std::string file_field(const char* text, size_t limit) {
  std::string out;
  for (const char* p = text; *p;) {
    const auto c = static_cast<uint8_t>(*p);
    std::string piece;
    if (format::is_lead_byte(c) && p[1]) {
      piece.assign(p, 2);
      p += 2;
    } else {
      ++p;
      if (c == '\r' || c == '\n') continue;
      if (c == '"')
        piece = "\x81\x68";
      else if (format::is_lead_byte(c))
        continue;  // a lead byte the text ends on
      else
        piece.assign(1, static_cast<char>(c));
    }
    if (out.size() + piece.size() > limit) break;
    out += piece;
  }
  return out;
}

}  // namespace

int favourites_parse(const uint8_t* data, size_t size, FavouriteEntry* out, int limit, bool* clean) {
  size_t at = 0;
  int count = 0;
  *clean = true;
  while (at < size && count < limit) {
    FavouriteEntry e;
    if (!parse_line(data, size, &at, &e)) {
      *clean = false;
      break;
    }
    out[count++] = e;
  }
  if (at < size) *clean = false;
  return count;
}

std::string favourites_format(const FavouriteEntry* entries, int count) {
  std::string out;
  for (int n = 0; n < count; ++n) {
    const FavouriteEntry& e = entries[n];
    if (e.number < 0) continue;
    char head[32];
    std::snprintf(head, sizeof head, "%06d,%1d,\"", e.number, e.flag);
    out += head;
    out += file_field(e.name, kFavouriteTextSize - 1);
    out += "\",\"";
    out += file_field(e.voice, kFavouriteVoiceSize - 1);
    out += "\",\"";
    out += file_field(e.text, kFavouriteTextSize - 1);
    out += "\"\r\n";
  }
  return out;
}

}  // namespace rovel
