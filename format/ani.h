// Animation scripts (".ani"): byte code for one render slot. Each operation
// is one byte followed by its little-endian 32-bit arguments. Behind the code
// sit the label table and two words: label n's code offset is the word at
// size - 12 - 4n, the word at size - 8 is unused, and the last word is the
// entry point's offset.
//
// The text form that ani_assemble reads, one statement per line:
//   # comment                  to the end of the line (also after a statement)
//   label N                    label N (0, 1, ...) is the next operation
//   entry                      the program starts at the next operation
//                              (default: offset 0)
//   NAME ARG ...               an operation by name (kAniOperations), its
//                              arguments decimal or 0x hexadecimal
//   raw CODE [ARG ...]         any byte and any words, for damaged programs
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rovel::format {

struct AniOperation {
  const char* name;
  uint8_t code;
  uint8_t args;  // 32-bit words after the code
};

// Every operation the runner knows, by code.
enum : uint8_t {
  kAniMove = 0,
  kAniWait = 1,
  kAniScale = 2,
  kAniAlpha = 3,
  kAniRotate = 4,
  kAniOffset = 7,
  kAniWaitRandom = 8,
  kAniJump = 10,
  kAniChild = 11,
  kAniCell = 12,
  kAniRect = 13,
  kAniMoveAccele = 14,
  kAniMoveDecele = 15,
  kAniMoveEase = 17,
  kAniMoveSine = 18,
  kAniEndKeep = 19,
  kAniStep = 20,
  kAniCircle = 21,
  kAniCircleReturn = 22,
  kAniEnd = 0xFC,
  kAniYield = 0xFD,
  kAniSleep = 0xFE,
};

constexpr int kAniMaxArgs = 9;
constexpr int kAniChildCount = 8;

// The operation of a code; null for a code the runner does not know.
const AniOperation* ani_operation(uint8_t code);
// By its text-form name; null when there is none.
const AniOperation* ani_operation_named(std::string_view name);

// Assembles the text form into the file's bytes. False, with the line and
// the reason in `error`, for an unknown name, a wrong argument count, a bad
// number, a label defined twice, or a label used (jump, child) but never
// defined.
bool ani_assemble(const std::string& text, std::string* out, std::string* error);

}  // namespace rovel::format
