#include "common/text_utils.h"

#include "format/names.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>

namespace rovel {

namespace {

constexpr int kMaxPath = 260;

// Width of the character at text[i] in a text of len bytes: a lead byte
// whose trail byte is missing counts as a single byte so that nothing reads
// past the end.
int char_width(const char* text, int i, int len) {
  return (format::is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < len) ? 2 : 1;
}

// Same for a NUL-terminated text of unknown length.
int char_width(const char* text) {
  return (format::is_lead_byte(static_cast<unsigned char>(text[0])) && text[1] != '\0') ? 2 : 1;
}

bool in_set(const char* set, char c) { return c != '\0' && set != nullptr && std::strchr(set, c) != nullptr; }

// Copies up to len bytes of src into out (size bytes), cutting before a
// double-byte character that would not fit. Returns the bytes copied.
int copy_bounded(char* out, int size, const char* src, int len) {
  if (size <= 0) return 0;
  int n = 0;
  while (n < len) {
    int w = char_width(src, n, len);
    if (n + w > size - 1) break;
    n += w;
  }
  std::memcpy(out, src, n);
  out[n] = '\0';
  return n;
}

bool is_folder(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace


int text_field(char* out, const char* text, int n, int size, char sep) {
  if (size > 0) out[0] = '\0';
  if (text == nullptr || n < 0) return 0;
  const char* p = text;
  for (int skipped = 0; skipped < n;) {
    if (*p == '\0') return 0;
    if (*p == sep) ++skipped;
    p += char_width(p);
  }
  int len = 0;
  while (p[len] != '\0' && p[len] != sep) len += char_width(p + len);
  return copy_bounded(out, size, p, len) + 1;
}

int text_strip(char* text, int size, const char* set) {
  if (text == nullptr || size <= 0) return 0;
  int len = static_cast<int>(strnlen(text, size));
  int kept = 0;
  for (int i = 0; i < len;) {
    int w = char_width(text, i, len);
    // A double-byte character is never split, so its trail byte is not
    // mistaken for one of the set.
    if (w == 2 || !in_set(set, text[i])) {
      std::memmove(text + kept, text + i, w);
      kept += w;
    }
    i += w;
  }
  if (kept == size) kept = size - 1;  // the buffer held no terminator
  text[kept] = '\0';
  return kept;
}

int text_upper(char* text) {
  if (text != nullptr) format::upper_in_place(text);
  return 1;
}

int text_hex_value(const char* text, int* count) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  int n = 0;
  if (text != nullptr) {
    for (;; ++n) {
      char c = lower(text[n]);
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == 'x')) break;
    }
  }
  if (count != nullptr) *count = n;
  // Unsigned so that an over-long number wraps instead of overflowing.
  unsigned value = 0;
  unsigned scale = 1;
  for (int i = n - 1; i >= 0; --i) {
    char c = lower(text[i]);
    if (c == 'x') break;
    unsigned digit = (c <= '9') ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
    value += digit * scale;
    scale *= 16;
  }
  return static_cast<int>(value);
}

int text_decimal_value(const char* text, int* count) {
  int digits = 0;
  unsigned value = 0;
  bool negative = false;
  if (text != nullptr) {
    const char* p = text;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    for (; p[digits] >= '0' && p[digits] <= '9'; ++digits) value = value * 10 + (p[digits] - '0');
  }
  if (count != nullptr) *count = digits;
  return static_cast<int>(negative ? 0u - value : value);
}

int text_line_length(const char* text) {
  if (text == nullptr) return 0;
  int i = 0;
  while (text[i] != '\0' && text[i] != '\n' && text[i] != '\r') ++i;
  if (text[i] == '\0') return i;
  if (text[i] == '\r' && text[i + 1] == '\n') return i + 2;
  return i + 1;
}

int text_token(char* out, const char* text, const char* delims, int limit) {
  if (limit < 0) limit = 0;
  int i = 0;
  if (text != nullptr) {
    while (text[i] != '\0') {
      int w = char_width(text + i);
      if (w == 1 && in_set(delims, text[i])) {
        std::memcpy(out, text, i);
        out[i] = '\0';
        return i + 1;
      }
      if (i + w > limit) break;
      i += w;
    }
    std::memcpy(out, text, i);
  }
  out[i] = '\0';
  return i;
}

int text_quoted(char* out, const char* text, int size, char quote) {
  if (size > 0) out[0] = '\0';
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p != '\0' && *p != quote) p += char_width(p);
  if (*p == '\0') return 0;
  ++p;
  int len = 0;
  while (p[len] != '\0' && p[len] != quote) len += char_width(p + len);
  return copy_bounded(out, size, p, len);
}

int path_exists(const char* path) {
  struct stat st;
  if (path == nullptr || ::stat(path, &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

int path_make_folder(const char* path) {
  if (path == nullptr || path[0] != '/') return 0;
  size_t len = strnlen(path, kMaxPath + 1);
  if (len > kMaxPath) return 0;
  char level[kMaxPath + 1];
  std::memcpy(level, path, len + 1);
  // Each separator after the root ends one level; the whole path is the last.
  for (size_t i = 1; i <= len; ++i) {
    if (i < len && level[i] != '/') continue;
    if (level[i - 1] == '/') continue;  // repeated or trailing separator
    char saved = level[i];
    level[i] = '\0';
    if (!is_folder(level)) {
      // EEXIST covers a folder made by someone else meanwhile; a file there
      // fails the check below.
      if (::mkdir(level, 0777) != 0 && errno != EEXIST) return 0;
      if (!is_folder(level)) return 0;
    }
    level[i] = saved;
  }
  return 1;
}

int path_program_folder(char* out, const char* module_path, int size) {
  if (size > 0) out[0] = '\0';
  if (module_path == nullptr) return 0;
  // Start of the last run of separators; a backslash that is the trail byte
  // of a double-byte character is not one.
  int folder_end = -1;
  bool prev_sep = false;
  for (int i = 0; module_path[i] != '\0';) {
    int w = char_width(module_path + i);
    bool sep = w == 1 && (module_path[i] == '/' || module_path[i] == '\\');
    if (sep && !prev_sep) folder_end = i;
    prev_sep = sep;
    i += w;
  }
  if (folder_end < 0 || folder_end + 1 > size) return 0;
  std::memcpy(out, module_path, folder_end);
  out[folder_end] = '\0';
  return 1;
}

}  // namespace rovel
