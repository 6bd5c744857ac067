// Pieces of the source language shared by the assembler and the
// disassembler: operand words, immediates and small text helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/bytecode.h"

namespace rovel::assembler {

using namespace format;  // operand words and kinds

constexpr int kRegisterCount = 255;
constexpr int kScratchA = 253;  // the first constant index of a statement
constexpr int kScratchB = 252;  // the second; also the proc prologue's
constexpr int kZeroRegister = 254;
constexpr uint32_t kMaxPoolIndex = 0xFFF;

// Whether a value can be written as an immediate operand word (kinds 0 and
// 10-15 read the word itself).
constexpr bool fits_immediate(uint32_t v) { return v <= 0x0FFFFFFF || v >= 0xA0000000; }

std::string trim(const std::string& s);
bool is_identifier(const std::string& s);
// Splits at `separator` outside quotes, brackets and parentheses.
std::vector<std::string> split_top(const std::string& s, char separator);
// "Rn" with n in 0..254.
std::optional<int> parse_register(const std::string& s);

// Integer expressions: numbers (decimal, 0x hexadecimal), names, unary - ~,
// * / % + - << >> & ^ | and parentheses. `lookup` gives a name's value or
// nothing. The result must fit 32 bits (signed or unsigned).
bool evaluate(const std::string& text,
              const std::function<std::optional<int64_t>(const std::string&)>& lookup, uint32_t* out,
              std::string* error);

std::string hex(uint32_t v);

}  // namespace rovel::assembler
