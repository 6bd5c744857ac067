/*
 * Turns the line-based text form of an animation script into its byte file, using kOperations both
 * to map names to operation bytes and to check argument counts. ani_assemble splits each line into
 * a name and numbers through parse_word, emits code bytes and little-endian words through
 * put_word, and records label offsets and label uses as it goes. Only after the last line does it
 * check the uses and append the label table and the two trailer words. ani_operation and
 * ani_operation_named search the same table, by code and by name.
 */
#include "format/ani.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

namespace rovel::format {
namespace {

// Each row's args count is the exact number of words ani_assemble demands after the name and
// writes after the code byte.
constexpr AniOperation kOperations[] = {
    {"move", kAniMove, 4},               // dx, dy, dz, time (linear)
    {"wait", kAniWait, 1},               // time, -1 for ever
    {"scale", kAniScale, 2},             // d percent, time
    {"alpha", kAniAlpha, 2},             // d alpha, time
    {"rotate", kAniRotate, 4},           // rx, ry, rz, time
    {"offset", kAniOffset, 3},           // dx, dy, dz at once
    {"wait_random", kAniWaitRandom, 2},  // minimum, maximum
    {"jump", kAniJump, 1},               // label
    {"child", kAniChild, 2},             // child 0-7, label
    {"cell", kAniCell, 2},               // column, row
    {"rect", kAniRect, 4},               // x, y, width, height
    {"move_accele", kAniMoveAccele, 4},
    {"move_decele", kAniMoveDecele, 4},
    {"move_ease", kAniMoveEase, 5},  // easing flags, x, y, z, time
    {"move_sine", kAniMoveSine, 4},
    {"end_keep", kAniEndKeep, 0},
    {"step", kAniStep, 3},      // x, y, period
    {"circle", kAniCircle, 9},  // angles, radii, their deltas, time
    {"circle_return", kAniCircleReturn, 9},
    {"end", kAniEnd, 0},
    {"yield", kAniYield, 0},
    {"sleep", kAniSleep, 1},  // time
};

// Base 0 lets strtoll read decimal, 0x hexadecimal and leading-zero octal. Values from INT32_MIN
// to UINT32_MAX pass, so negative numbers wrap, and -1 becomes 0xFFFFFFFF. Trailing characters or
// a long long overflow (errno) fail.
bool parse_word(const std::string& text, uint32_t* out) {
  // strtoll on an empty string stops at once with *end on the terminator and yields 0, so empty
  // text has to be turned away here.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno || *end || v < INT32_MIN || v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Appends v low byte first: 0x0102 gives the bytes 02 01 00 00.
void put_word(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

}  // namespace

const AniOperation* ani_operation(uint8_t code) {
  for (const AniOperation& op : kOperations)
    if (op.code == code) return &op;
  return nullptr;
}

const AniOperation* ani_operation_named(std::string_view name) {
  for (const AniOperation& op : kOperations)
    if (name == op.name) return &op;
  return nullptr;
}

bool ani_assemble(const std::string& text, std::string* out, std::string* error) {
  std::string code;
  std::map<uint32_t, uint32_t> labels;
  std::vector<std::pair<uint32_t, int>> used;  // label, line
  uint32_t entry = 0;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  // Reports the current line; the label check after the loop sets number back to the using line
  // before calling it.
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    // Everything from the first '#' is dropped before splitting, so a comment may follow a
    // statement.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (words.empty()) continue;
    const std::string& name = words[0];
    std::vector<uint32_t> args;
    // Every argument is parsed before the name is looked at, so a bad number is reported even on a
    // label or unknown line.
    for (size_t i = 1; i < words.size(); ++i) {
      uint32_t v = 0;
      if (!parse_word(words[i], &v)) return fail("bad number '" + words[i] + "'");
      args.push_back(v);
    }
    if (name == "label") {
      if (args.size() != 1 || args[0] > 0xFFFF) return fail("label needs one number 0-65535");
      // A label records the current code size, the offset of whatever operation comes next; a
      // label on the last line points past the last operation.
      if (!labels.emplace(args[0], static_cast<uint32_t>(code.size())).second)
        return fail("label " + std::to_string(args[0]) + " defined twice");
      continue;
    }
    if (name == "entry") {
      if (!args.empty()) return fail("entry takes no argument");
      // A later entry statement overrides an earlier one.
      entry = static_cast<uint32_t>(code.size());
      continue;
    }
    if (name == "raw") {
      if (args.empty() || args[0] > 0xFF) return fail("raw needs a byte 0-255 and any words");
      code.push_back(static_cast<char>(args[0]));
      for (size_t i = 1; i < args.size(); ++i) put_word(&code, args[i]);
      continue;
    }
    const AniOperation* op = ani_operation_named(name);
    if (!op) return fail("unknown operation '" + name + "'");
    if (args.size() != op->args)
      return fail(name + " takes " + std::to_string(op->args) + " argument" + (op->args == 1 ? "" : "s"));
    // Jump and child targets are only noted with their line here, because a label may be defined
    // after its use.
    if (op->code == kAniJump) used.emplace_back(args[0], number);
    if (op->code == kAniChild) {
      if (args[0] >= static_cast<uint32_t>(kAniChildCount)) return fail("child number must be 0-7");
      used.emplace_back(args[1], number);
    }
    code.push_back(static_cast<char>(op->code));
    for (uint32_t v : args) put_word(&code, v);
  }
  // Uses are checked only now that every label is known; this failure, like any earlier one,
  // leaves out as it was.
  for (const auto& [label, line_number] : used) {
    if (!labels.count(label)) {
      number = line_number;
      return fail("label " + std::to_string(label) + " is not defined");
    }
  }
  // Labels from the highest down, so that label n ends 12 + 4n bytes before
  // the end; numbers nobody defined point at offset 0.
  const uint32_t count = labels.empty() ? 0 : labels.rbegin()->first + 1;
  // With label 0 at 5 and label 2 at 9, count is 3 and the words written are 9, 0, 5; after the
  // two trailer words, label 0 sits at size - 12 and label 2 at size - 20.
  for (uint32_t n = count; n-- > 0;) {
    const auto it = labels.find(n);
    put_word(&code, it == labels.end() ? 0 : it->second);
  }
  put_word(&code, 0);
  // Stays 0 when no entry statement appeared.
  put_word(&code, entry);
  *out = code;
  return true;
}

}  // namespace rovel::format
