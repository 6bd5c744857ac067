// The disassembler: Script.src and its tables back to source, one statement
// per instruction. The tables come out as directives (.text, .file, .table)
// so that assembling the result gives the same bytes; the disassembler checks
// that it does before it answers.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "assembler.h"
#include "commands.h"
#include "format/tables.h"
#include "syntax.h"
#include "text.h"

namespace rovel::assembler {
namespace {

// The header is three words: the "Sv20" magic, the identity, and the start offset.
constexpr uint32_t kHeaderSize = 12;

// Reads a little-endian word; the caller must have checked that four bytes exist at `offset`.
uint32_t u32_at(const std::string& s, size_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(s[offset + i])) << (8 * i);
  return v;
}

// Number of words an instruction takes, its opcode word included.
int instruction_size(uint32_t opcode) {
  // Binary operations, jz and call carry two operand words.
  if (opcode_is_binary(opcode) || opcode == kOpJz || opcode == kOpCall) return 3;
  switch (opcode) {
    case kOpJmp:
    case kOpGosub:
    case kOpNot:
    case kOpNeg:
    case kOpPop:
    case kOpPush:
    case kOpEnter:
    case kOpLeave:
      return 2;
    default:
      return 1;
  }
}

bool is_immediate(uint32_t w) { return fits_immediate(w); }

// Negative values print as signed decimals, values above 0xFFFF as hex and the rest as decimals,
// so 0xFFFFFFFB gives "-5" and 0x10000 gives hex.
std::string number(uint32_t v) {
  const int32_t s = static_cast<int32_t>(v);
  return s < 0 ? std::to_string(s) : (v > 0xFFFF ? hex(v) : std::to_string(v));
}

// The source form of an operand word that reads back to the same word.
std::string operand_text(uint32_t w, bool destination) {
  // The kind is in the top 4 bits, `s` in bits 16 to 27 and `i` in the low 16. A word that fits
  // none of the shapes below falls through to the raw "#hex" form, which still reassembles to the
  // same word.
  const uint32_t kind = w >> 28, s = (w >> 16) & 0xFFF, i = w & 0xFFFF;
  const bool reg = i < static_cast<uint32_t>(kRegisterCount);
  const std::string r = "R" + std::to_string(i);
  switch (kind) {
    case kKindUser:
      if (s == 0 && reg) return "U[" + r + "]";
      break;
    case kKindSystem:
      if (s == 0 && reg) return "S[" + r + "]";
      break;
    case kKindArgument:
      if (s == 0) return "A[" + std::to_string(i) + "]";
      break;
    case kKindRegister:
      // The zero register as a destination is not printed as Rn and takes the raw form instead.
      if (s == 0 && reg && !(destination && i == static_cast<uint32_t>(kZeroRegister))) return r;
      break;
    case kKindTemp:
      if (reg) return s == 0 ? "T[" + r + "]" : "T[" + r + "+" + std::to_string(s) + "]";
      break;
    case kKindTable:
      if (reg) return "C[" + std::to_string(s) + "+" + r + "]";
      break;
    case kKindTableIndirect:
      if (reg) return "C[[" + std::to_string(s) + "]+" + r + "]";
      break;
    case kKindLocal:
      if (s == 0) return "L[" + std::to_string(i) + "]";
      break;
    case kKindEbp:
      if (s == 0 && i == 0) return "EBP";
      break;
    default:
      // Other kinds are plain numbers; as a destination they fall through to the raw form.
      if (!destination) return number(w);
      break;
  }
  return "#" + hex(w);
}

// A file name that the assembler reads back as itself.
std::string file_token(const std::string& name) {
  // Only a non-empty name made of letters, digits, '_', '-' and '#' is written bare; any other
  // name becomes a quoted literal.
  bool plain = !name.empty();
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '#')) plain = false;
  return plain ? name : game_to_literal(name);
}

struct Decoded {
  size_t index;     // first word
  uint32_t opcode;  // 0: a raw word
  std::vector<uint32_t> words;
  std::string override0;  // a role-aware form of a push's operand
};

