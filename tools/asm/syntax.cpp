/*
 * Parses and evaluates the assembler's integer expressions and provides small text helpers for
 * operands. evaluate builds a Parser over the text and the caller's name lookup. run descends
 * through expr, which climbs operator precedence, and unary, which reads signs, parentheses,
 * numbers and names. Binary results and numbers are checked against the 32-bit range as they are
 * made, and the first failure message is kept in error_ and handed back by run. trim,
 * is_identifier, split_top, parse_register and hex work on their own, without the parser.
 */
#include "syntax.h"

#include <cctype>
#include <cstdio>

namespace rovel::assembler {
namespace {

// Holds references to the text and the lookup rather than copies, so it must not outlive the
// evaluate call that builds it.
class Parser {
 public:
  Parser(const std::string& text, const std::function<std::optional<int64_t>(const std::string&)>& lookup)
      : s_(text), lookup_(lookup) {}

  bool run(int64_t* out, std::string* error) {
    if (!expr(out, 0)) {
      *error = error_;
      return false;
    }
    // After a complete expression only whitespace may remain. "1 2" parses 1 and stops at the 2,
    // which is reported here as unexpected.
    skip();
    if (pos_ != s_.size()) {
      *error = "unexpected '" + s_.substr(pos_) + "' in '" + s_ + "'";
      return false;
    }
    return true;
  }

 private:
  // Binary operators by precedence, lowest first.
  static int precedence(const std::string& op) {
    if (op == "|") return 1;
    if (op == "^") return 2;
    if (op == "&") return 3;
    if (op == "<<" || op == ">>") return 4;
    if (op == "+" || op == "-") return 5;
    if (op == "*" || op == "/" || op == "%") return 6;
    return 0;
  }

  void skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }

  std::string peek_operator() {
    skip();
    if (pos_ >= s_.size()) return {};
    // The two-character shifts are tried first. A lone '<' or '>' is not an operator, so it ends
    // the expression.
    if (s_.compare(pos_, 2, "<<") == 0 || s_.compare(pos_, 2, ">>") == 0) return s_.substr(pos_, 2);
    const char c = s_[pos_];
    if (std::string("|^&+-*/%").find(c) != std::string::npos) return std::string(1, c);
    return {};
  }

  bool fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
  }

  // Precedence climbing: the right operand is parsed with this operator's level as the floor, so
  // tighter operators bind into it and an equal one is left for this loop, which makes every
  // operator left-associative. For "1-2-3" the inner call stops at the second '-', giving -1 and
  // then -4. For "2+3*4" the inner call takes 3*4, giving 14.
  bool expr(int64_t* out, int min_precedence) {
    if (!unary(out)) return false;
    for (;;) {
      const std::string op = peek_operator();
      const int p = precedence(op);
      if (op.empty() || p <= min_precedence) return true;
      pos_ += op.size();
      int64_t right = 0;
      if (!expr(&right, p)) return false;
      int64_t& left = *out;
      if (op == "|")
        left |= right;
      else if (op == "^")
        left ^= right;
      else if (op == "&")
        left &= right;
      else if (op == "<<")
        left = static_cast<int64_t>(static_cast<uint64_t>(left) << (right & 63));
      else if (op == ">>")
        left >>= (right & 63);
      else if (op == "+")
        left += right;
      else if (op == "-")
        left -= right;
      else if (op == "*")
        left *= right;
      else {
        // Both / and % arrive here. C++ division truncates toward zero, so "-7/2" is -3 and "-7%2"
        // is -1.
        if (right == 0) return fail("division by zero in '" + s_ + "'");
        left = op == "/" ? left / right : left % right;
      }
      // Keep intermediate values in a range where they cannot overflow.
      if (left > 0xFFFFFFFFLL || left < -0x80000000LL) return fail("'" + s_ + "' does not fit 32 bits");
    }
  }

