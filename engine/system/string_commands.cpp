// String utilities on the string variables (Shift-JIS, at most 254 bytes):
// every write goes through vm_string_set / vm_string_append, and no
// double-byte character is ever split.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/sjis.h"
#include "system/format.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// Size of the buffer that text_text hands to resolve_text_reference.
constexpr uint32_t kTextBufferSize = 512;

// Resolves a file reference into a buffer of kFileNameSize bytes and returns the text up to its
// terminator.
std::string file_text(EngineContext& ctx, uint32_t reference) {
  char name[kFileNameSize];
  resolve_file_reference(ctx, name, reference, false);
  return name;
}

std::string text_text(EngineContext& ctx, uint32_t reference) {
  uint8_t buffer[kTextBufferSize];
  resolve_text_reference(ctx, buffer, reference, sizeof(buffer));
  // The text starts 4 bytes into the buffer as resolve_text_reference fills it, so those bytes are
  // skipped.
  return reinterpret_cast<const char*>(buffer) + 4;
}

// The cast keeps bytes from 0x80 up from turning negative where char is signed.
bool lead(char c) { return format::is_lead_byte(static_cast<unsigned char>(c)); }

// Byte offset of the first occurrence of `needle` starting on a character
// boundary of `text`, or npos.
size_t find_text(const std::string& text, const std::string& needle) {
  if (needle.empty()) return std::string::npos;
  for (size_t i = 0; i + needle.size() <= text.size();) {
    if (text.compare(i, needle.size(), needle) == 0) return i;
    // Steps by whole characters, so a match can start only on a character boundary; a lead byte in
    // the last position steps one byte.
    i += lead(text[i]) && i + 1 < text.size() ? 2 : 1;
  }
  return std::string::npos;
}

// Bytes taken by the first `characters` characters of text.
size_t character_bytes(const char* text, size_t characters) {
  size_t i = 0;
  // Stops at the terminator, so asking for more characters than the text holds gives its full
  // length; a lead byte just before the terminator counts as one byte. For "aあb" and 2 characters:
  // 1 + 2 = 3 bytes.
  for (size_t k = 0; k < characters && text[i]; ++k) i += lead(text[i]) && text[i + 1] ? 2 : 1;
  return i;
}

size_t character_count(const char* text) {
  size_t count = 0;
  // Counts the way character_bytes steps: "aあb" is 3 characters in 4 bytes.
  for (size_t i = 0; text[i]; ++count) i += lead(text[i]) && text[i + 1] ? 2 : 1;
  return count;
}

}  // namespace

int cmd_strlenf(EngineContext& ctx) {
  // The result is the byte length, not the character count.
  const std::string text = file_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const int32_t length = static_cast<int32_t>(text.size());
  vm_set_result(ctx, length);
  vm_print(10, "[%d]strlenf %s", length, text.c_str());
  return 1;
}

int cmd_strstr(EngineContext& ctx) {
  // The first value popped is the text searched and the second the text looked for; the result is
  // 1 when it is found.
  const std::string a = file_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const std::string b = file_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  // The empty text occurs in every text.
  vm_set_result(ctx, b.empty() || find_text(a, b) != std::string::npos ? 1 : 0);
  return 1;
}

int cmd_strcatf(EngineContext& ctx) {
  const uint32_t dst = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t file = static_cast<uint32_t>(vm_pop(ctx));
  char* out = vm_string_destination(ctx, dst, "strcatf");
  // With no destination variable nothing is written.
  if (!out) return 1;
  vm_string_append(out, file_text(ctx, file).c_str());
  return 1;
}

int cmd_strcpyf(EngineContext& ctx) {
  const uint32_t dst = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t file = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t length = vm_pop(ctx);
  char* out = vm_string_destination(ctx, dst, "strcpyf");
  if (!out) return 1;
  const std::string text = file_text(ctx, file);
  // A length in characters; -1 (any negative length) is the whole text.
  const size_t n = length < 0 ? text.size() : character_bytes(text.c_str(), static_cast<size_t>(length));
  // Because character_bytes stops at the terminator, a length past the end copies the whole text:
  // "ab" with length 5 copies 2 bytes.
  vm_string_set(out, text.c_str(), n);
  return 1;
}

int cmd_strgetcf(EngineContext& ctx) {
  const std::string text = file_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const int32_t pos = vm_pop(ctx);
  const int32_t length = vm_pop(ctx);
  int32_t value = 0;
  const int64_t size = static_cast<int64_t>(text.size());
  // pos may equal the size, which reads as the terminator; any other position outside the text, or
  // a negative length, leaves the result 0.
  if (pos >= 0 && pos <= size) {
    if (length == 0) {
      // Length 0 gives the single byte at pos, sign-extended, so bytes from 0x80 up come out
      // negative.
      value = static_cast<int8_t>(pos < size ? text[pos] : 0);
    } else if (length > 0) {
      const std::string part = text.substr(pos, std::min<int64_t>(length, size - pos));
      // Otherwise at most `length` bytes from pos are read as a decimal number: "ab123" with pos 2
      // and length 2 reads "12" and gives 12; a part that starts with no digits gives 0.
      value = static_cast<int32_t>(std::strtol(part.c_str(), nullptr, 10));
    }
  }
  vm_set_result(ctx, value);
  vm_print(10, "[%d]strgetcf %s, %d, %d", value, text.c_str(), pos, length);
  return 1;
}