class Disassembler {
 public:
  // Directives come first (identity, flags, entry, texts, files, tables), then one statement per
  // decoded instruction, with each label printed just before the word it stands on.
  bool run(const GameFiles& in, std::string* out, std::string* error) {
    if (!load(in, error)) return false;
    std::string src;
    src += "; disassembled by rvtool\n";
    src += ".identity " + hex(identity_) + "\n";
    if (plain_) src += ".plain\n";
    if (bare_) src += ".bare\n";
    src += entry_line();
    for (size_t k = 0; k < texts_.size(); ++k)
      src += ".text " + text_name(texts_[k].offset) + ", " + std::to_string(texts_[k].id) + ", " +
             game_to_literal(texts_[k].text) + "\n";
    // Entry 0 is not printed; file references in code count from 1.
    for (size_t k = 1; k < files_.size(); ++k) src += ".file " + file_token(files_[k]) + "\n";
    // Mem.dat comes out in rows of eight words, each row named M<k> after its first index.
    for (size_t k = 0; k < mem_.size(); k += 8) {
      src += ".table M" + std::to_string(k) + ":";
      for (size_t j = k; j < std::min(mem_.size(), k + 8); ++j) src += (j == k ? " " : ", ") + hex(mem_[j]);
      src += "\n";
    }
    src += "\n";
    decode();
    for (const Decoded& d : code_) {
      emit_labels(d.index * 4, &src);
      src += "        " + statement(d) + "\n";
    }
    // Labels that stand at the end of the code, past the last word.
    emit_labels(words_.size() * 4, &src);

    // Only an exact round trip is an answer.
    Program again;
    std::vector<Error> errors;
    // The round trip uses default options; plainness travels in the source through the .plain
    // directive.
    if (!assemble(src, "disassembly", &again, &errors)) {
      *error = "the disassembly does not assemble: " + (errors.empty() ? std::string() : errors[0].text());
      return false;
    }
    const std::pair<const char*, bool> checks[] = {
        {"Script.src", again.script == in.script},          {"File.dat", again.file_table == in.file_table},
        {"Text.dat", again.text_table == in.text_table},    {"Mem.dat", again.mem_table == in.mem_table},
        {"Point.dat", again.point_table == in.point_table},
    };
    for (const auto& [name, same] : checks) {
      if (!same) {
        *error = std::string(name) + " cannot be reproduced from source (not made by this assembler?)";
        return false;
      }
    }
    *out = std::move(src);
    return true;
  }

 private:
  bool plain_table(const std::string& table, std::string* out, std::string* error) {
    *out = table;
    // A table is descrambled only when its first byte is the scrambled mark; otherwise it is read
    // as it stands.
    if (!table.empty() && table[0] == format::kTableScrambledMark)
      return format::descramble_table(out, error);
    return true;
  }

  bool load(const GameFiles& in, std::string* error) {
    const std::string& s = in.script;
    if (s.size() < kHeaderSize || s.compare(0, 4, "Sv20") != 0 || s.size() % 4 != 0) {
      *error = "Script.src is not a script (magic \"Sv20\", whole words)";
      return false;
    }
    identity_ = u32_at(s, 4);
    start_ = u32_at(s, 8);
    // Code words are counted from just after the header, so code offset 0 is file offset 12.
    for (size_t at = kHeaderSize; at < s.size(); at += 4) words_.push_back(u32_at(s, at));
    std::string files, texts, mem, points;
    if (!plain_table(in.file_table, &files, error) || !plain_table(in.text_table, &texts, error) ||
        !plain_table(in.mem_table, &mem, error) || !plain_table(in.point_table, &points, error))
      return false;
    // Plainness is decided from the file table alone and then applies to all four tables when they
    // are written back.
    plain_ = in.file_table.empty() || in.file_table[0] != format::kTableScrambledMark;
    uint32_t count = 0;
    if (!format::read_file_table(files, &files_, error) ||
        !format::read_text_table(texts, &count, &texts_, error) ||
        !format::read_mem_table(mem, &mem_, error) || !format::read_point_table(points, &labels_, error))
      return false;
    // Lets role_form tell whether a pushed value is the offset of a text.
    for (const auto& t : texts_) text_at_[t.offset] = true;

    // Label names: from the map when it has them, else Ln.
    std::map<uint32_t, std::string> mapped;
    read_map(in.map, &mapped);
    std::set<std::string> used;
    // Label n takes its name from the map when that name is usable, else "Ln". If the name is
    // already taken, "Ln_" is used: two labels mapped to "start" leave the second one as "L2_".
    for (size_t n = 1; n <= labels_.size(); ++n) {
      std::string name = "L" + std::to_string(n);
      if (auto it = mapped.find(static_cast<uint32_t>(n)); it != mapped.end() && usable_name(it->second))
        name = it->second;
      if (used.count(name)) name = "L" + std::to_string(n) + "_";
      used.insert(name);
      label_names_.push_back(name);
    }
    // The assembler numbers labels in the order it meets them.
    std::vector<std::pair<uint32_t, uint32_t>> order;  // offset, number
    for (size_t n = 0; n < labels_.size(); ++n) {
      const uint32_t offset = labels_[n];
      // An offset equal to the code size is allowed; it is a label at the end of the code.
      if (offset % 4 != 0 || offset > words_.size() * 4) {
        *error = "label " + std::to_string(n + 1) + " is not at a word of the code";
        return false;
      }
      if (offset == 0) {
        *error = "label " + std::to_string(n + 1) + " is at code offset 0";
        return false;
      }
      order.push_back({offset, static_cast<uint32_t>(n + 1)});
      labels_at_[offset].push_back(static_cast<uint32_t>(n + 1));
    }
    // After sorting by offset, and by number where offsets are equal, the numbers must run 1, 2,
    // 3, ... Otherwise labels printed in code order would not give the same Point.dat back.
    std::sort(order.begin(), order.end());
    for (size_t k = 0; k < order.size(); ++k) {
      if (order[k].second != k + 1) {
        *error = "labels are not numbered in code order";
        return false;
      }
    }
    // When the code starts with a nop, decode skips that word and .bare is left out; the
    // round-trip check confirms that reassembly brings it back.
    bare_ = words_.empty() || words_[0] != instruction_word(kOpNop);
    return true;
  }

