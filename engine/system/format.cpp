#include "system/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/sjis.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr uint32_t kTextBufferSize = 512;
// Work space while formatting: enough for a 254-wide field after 254 bytes.
constexpr size_t kWorkLimit = 1024;

struct Values {
  const int32_t* values;
  int count;
  int next = 0;
  int32_t take() { return next < count ? values[next++] : (++next, 0); }
  bool exhausted() const { return next >= count; }
};

void append(std::string& out, const char* text, size_t n) {
  if (out.size() >= kWorkLimit) return;
  out.append(text, std::min(n, kWorkLimit - out.size()));
}
void append(std::string& out, const char* text) { append(out, text, std::strlen(text)); }

std::string text_reference(EngineContext& ctx, int32_t value) {
  uint8_t buffer[kTextBufferSize];
  resolve_text_reference(ctx, buffer, static_cast<uint32_t>(value), sizeof(buffer));
  return reinterpret_cast<const char*>(buffer) + 4;
}

std::string file_reference(EngineContext& ctx, int32_t value) {
  char name[32];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(value), false);
  return name;
}

// Clamps the result to what a string variable holds, at a character boundary.
std::string clamp(std::string text) {
  const size_t n = std::min(text.size(), kFormattedTextLimit);
  text.resize(sjis_whole_prefix(text.data(), n));
  return text;
}

// Reads %[-+0 #]*[width][.precision][h|l][dDxXc] from `p` (just past the
// '%'). On success `directive` is a printf directive rebuilt from the parts
// read (never the script's own bytes), `size` is the size prefix (0, 'h' or
// 'l') and the parsed length is returned; 0 otherwise.
size_t parse_number_directive(const char* p, char* directive, size_t directive_size, char* conversion,
                              char* size) {
  size_t i = 0;
  std::string flags;
  while (p[i] && std::strchr("-+0 #", p[i])) {
    if (flags.find(p[i]) == std::string::npos) flags += p[i];
    ++i;
  }
  auto number = [&](long* out) {
    bool any = false;
    long v = 0;
    while (p[i] >= '0' && p[i] <= '9') {
      v = std::min<long>(v * 10 + (p[i] - '0'), 100000);
      ++i;
      any = true;
    }
    *out = v;
    return any;
  };
  long width = 0;
  const bool has_width = number(&width);
  long precision = 0;
  bool has_precision = false;
  if (p[i] == '.') {
    ++i;
    number(&precision);
    has_precision = true;
  }
  // A short value is the low 16 bits of the script's; a long one is the
  // whole 32-bit value, as a plain one is.
  *size = 0;
  if (p[i] == 'h' || p[i] == 'l') *size = p[i++];
  const char c = p[i];
  if (!c || !std::strchr("dDxXc", c)) return 0;
  *conversion = c == 'D' ? 'd' : c;
  width = std::min<long>(width, kFormattedTextLimit);
  precision = std::min<long>(precision, kFormattedTextLimit);
  // Only the flags and parts that the conversion defines are passed on: a
  // character takes '-' and a width, a hexadecimal number no sign flags, a
  // decimal number no '#'.
  const char* allowed = *conversion == 'c' ? "-" : *conversion == 'd' ? "-+ 0" : "-0#";
  std::string rebuilt = "%";
  for (char f : flags)
    if (std::strchr(allowed, f)) rebuilt += f;
  if (has_width) rebuilt += std::to_string(width);
  if (has_precision && *conversion != 'c') rebuilt += "." + std::to_string(precision);
  rebuilt += *conversion;
  std::snprintf(directive, directive_size, "%s", rebuilt.c_str());
  return i + 1;
}

}  // namespace

std::string format_script_text(EngineContext& ctx, const char* format, const int32_t* values, int count) {
  std::string out;
  Values args{values, count};
  const char* p = format ? format : "";
  while (*p && out.size() < kWorkLimit) {
    const auto c = static_cast<unsigned char>(*p);
    if (format::is_lead_byte(c) && p[1]) {
      append(out, p, 2);
      p += 2;
      continue;
    }
    if (c != '%') {
      append(out, p, 1);
      ++p;
      continue;
    }
    const char e = p[1];
    switch (e) {
      case '%':
        append(out, "%");
        p += 2;
        continue;
      case '\'':
        append(out, "\"");
        p += 2;
        continue;
      case 'n':
        append(out, "\r\n");
        p += 2;
        continue;
      case 's':
      case 'S':
      case 't':
      case 'T': {
        if (!args.exhausted()) {
          const std::string text = text_reference(ctx, args.take());
          append(out, text.data(), text.size());
        }
        p += 2;
        continue;
      }
      case 'f':
      case 'F': {
        if (!args.exhausted()) {
          const std::string name = file_reference(ctx, args.take());
          append(out, name.data(), name.size());
        }
        p += 2;
        continue;
      }
      default:
        break;
    }
    char directive[32];
    char conversion = 0, size = 0;
    const size_t used = parse_number_directive(p + 1, directive, sizeof(directive), &conversion, &size);
    if (!used) {
      append(out, "%");  // not a directive: the text as it stands
      ++p;
      continue;
    }
    int32_t value = args.take();
    if (size == 'h')
      value = conversion == 'd' ? static_cast<int16_t>(value) : static_cast<int32_t>(static_cast<uint16_t>(value));
    char field[kFormattedTextLimit * 2 + 64];
    int n;
    if (conversion == 'c') {
      n = std::snprintf(field, sizeof(field), directive, static_cast<unsigned char>(value));
    } else if (conversion == 'd') {
      n = std::snprintf(field, sizeof(field), directive, value);
    } else {
      n = std::snprintf(field, sizeof(field), directive, static_cast<uint32_t>(value));
    }
    if (n > 0) {
      // A NUL character would end the text early: it is left out.
      for (int k = 0; k < std::min<int>(n, sizeof(field) - 1); ++k)
        if (field[k]) append(out, &field[k], 1);
    }
    p += 1 + used;
  }
  return clamp(std::move(out));
}

std::string format_debug_text(EngineContext& ctx, const char* format, const int32_t* values, int count) {
  std::string out;
  Values args{values, count};
  const char* p = format ? format : "";
  while (*p && out.size() < kWorkLimit) {
    const auto c = static_cast<unsigned char>(*p);
    if (format::is_lead_byte(c) && p[1]) {
      append(out, p, 2);
      p += 2;
      continue;
    }
    if (c != '%') {
      append(out, p, 1);
      ++p;
      continue;
    }
    const char e = p[1];
    if (!e) break;
    p += 2;
    char field[32];
    switch (e) {
      case 'd':
      case 'D':
        std::snprintf(field, sizeof(field), "%d", args.take());
        append(out, field);
        break;
      case 'x':
      case 'X':
        std::snprintf(field, sizeof(field), "%08X", static_cast<uint32_t>(args.take()));
        append(out, field);
        break;
      case 'f':
      case 'F': {
        const std::string name = file_reference(ctx, args.take());
        append(out, name.data(), name.size());
        break;
      }
      case 't':
      case 'T': {
        const std::string text = text_reference(ctx, args.take());
        append(out, text.data(), text.size());
        break;
      }
      default:
        break;  // an escape the family does not know gives nothing
    }
  }
  const size_t n = std::min(out.size(), static_cast<size_t>(kWorkLimit - 1));
  out.resize(sjis_whole_prefix(out.data(), n));
  return out;
}

}  // namespace rovel
