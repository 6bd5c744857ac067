/*
 * Converts string literal bodies between the assembler's UTF-8 source and the game's code-page-932
 * bytes. literal_to_game collects plain characters and simple escapes into a UTF-8 run that is
 * converted in one piece, while \xNN bytes go straight into the output unconverted.
 * game_to_literal goes the other way and escapes anything that would not read back to the same
 * bytes; printable reuses it without the quotes.
 */
#include "text.h"

#include <cerrno>
#include <cstdio>

#include "format/sjis.h"

namespace rovel::assembler {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void escape_byte(std::string* out, unsigned char c) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "\\x%02X", c);
  *out += buffer;
}

}  // namespace

bool literal_to_game(const std::string& body, std::string* out, std::string* error) {
  std::string result, run;
  // Converts and appends the pending run. It is called before each raw byte and once at the end,
  // so text and bytes stay in their original order.
  auto flush = [&]() {
    if (run.empty()) return true;
    std::string converted;
    if (!format::utf8_to_cp932(run, &converted)) {
      *error = "text has a character without a Shift-JIS form: \"" + run + "\"";
      return false;
    }
    result += converted;
    run.clear();
    return true;
  };
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '\\') {
      run += c;
      continue;
    }
    if (i + 1 >= body.size()) {
      *error = "text ends in a lone backslash";
      return false;
    }
    const char e = body[++i];
    switch (e) {
      case '\\':
        run += '\\';
        break;
      case '"':
        run += '"';
        break;
      case 'n':
        run += '\n';
        break;
      case 'r':
        run += '\r';
        break;
      case 't':
        run += '\t';
        break;
      // Example: "A\x82" flushes "A" as converted text, then appends the single byte 0x82
      // unconverted. The index then skips both digits.
      case 'x': {
        const int hi = i + 1 < body.size() ? hex_digit(body[i + 1]) : -1;
        const int lo = i + 2 < body.size() ? hex_digit(body[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          *error = "\\x wants two hexadecimal digits";
          return false;
        }
        if (!flush()) return false;
        result += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        *error = std::string("unknown escape \\") + e;
        return false;
    }
  }
  if (!flush()) return false;
  *out = std::move(result);
  return true;
}

std::string game_to_literal(const std::string& bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F)
            escape_byte(&out, c);
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // One character at a time, so that one bad byte spoils only itself.
    const size_t n = format::is_lead_byte(c) && i + 1 < bytes.size() ? 2 : 1;
    std::string utf8;
    const std::string one = bytes.substr(i, n);
    std::string back;
    // The round trip ensures literal_to_game gives back exactly these bytes. A character that
    // converts to UTF-8 but comes back as different bytes is escaped instead.
    if (format::cp932_to_utf8(one, &utf8) && format::utf8_to_cp932(utf8, &back) && back == one) {
      out += utf8;
    } else {
      for (size_t k = 0; k < n; ++k) escape_byte(&out, static_cast<unsigned char>(bytes[i + k]));
    }
    i += n;
  }
  return out + "\"";
}

std::string printable(const std::string& bytes) {
  std::string literal = game_to_literal(bytes);
  // game_to_literal always returns at least the two quotes, so stripping them stays in bounds.
  return literal.substr(1, literal.size() - 2);
}

}  // namespace rovel::assembler