  // A name from the map that cannot be taken for anything else.
  static bool usable_name(const std::string& name) {
    // A name that could read as an opcode, command, register or keyword would change meaning on
    // reassembly.
    if (!is_identifier(name) || opcode_by_name(name) || command_by_name(name) || parse_register(name))
      return false;
    for (const char* reserved : {"none", "EBP", "proc", "endp", "return"})
      if (name == reserved) return false;
    // t<offset> and M<index> name the texts and tables of a disassembly.
    if ((name[0] == 't' || name[0] == 'M' || name[0] == 'L') && name.size() > 1 &&
        name.find_first_not_of("0123456789", 1) == std::string::npos)
      return false;
    return true;
  }

  // Only lines starting "label " count. The second field is the label number and the fourth its
  // name; a number that does not parse gives 0, which matches no label.
  static void read_map(const std::string& map, std::map<uint32_t, std::string>* names) {
    size_t start = 0;
    while (start < map.size()) {
      size_t end = map.find('\n', start);
      if (end == std::string::npos) end = map.size();
      const std::string line = map.substr(start, end - start);
      start = end + 1;
      if (line.compare(0, 6, "label ") != 0) continue;
      const auto fields = split_top(line, ' ');
      if (fields.size() >= 4)
        (*names)[static_cast<uint32_t>(std::strtoul(fields[1].c_str(), nullptr, 10))] = fields[3];
    }
  }

  std::string entry_line() {
    // start_ is a byte offset in Script.src, so the header is taken off to compare it with label
    // offsets. With start 40 and a label at code offset 28, the entry is that label's first name;
    // the default start of 12 prints nothing.
    if (start_ >= kHeaderSize) {
      const auto it = labels_at_.find(start_ - kHeaderSize);
      if (it != labels_at_.end()) return ".entry " + label_names_[it->second[0] - 1] + "\n";
    }
    return start_ == kHeaderSize ? "" : ".entry " + std::to_string(start_) + "\n";
  }

  std::string text_name(uint32_t offset) { return "t" + std::to_string(offset); }

  void emit_labels(size_t offset, std::string* src) {
    const auto it = labels_at_.find(static_cast<uint32_t>(offset));
    if (it == labels_at_.end()) return;
    for (uint32_t n : it->second) *src += label_names_[n - 1] + ":\n";
  }

  // A label on an operand word would be lost if the instruction were printed whole, so the caller
  // prints its opcode word as raw .word instead.
  bool label_inside(size_t first, size_t count) {
    for (size_t k = first + 1; k < first + count; ++k)
      if (labels_at_.count(static_cast<uint32_t>(k * 4))) return true;
    return false;
  }

  void decode() {
    for (size_t k = bare_ ? 0 : 1; k < words_.size();) {
      const uint32_t w = words_[k];
      // An instruction word holds 1 in its high half and the opcode in its low half: 0x00010005 is
      // opcode 5. Any other word gets 0 and is printed raw.
      const uint32_t opcode = w >> 16 == 1 ? w & 0xFFFF : 0;
      const size_t size = opcode_name(opcode) ? static_cast<size_t>(instruction_size(opcode)) : 1;
      // Unknown opcodes, instructions cut off by the end of the code, and instructions with a
      // label inside become one raw word, and decoding goes on at the next word.
      if (!opcode_name(opcode) || k + size > words_.size() || label_inside(k, size)) {
        code_.push_back({k, 0, {w}, {}});
        ++k;
        continue;
      }
      code_.push_back(
          {k, opcode, std::vector<uint32_t>(words_.begin() + k + 1, words_.begin() + k + size), {}});
      k += size;
    }
    // The pushes before a command call are its arguments: show them by role.
    for (size_t c = 0; c < code_.size(); ++c) {
      if (code_[c].opcode != kOpCall) continue;
      const Command* command = command_by_code(code_[c].words[0]);
      if (!command) continue;
      const std::string roles = command->roles;
      // The push just before the call is a1, matched with roles[0], and so on backwards. The walk
      // stops at the first statement that is not a push, or at a push followed by a label, since
      // control can enter between that push and the call.
      for (size_t arg = 0; arg < roles.size() && arg < c; ++arg) {
        Decoded& push = code_[c - 1 - arg];
        if (push.opcode != kOpPush || labels_at_.count(static_cast<uint32_t>((push.index + 2) * 4))) break;
        push.override0 = role_form(roles[arg], push.words[0]);
      }
    }
  }