  bool unary(int64_t* out) {
    skip();
    if (pos_ >= s_.size()) return fail("expression expected in '" + s_ + "'");
    const char c = s_[pos_];
    if (c == '-' || c == '~' || c == '+') {
      ++pos_;
      if (!unary(out)) return false;
      if (c == '-') *out = -*out;
      // The complement is taken within 32 bits: ~5 gives 0xFFFFFFFA, a positive value that still
      // fits.
      if (c == '~') *out = ~*out & 0xFFFFFFFFLL;
      return true;
    }
    if (c == '(') {
      ++pos_;
      if (!expr(out, 0)) return false;
      skip();
      if (pos_ >= s_.size() || s_[pos_] != ')') return fail("missing ')' in '" + s_ + "'");
      ++pos_;
      return true;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t start = pos_;
      int base = 10;
      if (s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0) {
        base = 16;
        pos_ += 2;
        start = pos_;
      }
      uint64_t v = 0;
      // Hexadecimal letters are scanned even in decimal, so "12a" fails as a bad digit instead of
      // stopping after "12". Checking after each digit keeps v at most 0xFFFFFFFF, so the
      // multiplication cannot overflow.
      while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
        const char d = s_[pos_];
        const int digit =
            std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (std::tolower(d) - 'a' + 10);
        if (digit >= base) return fail("bad digit in '" + s_ + "'");
        v = v * base + digit;
        if (v > 0xFFFFFFFFull) return fail("'" + s_ + "' does not fit 32 bits");
        ++pos_;
      }
      // Catches "0x" with no digits after it.
      if (pos_ == start) return fail("bad number in '" + s_ + "'");
      if (pos_ < s_.size() && (std::isalpha(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
        return fail("bad number in '" + s_ + "'");
      *out = static_cast<int64_t>(v);
      return true;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const size_t start = pos_;
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
        ++pos_;
      const std::string name = s_.substr(start, pos_ - start);
      const auto value = lookup_(name);
      if (!value) return fail("unknown name '" + name + "'");
      *out = *value;
      return true;
    }
    return fail("unexpected '" + s_.substr(pos_) + "' in '" + s_ + "'");
  }

  const std::string& s_;
  const std::function<std::optional<int64_t>(const std::string&)>& lookup_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool is_identifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Inside quotes, the character after a backslash is copied unexamined, so an escaped quote does
// not end the string. Parts are not trimmed, and at least one is always returned. With ',' as the
// separator, "a,[b,c]," gives "a", "[b,c]" and "".
std::vector<std::string> split_top(const std::string& s, char separator) {
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      current += c;
      if (c == '\\' && i + 1 < s.size()) {
        current += s[++i];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '[' || c == '(') ++depth;
    if (c == ']' || c == ')') --depth;
    if (c == separator && depth == 0) {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  parts.push_back(current);
  return parts;
}

std::optional<int> parse_register(const std::string& s) {
  // Accepts "R" followed by one to three digits. The leading-zero test rejects "R01" but keeps
  // "R0", and "R255" fails the register count.
  if (s.size() < 2 || s.size() > 4 || s[0] != 'R') return std::nullopt;
  int n = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    n = n * 10 + (s[i] - '0');
  }
  if (s.size() > 2 && s[1] == '0') return std::nullopt;
  if (n >= kRegisterCount) return std::nullopt;
  return n;
}

bool evaluate(const std::string& text,
              const std::function<std::optional<int64_t>(const std::string&)>& lookup, uint32_t* out,
              std::string* error) {
  int64_t v = 0;
  Parser parser(text, lookup);
  if (!parser.run(&v, error)) return false;
  // A lone number or name reaches this point without expr's check. Negative results are stored as
  // their two's-complement bits, so "-1" gives 0xFFFFFFFF.
  if (v > 0xFFFFFFFFLL || v < -0x80000000LL) {
    *error = "'" + text + "' does not fit 32 bits";
    return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

std::string hex(uint32_t v) {
  char buffer[16];
  // "0x", eight digits and the terminator need 11 bytes. For example, 42 prints as 0x0000002A.
  std::snprintf(buffer, sizeof(buffer), "0x%08X", v);
  return buffer;
}

}  // namespace rovel::assembler
