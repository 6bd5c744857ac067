// The scenario assembler and disassembler: a line-oriented source language
// (".rvs", UTF-8) in which one statement is one VM instruction or one command
// call, compiled into Script.src and the four data tables the script reads.
//
// The language, in short (tools/asm/README.md has the whole of it):
//   label:                      a label; labels are numbered 1, 2, ... in order
//   mov dst, src ...            the instructions by their names
//   CMD a1, ..., aN [-> Rn]     a command call: pushes aN ... a1, then calls
//   gosub label, a1, ..., aN    a subroutine call with arguments
//   proc NAME, n ... endp       a subroutine with n arguments (L[1] = last)
//   operands: 12 -5 0x7F NAME none Rn U[Rn] S[Rn] T[Rn] T[Rn+s] C[s+Rn]
//             C[[s]+Rn] L[i] A[i] EBP "text" @FILE &label *label $n #raw
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rovel::assembler {

// What `assemble` produces: the game's files, byte for byte.
struct Program {
  std::string script;  // Script.src
  std::string file_table;
  std::string text_table;
  std::string mem_table;
  std::string point_table;
  std::string map;  // NAME.map: labels, texts, files and code lines
  uint32_t identity = 0;
};

struct Error {
  std::string file;
  int line = 0;  // 1-based; 0 for the program as a whole
  std::string message;
  std::string text() const;  // "file:line: message"
};

struct Options {
  bool plain = false;  // tables without scrambling (the .plain directive)
};

// Assembles `source` (UTF-8). False with at least one error when the program
// is wrong; `out` is then left unchanged.
bool assemble(const std::string& source, const std::string& file_name, Program* out,
              std::vector<Error>* errors, const Options& options = {});

// The compiled files a disassembly reads (tables scrambled or plain).
struct GameFiles {
  std::string script;
  std::string file_table;
  std::string text_table;
  std::string mem_table;
  std::string point_table;
  std::string map;  // optional: names labels as the source did
};

// Prints a program that assembles to the same bytes again.
bool disassemble(const GameFiles& in, std::string* source, std::string* error);

// The FNV-1a hash that `.identity auto` gives a program: over Script.src
// from its start-offset word on and the plain forms of the four tables, so
// an unchanged scenario keeps its identity (and its saves) across rebuilds.
uint32_t program_identity(const std::string& script_body, const std::string& plain_tables);

}  // namespace rovel::assembler