  std::string role_form(char role, uint32_t v) {
    // An empty result means the push keeps its ordinary operand form. A 'f' role names a file only
    // when table_name gives the same name back, so the name reassembles to the same index.
    if (!is_immediate(v)) return {};
    switch (role) {
      case 'f':
        if (v >= 1 && v < files_.size() && format::table_name(files_[v]) == files_[v])
          return "@" + file_token(files_[v]);
        break;
      case 't':
      case 'm':
        if (text_at_.count(v)) return text_name(v);
        break;
      case 'l':
        // 'l' values are label numbers, printed &name; 'a' values are code offsets that a label
        // stands on, printed *name.
        if (v >= 1 && v <= labels_.size()) return "&" + label_names_[v - 1];
        break;
      case 'a':
        if (auto it = labels_at_.find(v); it != labels_at_.end())
          return "*" + label_names_[it->second[0] - 1];
        break;
    }
    return {};
  }

  std::string label_or_number(uint32_t v) {
    if (v >= 1 && v <= labels_.size()) return label_names_[v - 1];
    return number(v);
  }

  std::string statement(const Decoded& d) {
    // A raw entry prints its original word from words_.
    if (d.opcode == 0) return ".word " + hex(d.words.empty() ? 0 : words_[d.index]);
    const std::string name = opcode_name(d.opcode);
    const auto& w = d.words;
    if (opcode_is_binary(d.opcode)) return name + " " + operand_text(w[0], true) + ", " + operand_text(w[1], false);
    switch (d.opcode) {
      case kOpJmp:
      case kOpGosub:
        // An immediate jmp or gosub target within the label numbers prints as that label's name;
        // any other target keeps its operand form.
        return name + " " +
               (is_immediate(w[0]) && w[0] >= 1 && w[0] <= labels_.size() ? label_names_[w[0] - 1]
                                                                          : operand_text(w[0], false));
      case kOpJz:
        return name + " " + label_or_number(w[0]) + ", " + operand_text(w[1], false);
      case kOpNot:
      case kOpNeg:
        return name + " " +
               (w[0] < static_cast<uint32_t>(kRegisterCount) ? "R" + std::to_string(w[0]) : number(w[0]));
      case kOpCall: {
        const Command* command = command_by_code(w[0]);
        // The call's second word is the result register, printed Rn when it is one and as a number
        // otherwise.
        const std::string result =
            w[1] < static_cast<uint32_t>(kRegisterCount) ? "R" + std::to_string(w[1]) : number(w[1]);
        return name + " " + (command ? std::string(command->name) : hex(w[0])) + ", " + result;
      }
      case kOpPush:
        return name + " " + (d.override0.empty() ? operand_text(w[0], false) : d.override0);
      case kOpPop:
        return name + " " + operand_text(w[0], true);
      case kOpEnter:
      case kOpLeave:
        return name + " " + operand_text(w[0], false);
      default:
        return name;
    }
  }

  uint32_t identity_ = 0;
  // The entry as a byte offset in Script.src, header included.
  uint32_t start_ = 0;
  bool plain_ = false;
  bool bare_ = false;
  std::vector<uint32_t> words_;
  std::vector<std::string> files_;
  std::vector<format::TextEntryAt> texts_;
  // Keyed by text offset; used as a set.
  std::map<uint32_t, bool> text_at_;
  std::vector<uint32_t> mem_;
  // Code offsets of the labels, indexed by label number minus one.
  std::vector<uint32_t> labels_;
  std::vector<std::string> label_names_;
  // Code offset to the numbers of the labels there, in table order; the first one names that
  // offset.
  std::map<uint32_t, std::vector<uint32_t>> labels_at_;
  std::vector<Decoded> code_;
};

}  // namespace

bool disassemble(const GameFiles& in, std::string* source, std::string* error) {
  Disassembler d;
  return d.run(in, source, error);
}

}  // namespace rovel::assembler