int cmd_strreplace(EngineContext& ctx) {
  const uint32_t dst = static_cast<uint32_t>(vm_pop(ctx));
  const std::string find = file_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const std::string replacement = file_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  char* out = vm_string_destination(ctx, dst, "strreplace");
  if (!out) return 1;
  const std::string text = out;
  // Only the first occurrence is replaced; an empty find text matches nothing and leaves the
  // variable as it was.
  const size_t at = find_text(text, find);
  if (at == std::string::npos) return 1;
  // The replacement overwrites in place and the rest is not shifted; the
  // write stops at the variable's last character.
  std::string result = text;
  // Growing first lets the replacement run past the end: "abc", find "c", replacement "XYZ" gives
  // at 2, size 5 and "abXYZ"; "abcdef" with "cd" and "X" gives "abXdef".
  if (result.size() < at + replacement.size()) result.resize(at + replacement.size());
  result.replace(at, replacement.size(), replacement);
  vm_string_set(out, result.c_str(), result.size());
  return 1;
}

int cmd_strslim(EngineContext& ctx) {
  const uint32_t var = static_cast<uint32_t>(vm_pop(ctx));
  char* out = vm_string_destination(ctx, var, "strslim");
  if (!out) {
    vm_set_result(ctx, 0);
    return 1;
  }
  const std::string before = out;
  std::string after;
  for (size_t i = 0; i < before.size();) {
    // A tag runs from '<' to the next '>' and is dropped whole; a '<' with no '>' after it is kept
    // as text.
    if (before[i] == '<') {
      const size_t close = before.find('>', i + 1);
      if (close != std::string::npos) {
        i = close + 1;
        continue;
      }
    }
    // Copying whole characters means a trail byte is never read as the start of a tag.
    const size_t n = lead(before[i]) && i + 1 < before.size() ? 2 : 1;
    after.append(before, i, n);
    i += n;
  }
  vm_string_set(out, after.c_str());
  // The result is 1 when the variable exists and 0 otherwise.
  vm_set_result(ctx, 1);
  vm_print(10, "strslim [%s][%s]", before.c_str(), out);
  return 1;
}

int cmd_strcut(EngineContext& ctx) {
  const uint32_t var = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t n = vm_pop(ctx);
  char* out = vm_string_destination(ctx, var, "strcut");
  if (!out) {
    vm_set_result(ctx, 0);
    return 1;
  }
  const size_t count = character_count(out);
  // A negative count keeps nothing.
  const size_t keep = static_cast<size_t>(std::max(n, 0));
  // Cut after `keep` characters, whether they are single- or double-byte.
  if (keep < count) out[character_bytes(out, keep)] = 0;
  // The result is the character count before the cut: "aあb" cut to 1 leaves "a" and gives 3.
  vm_set_result(ctx, static_cast<int32_t>(count));
  vm_print(10, "strcut [%s][%d]", out, n);
  return 1;
}

int cmd_get_char(EngineContext& ctx) {
  const uint32_t var = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t pos = vm_pop(ctx);
  const int32_t double_byte = vm_pop(ctx);
  const char* text = vm_string_destination(ctx, var, "get_char");
  if (!text) return 1;
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  // pos equal to the length reads the terminator and gives 0; outside the range the result is left
  // unset.
  if (pos < 0 || pos > length) {
    vm_print(0, "get_char : 文字の位置指定がオーバーしています。[%d/%d]", pos, length);
    return 1;
  }
  const auto byte = static_cast<unsigned char>(text[pos]);
  int32_t value = static_cast<int8_t>(byte);
  // When double_byte is asked for, any byte with the top bit set starts a two-byte value: 0x82
  // then 0xA0 gives 0x82A0. Otherwise the byte is sign-extended.
  if (double_byte && (byte & 0x80) && pos + 1 < length)
    value = byte * 256 + static_cast<unsigned char>(text[pos + 1]);
  vm_set_result(ctx, value);
  return 1;
}

int cmd_wsprint(EngineContext& ctx) {
  const uint32_t dst = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t format = static_cast<uint32_t>(vm_pop(ctx));
  int32_t values[8];
  // Eight values are always popped, whatever the format uses.
  for (int32_t& v : values) v = vm_pop(ctx);
  char* out = vm_string_destination(ctx, dst, "wsprint");
  if (!out) return 1;
  const std::string text = format_script_text(ctx, text_text(ctx, format).c_str(), values, 8);
  vm_string_set(out, text.c_str(), text.size());
  return 1;
}

}  // namespace rovel
