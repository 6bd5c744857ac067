// The assembler: pass 1 reads the source into code words, some of them
// waiting for a value (a label's number, a text's offset, a file's number, a
// constant's place in Mem.dat); pass 2 lays out the tables and fills them in.
#include "assembler.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>

#include "commands.h"
#include "format/scramble.h"
#include "format/tables.h"
#include "syntax.h"
#include "text.h"

namespace rovel::assembler {
namespace {

// The script is "Sv20", then the identity word, then the start word, then the code words. The code
// therefore begins at byte 4 + 4 + 4 = 12, and offsets in the start word count from there.
constexpr uint32_t kCodeBase = 12;
// The limit on select_item calls after one select, enforced by select_check.
constexpr int kMaxSelectItems = 16;
// Command codes that select_check compares against to track a select block.
constexpr uint32_t kSelectCode = 0x00060001;
constexpr uint32_t kSelectItemCode = 0x00060002;
constexpr uint32_t kEndSelectCode = 0x00060003;

// What parse_operand made of an operand's text. The kinds from kExpr through kNoReference count as
// values (see is_value), resolved to a number in pass 2. Registers, memory, EBP and raw words
// become operand words of their own.
enum class Arg {
  kExpr,
  kRegister,
  kMemory,
  kEbp,
  kText,
  kFile,
  kLabelNumber,
  kLabelAddress,
  kStringVar,
  kNoReference,
  kRaw
};

// A parsed operand. A copy is captured in the resolve closure of its Item, so pass 2 can turn it
// into a word once labels, texts, files and the pool are known.
struct Operand {
  Arg kind = Arg::kExpr;
  std::string expr;       // expression, label name, or the constant part of a memory operand
  std::string bytes;      // kText: the game's bytes; kFile: the File.dat name
  int reg = -1;           // kRegister; kMemory: index register, -1 for a constant index
  uint32_t area = 0;      // kMemory: operand kind
  bool indirect = false;  // C[[s]+Rn]
  int text = -1;          // kText: entry
  int scratch = -1;       // kMemory with a constant index: the register loaded first
};

// One word of the code. A word with a resolver is filled in during finish, and line is where any
// resulting error is reported.
struct Item {
  uint32_t word = 0;
  std::function<bool(uint32_t*, std::string*)> resolve;  // null: the word is fixed
  int line = 0;
};

// number starts at 1 and follows the order in which names are first mentioned. offset is a byte
// offset into the code words. line is positive once the label is defined, and negative (the first
// use) before that.
struct Label {
  uint32_t number = 0;
  uint32_t offset = 0;
  int line = 0;
  bool defined = false;
};

// An entry marked explicit_id comes from .text and keeps its id. The others get their ids in
// finish.
struct TextEntry {
  std::string bytes;
  bool explicit_id = false;
  uint32_t id = 0;
  int line = 0;
};

// A .table value, evaluated into Mem.dat in pass 2.
struct TableWord {
  Operand value;
  int line = 0;
};

// Names a role letter from a command's roles string for error messages.
const char* role_name(char role) {
  switch (role) {
    case 't':
      return "a text";
    case 'm':
      return "a message text";
    case 'f':
      return "a file";
    case 'l':
      return "a label number";
    case 'a':
      return "a code offset";
    case 'o':
      return "an output variable (temp-memory index)";
    case 'd':
      return "a string destination";
    case 'x':
      return "an ignored argument";
    default:
      return "a value";
  }
}

// Names an operand kind for the "is ..., not ..." error of a command argument.
const char* arg_name(Arg kind) {
  switch (kind) {
    case Arg::kText:
      return "a text literal";
    case Arg::kFile:
      return "a file name (@)";
    case Arg::kLabelNumber:
      return "a label number (&)";
    case Arg::kLabelAddress:
      return "a code offset (*)";
    case Arg::kStringVar:
      return "a string variable";
    case Arg::kNoReference:
      return "none";
    default:
      return "a number";
  }
}

// Which literal kinds an argument role takes; registers, memory and raw
// words are accepted everywhere (their values are the script's business).
bool role_accepts(char role, Arg kind) {
  switch (kind) {
    case Arg::kText:
      return role == 't' || role == 'm' || role == 'x';
    case Arg::kFile:
      return role == 'f' || role == 'x';
    case Arg::kLabelNumber:
      return role == 'l' || role == 'x';
    case Arg::kLabelAddress:
      return role == 'a' || role == 'x';
    case Arg::kStringVar:
      return role != 'l' && role != 'a' && role != 'o';
    case Arg::kNoReference:
      return role != 'l' && role != 'a' && role != 'd' && role != 'o';
    case Arg::kExpr:
      return role != 'd';
    default:
      return true;
  }
}

// These kinds produce a number through value_of. Such a number becomes an immediate word, or a
// constant-pool reference when it is too large.
bool is_value(Arg kind) {
  return kind == Arg::kExpr || kind == Arg::kText || kind == Arg::kFile || kind == Arg::kLabelNumber ||
         kind == Arg::kLabelAddress || kind == Arg::kStringVar || kind == Arg::kNoReference;
}

// Where a comment starts: ';' outside a quoted text.
size_t comment_start(const std::string& line) {
  // A backslash inside quotes skips the next character, so an escaped quote does not end the text.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      return i;
    }
  }
  return std::string::npos;
}

// The position of "->" outside quotes and brackets, or npos.
size_t arrow_position(const std::string& s) {
  bool quoted = false;
  int depth = 0;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '[' || c == '(') ++depth;
    if (c == ']' || c == ')') --depth;
    if (depth == 0 && c == '-' && s[i + 1] == '>') return i;
  }
  return std::string::npos;
}

// The 32-bit FNV-1a step. The hash is passed in, so calls can chain over several strings, as
// program_identity does.
uint32_t fnv1a(uint32_t h, const std::string& bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Four bytes, least significant first.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// Pass 1 (run, read_line, directive, statement) appends Items to code_ and collects labels, texts,
// files, table words and constants. Pass 2 (finish) lays out the tables first and then resolves
// the waiting words. All state lives in the members, so each Assembler serves one run.
class Assembler {
 public:
  Assembler(const std::string& file, std::vector<Error>* errors, const Options& options)
      : file_(file), errors_(errors), plain_(options.plain) {}

  bool run(const std::string& source, Program* out) {
    size_t start = 0;
    int number = 0;
    // Skips a leading UTF-8 byte-order mark.
    if (source.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    // The loop also runs when start equals the size. An empty source, or the empty line after a
    // final newline, is then still read and numbered.
    while (start <= source.size()) {
      size_t end = source.find('\n', start);
      if (end == std::string::npos) end = source.size();
      std::string line = source.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line_ = ++number;
      read_line(line);
      if (end == source.size()) break;
      start = end + 1;
    }
    // Errors found after the last line (an open proc or select) are reported at the final line
    // number.
    line_ = number;
    if (in_proc_) fail_at(proc_line_, "proc " + proc_name_ + " has no endp");
    if (in_select_) fail_at(select_line_, "select without end_select");
    // An empty source still gets its leading nop, unless .bare was given.
    ensure_started();
    if (!errors_->empty()) return false;
    return finish(out);
  }

 private:
  // ---- diagnostics ----
  bool fail(const std::string& message) { return fail_at(line_, message); }
  bool fail_at(int line, const std::string& message) {
    errors_->push_back({file_, line, message});
    return false;
  }

  // ---- pass 1: lines ----
  void read_line(std::string line) {
    // The comment is stripped before label parsing, so a ';' inside quotes survives.
    const size_t comment = comment_start(line);
    if (comment != std::string::npos) line.resize(comment);
    line = trim(line);
    // Labels first: "name:" (a directive line has none).
    while (!line.empty() && line[0] != '.') {
      size_t n = 0;
      while (n < line.size() && (std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_')) ++n;
      if (n == 0 || n >= line.size() || line[n] != ':' || !is_identifier(line.substr(0, n))) break;
      define_label(line.substr(0, n));
      line = trim(line.substr(n + 1));
    }
    if (line.empty()) return;
    if (line[0] == '.') {
      directive(line);
      return;
    }
    statement(line);
  }

  // A label that has only been used, not defined, does not block the name. This lets a forward
  // reference be defined later.
  bool name_is_free(const std::string& name) {
    if (labels_.count(name) && labels_[name].defined) return fail("'" + name + "' is already a label");
    if (consts_.count(name) || aliases_.count(name) || table_bases_.count(name) || text_symbols_.count(name))
      return fail("'" + name + "' is already defined");
    if (opcode_by_name(name) || command_by_name(name) || name == "proc" || name == "endp" ||
        name == "return" || name == "none" || name == "EBP" || parse_register(name))
      return fail("'" + name + "' is a reserved name");
    return true;
  }

  // ensure_started runs first, so the leading nop counts toward the offset. Without .bare the
  // first label gets offset 4.
  void define_label(const std::string& name) {
    if (!name_is_free(name)) return;
    ensure_started();
    // The number is given at first mention, whether that is a use or this definition. A second
    // definition is already refused by name_is_free.
    Label& label = labels_[name];
    if (label.number == 0) {
      label.number = static_cast<uint32_t>(label_order_.size() + 1);
      label_order_.push_back(name);
    }
    label.defined = true;
    label.offset = static_cast<uint32_t>(code_.size() * 4);
    label.line = line_;
    // Offset 0 reads as "no label" wherever a script stores an address.
    if (label.offset == 0) fail("label '" + name + "' at code offset 0 (remove .bare or start with nop)");
  }

  // A label named by a later use gets its number when it is defined.
  Label& use_label(const std::string& name) {
    Label& label = labels_[name];
    // The line is stored negated, so finish can report where a label that was never defined was
    // first used.
    if (!label.line) label.line = -line_;  // first use, for the error of a label never defined
    return label;
  }

  // The first label, instruction or .word starts the code. From then on .bare is refused, and
  // without .bare the code starts with a nop.
  void ensure_started() {
    if (started_) return;
    started_ = true;
    if (!bare_) fixed(instruction_word(kOpNop));
  }

  // ---- directives ----
  void directive(const std::string& line) {
    size_t n = 1;
    while (n < line.size() && !std::isspace(static_cast<unsigned char>(line[n])) && line[n] != ':') ++n;
    const std::string name = line.substr(0, n);
    const std::string rest = trim(line.substr(n));
    if (name == ".entry") {
      if (rest.empty()) {
        fail(".entry wants a label or a byte offset");
        return;
      }
      // Kept as text and resolved in finish, either as a label or as a byte offset.
      entry_ = rest;
      entry_line_ = line_;
    } else if (name == ".identity") {
      identity_ = rest;
      identity_line_ = line_;
    } else if (name == ".plain") {
      plain_ = true;
    } else if (name == ".bare") {
      if (started_) {
        fail(".bare must come before the first instruction or label");
        return;
      }
      bare_ = true;
    } else if (name == ".const") {
      const size_t eq = rest.find('=');
      const std::string key = trim(rest.substr(0, eq));
      if (eq == std::string::npos || !is_identifier(key)) {
        fail(".const wants NAME = expression");
        return;
      }
      if (!name_is_free(key)) return;
      uint32_t v = 0;
      std::string error;
      // Only earlier .const values are visible here: tables and texts have no values until pass 2.
      // The result is stored as a signed 32-bit value.
      if (!evaluate(trim(rest.substr(eq + 1)), early_lookup(), &v, &error)) {
        fail(error);
        return;
      }
      consts_[key] = static_cast<int32_t>(v);
    } else if (name == ".alias") {
      const size_t eq = rest.find('=');
      const std::string key = trim(rest.substr(0, eq));
      if (eq == std::string::npos || !is_identifier(key)) {
        fail(".alias wants NAME = operand");
        return;
      }
      if (!name_is_free(key)) return;
      // The operand text is stored and parsed again at each use, so any text literal in it is
      // registered where it is used.
      aliases_[key] = trim(rest.substr(eq + 1));
    } else if (name == ".table") {
      const size_t colon = rest.find(':');
      const std::string key = trim(rest.substr(0, colon));
      if (colon == std::string::npos || !is_identifier(key)) {
        fail(".table wants NAME: value, ...");
        return;
      }
      if (!name_is_free(key)) return;
      // The table's base is the Mem.dat index of its first word. For example, after a three-word
      // table the next table's base is 3. The constant pool follows all table words.
      table_bases_[key] = static_cast<uint32_t>(table_words_.size());
      for (const std::string& part : split_top(rest.substr(colon + 1), ',')) {
        if (trim(part).empty()) continue;
        Operand op;
        // A bad value is reported and skipped, so the remaining values still get checked.
        if (!parse_operand(trim(part), &op)) continue;
        if (!is_value(op.kind)) {
          fail("a table holds values, not '" + trim(part) + "'");
          continue;
        }
        // A text literal in a table shares its entry with equal literals elsewhere.
        if (op.kind == Arg::kText) op.text = add_text(op.bytes, false);
        table_words_.push_back({op, line_});
      }
    } else if (name == ".file") {
      for (const std::string& part : split_top(rest, ',')) {
        std::string bytes;
        // Listing a file here puts it in File.dat even when no operand names it.
        if (file_name(trim(part), &bytes)) add_file(bytes);
      }
    } else if (name == ".text") {
      // .text NAME, ID, "..." : an entry of its own with that id (what a
      // disassembly writes so that Text.dat comes out the same).
      const auto parts = split_top(rest, ',');
      if (parts.size() != 3 || !is_identifier(trim(parts[0]))) {
        fail(".text wants NAME, ID, \"text\"");
        return;
      }
      const std::string key = trim(parts[0]);
      if (!name_is_free(key)) return;
      uint32_t id = 0;
      std::string error, bytes;
      if (!evaluate(trim(parts[1]), early_lookup(), &id, &error)) {
        fail(error);
        return;
      }
      if (!quoted_text(trim(parts[2]), &bytes)) return;
      // Once a text literal has created an entry, .text is refused.
      if (literal_texts_) {
        fail(".text entries must come before the first text literal");
        return;
      }
      // The symbol stores the index of the entry in texts_. lookup maps it to the entry's offset
      // in pass 2.
      text_symbols_[key] = static_cast<int>(texts_.size());
      texts_.push_back({bytes, true, id, line_});
    } else if (name == ".word") {
      for (const std::string& part : split_top(rest, ',')) {
        Operand op;
        op.kind = Arg::kRaw;
        op.expr = trim(part);
        ensure_started();
        // Each .word value becomes one raw code word, evaluated in pass 2 with the full lookup.
        code_.push_back(word_item(op, false));
      }
    } else {
      fail("unknown directive " + name);
    }
  }

  // The lookup used in pass 1, where only .const names have values.
  std::function<std::optional<int64_t>(const std::string&)> early_lookup() {
    return [this](const std::string& name) -> std::optional<int64_t> {
      if (auto it = consts_.find(name); it != consts_.end()) return it->second;
      return std::nullopt;
    };
  }

  // The quotes are stripped, and the inside is converted to the game's bytes by literal_to_game.
  bool quoted_text(const std::string& token, std::string* bytes) {
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
      return fail("a quoted text expected: " + token);
    std::string error;
    if (!literal_to_game(token.substr(1, token.size() - 2), bytes, &error)) return fail(error);
    return true;
  }

  // A file name: NAME or "name", as File.dat keeps it.
  bool file_name(const std::string& token, std::string* out) {
    std::string bytes;
    if (!token.empty() && token[0] == '"') {
      if (!quoted_text(token, &bytes)) return false;
    } else {
      for (char c : token)
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == '"' || c == '[' || c == ']')
          return fail("bad file name '" + token + "' (quote it)");
      bytes = token;
    }
    // The name is converted with table_name and must then have 1 to kTableMaxName bytes.
    if (bytes.empty()) return fail("empty file name");
    *out = format::table_name(bytes);
    if (out->empty() || out->size() > format::kTableMaxName)
      return fail("file name '" + printable(bytes) + "' must have 1 to 31 bytes");
    return true;
  }

  void add_file(const std::string& name) {
    // Only the first line that mentions a file is recorded. The map is ordered by name.
    if (!files_.count(name)) files_[name] = line_;
  }

  // Equal non-message texts share one entry. A message text always gets a new entry. Any literal
  // also closes the window for .text.
  int add_text(const std::string& bytes, bool message) {
    literal_texts_ = true;
    if (!message) {
      if (auto it = shared_texts_.find(bytes); it != shared_texts_.end()) return it->second;
    }
    texts_.push_back({bytes, false, 0, line_});
    const int index = static_cast<int>(texts_.size() - 1);
    if (!message) shared_texts_[bytes] = index;
    return index;
  }

  // ---- operands ----
  bool parse_operand(const std::string& text, Operand* out, int depth = 0) {
    if (text.empty()) return fail("missing operand");
    // Locals and aliases expand recursively. More than eight levels is taken as an alias that
    // refers to itself.
    if (depth > 8) return fail("alias '" + text + "' refers to itself");
    if (is_identifier(text)) {
      // Proc argument names are tried before aliases.
      if (auto it = locals_.find(text); it != locals_.end()) return parse_operand(it->second, out, depth + 1);
      if (auto it = aliases_.find(text); it != aliases_.end())
        return parse_operand(it->second, out, depth + 1);
    }
    Operand op;
    const char c = text[0];
    if (c == '"') {
      op.kind = Arg::kText;
      if (!quoted_text(text, &op.bytes)) return false;
    } else if (c == '@') {
      op.kind = Arg::kFile;
      if (!file_name(text.substr(1), &op.bytes)) return false;
      add_file(op.bytes);
    } else if (c == '&' || c == '*') {
      op.kind = c == '&' ? Arg::kLabelNumber : Arg::kLabelAddress;
      op.expr = trim(text.substr(1));
      if (op.expr == "0" && c == '&') {
        // "&0" is the plain value 0, not a label reference.
        op.kind = Arg::kExpr;  // &0: no label
      } else if (!is_identifier(op.expr)) {
        return fail("a label name expected after " + std::string(1, c) + ": " + text);
      } else {
        use_label(op.expr);
      }
    } else if (c == '$') {
      op.kind = Arg::kStringVar;
      op.expr = trim(text.substr(1));
    } else if (c == '#') {
      op.kind = Arg::kRaw;
      op.expr = trim(text.substr(1));
    } else if (text == "none") {
      op.kind = Arg::kNoReference;
    } else if (text == "EBP") {
      op.kind = Arg::kEbp;
    } else if (auto reg = parse_register(text)) {
      op.kind = Arg::kRegister;
      op.reg = *reg;
    } else if (text.size() >= 3 && text[1] == '[' && text.back() == ']' &&
               std::string("USTCLA").find(c) != std::string::npos) {
      if (!parse_memory(c, trim(text.substr(2, text.size() - 3)), &op)) return false;
    } else {
      op.kind = Arg::kExpr;
      op.expr = text;
    }
    *out = op;
    return true;
  }

  bool parse_memory(char area, const std::string& inside, Operand* op) {
    op->kind = Arg::kMemory;
    if (inside.empty()) return fail(std::string(1, area) + "[] wants an index");
    // L[] and A[] take the whole inside as an index expression, with no register.
    if (area == 'L' || area == 'A') {
      op->area = area == 'L' ? kKindLocal : kKindArgument;
      op->expr = inside;
      return true;
    }
    // Split "a + b + Rn" into the register and the constant part.
    std::vector<std::string> constant;
    // Terms are split on top-level '+'. "C[[s]+R3]" gives an indirect base s with register 3.
    // "U[4+2]" leaves the constant part "4+2".
    for (const std::string& term : split_top(inside, '+')) {
      const std::string t = trim(term);
      if (auto reg = parse_register(t)) {
        if (op->reg >= 0) return fail("two index registers in " + std::string(1, area) + "[" + inside + "]");
        op->reg = *reg;
      } else if (area == 'C' && t.size() >= 2 && t.front() == '[' && t.back() == ']') {
        if (op->indirect) return fail("two bases in C[" + inside + "]");
        op->indirect = true;
        op->expr = trim(t.substr(1, t.size() - 2));
      } else {
        constant.push_back(t);
      }
    }
    std::string rest;
    for (const std::string& t : constant) rest += (rest.empty() ? "" : "+") + t;
    switch (area) {
      case 'U':
      case 'S':
        op->area = area == 'U' ? kKindUser : kKindSystem;
        if (op->reg >= 0 && !rest.empty())
          return fail(std::string(1, area) + "[] takes a register or a constant, not both");
        op->expr = rest;
        return true;
      case 'T':
        op->area = kKindTemp;
        op->expr = rest;  // with a register: s (the frame base is added); alone: the index
        return true;
      default:  // 'C'
        if (op->indirect) {
          op->area = kKindTableIndirect;
          if (!rest.empty()) return fail("C[[s]+Rn] takes no further constant");
        } else {
          op->area = kKindTable;
          op->expr = rest.empty() ? "0" : rest;
        }
        // Without a register, a C[] index is added to the zero register, so the constant alone
        // selects the word.
        if (op->reg < 0) op->reg = kZeroRegister;
        return true;
    }
  }

  // Whether the operand needs its index loaded into a scratch register.
  static bool needs_scratch(const Operand& op) {
    return op.kind == Arg::kMemory && op.reg < 0 &&
           (op.area == kKindUser || op.area == kKindSystem || op.area == kKindTemp);
  }

  // ---- pass 1: code words ----
  void fixed(uint32_t word) {
    ensure_started();
    code_.push_back({word, nullptr, line_});
  }

  // The operand word of an operand (waiting for pass 2 when it must).
  Item word_item(const Operand& op, bool destination) {
    Item item;
    item.line = line_;
    const Operand copy = op;
    item.resolve = [this, copy, destination](uint32_t* word, std::string* error) {
      return operand_word_of(copy, destination, word, error);
    };
    return item;
  }

  // Emits one instruction with its operands (and the loads of constant
  // indexes before it).
  void instruction(uint32_t opcode, std::vector<Operand> operands, const std::vector<bool>& destination) {
    int next_scratch = 0;
    for (Operand& op : operands) {
      if (!needs_scratch(op)) continue;
      if (next_scratch == 2) {
        fail("more than two constant indexes in one instruction");
        return;
      }
      op.scratch = next_scratch++ == 0 ? kScratchA : kScratchB;
      fixed(instruction_word(kOpMov));
      fixed(operand_word(kKindRegister, 0, op.scratch));
      Operand index;
      index.kind = Arg::kExpr;
      index.expr = op.expr;
      code_.push_back(word_item(index, false));
    }
    fixed(instruction_word(opcode));
    for (size_t i = 0; i < operands.size(); ++i) code_.push_back(word_item(operands[i], destination[i]));
  }

  // A value has no place to be written, and R254 always reads as zero.
  bool check_destination(const Operand& op) {
    if (is_value(op.kind))
      return fail("an immediate value cannot be written (write to a register or memory)");
    if (op.kind == Arg::kRegister && op.reg == kZeroRegister)
      return fail("R254 is the zero register and is never written");
    return true;
  }

  // A raw word operand: a label name (its number), a register (its number)
  // or an expression.
  Item raw_item(const std::string& text, bool label_allowed, bool register_allowed) {
    Item item;
    item.line = line_;
    const std::string t = text.size() > 1 && text[0] == '&' && label_allowed ? trim(text.substr(1)) : text;
    if (register_allowed) {
      if (auto reg = parse_register(t)) {
        item.word = static_cast<uint32_t>(*reg);
        return item;
      }
    }
    if (label_allowed && is_identifier(t) && !consts_.count(t) && !table_bases_.count(t) &&
        !text_symbols_.count(t)) {
      use_label(t);
      item.resolve = [this, t](uint32_t* word, std::string* error) { return label_number(t, word, error); };
      return item;
    }
    item.resolve = [this, t](uint32_t* word, std::string* error) {
      return evaluate(t, lookup(), word, error);
    };
    return item;
  }

  void statement(const std::string& line) {
    size_t n = 0;
    while (n < line.size() && !std::isspace(static_cast<unsigned char>(line[n]))) ++n;
    const std::string name = line.substr(0, n);
    // A statement is "name args -> Rn". The arrow part is split off before the arguments are split
    // on commas.
    std::string rest = trim(line.substr(n));
    std::string result;
    const size_t arrow = arrow_position(rest);
    if (arrow != std::string::npos) {
      result = trim(rest.substr(arrow + 2));
      rest = trim(rest.substr(0, arrow));
    }
    std::vector<std::string> args;
    if (!rest.empty())
      for (const std::string& a : split_top(rest, ',')) args.push_back(trim(a));
    const uint32_t opcode = opcode_by_name(name);
    // Only a command call may name a result register.
    if (!result.empty() && !command_by_name(name)) {
      fail("-> names a result register, which only a command call has");
      return;
    }
    ensure_started();
    // Records the byte offset of the statement's first word for the line entries of the map.
    code_lines_.push_back({static_cast<uint32_t>(code_.size() * 4), line_});
    if (name == "proc") return proc(args);
    if (name == "endp" || name == "return") return proc_end(name == "endp", args);
    if (opcode) return instruction_statement(opcode, name, args);
    if (const Command* command = command_by_name(name)) return command_call(*command, args, result);
    fail("unknown instruction or command '" + name + "'");
  }

  bool arity(const std::string& name, const std::vector<std::string>& args, size_t n) {
    if (args.size() == n) return true;
    return fail(name + " takes " + std::to_string(n) + " operand" + (n == 1 ? "" : "s") + ", not " +
                std::to_string(args.size()));
  }

  void instruction_statement(uint32_t opcode, const std::string& name, const std::vector<std::string>& args) {
    // Binary instructions take two operands, and the first one is written.
    if (opcode_is_binary(opcode)) {
      if (!arity(name, args, 2)) return;
      Operand a, b;
      if (!parse_operand(args[0], &a) || !parse_operand(args[1], &b)) return;
      if (!check_destination(a)) return;
      note_text(b);
      instruction(opcode, {a, b}, {true, false});
      return;
    }
    switch (opcode) {
      case kOpJmp:
      case kOpGosub: {
        if (opcode == kOpJmp && !arity(name, args, 1)) return;
        if (args.empty()) {
          fail("gosub wants a target");
          return;
        }
        // Arguments of a gosub: the last one first, as for commands.
        for (size_t i = args.size(); i-- > 1;) {
          Operand arg;
          if (!parse_operand(args[i], &arg)) return;
          note_text(arg);
          instruction(kOpPush, {arg}, {false});
        }
        Operand target;
        if (!target_operand(args[0], &target)) return;
        instruction(opcode, {target}, {false});
        return;
      }
      case kOpJz: {
        if (!arity(name, args, 2)) return;
        Operand c;
        if (!parse_operand(args[1], &c)) return;
        note_text(c);
        instruction(kOpJz, {c}, {false});
        // The label is a raw word between the opcode and the condition.
        code_.insert(code_.end() - 1, raw_item(args[0], true, false));
        return;
      }
      // not and neg take a raw register number rather than an operand word.
      case kOpNot:
      case kOpNeg:
        if (!arity(name, args, 1)) return;
        fixed(instruction_word(opcode));
        code_.push_back(raw_item(args[0], false, true));
        return;
      case kOpCall: {
        if (!arity(name, args, 2)) return;
        const Command* command = command_by_name(args[0]);
        fixed(instruction_word(kOpCall));
        // A known command name is emitted as its code and takes part in the select checks. Any
        // other first operand is a raw word.
        if (command) {
          fixed(command->code);
          select_check(command->code, command->name);
        } else {
          code_.push_back(raw_item(args[0], false, false));
        }
        code_.push_back(raw_item(args[1], false, true));
        return;
      }
      case kOpPush:
      case kOpPop:
      case kOpEnter:
      case kOpLeave: {
        if (!arity(name, args, 1)) return;
        Operand a;
        if (!parse_operand(args[0], &a)) return;
        const bool write = opcode == kOpPop;
        if (write && !check_destination(a)) return;
        note_text(a);
        instruction(opcode, {a}, {write});
        return;
      }
      default:  // end, nop, ret, restart
        if (!arity(name, args, 0)) return;
        fixed(instruction_word(opcode));
        return;
    }
  }

  // A jump target: a label name is its label number; anything else is an
  // operand (a computed jump).
  bool target_operand(const std::string& text, Operand* out) {
    // A bare identifier that is not a local, alias, constant, table, text symbol, reserved word or
    // register is a label, and jumps to it use its number.
    std::string t = text;
    if (t.size() > 1 && t[0] == '&') t = trim(t.substr(1));
    if (is_identifier(t) && !locals_.count(t) && !aliases_.count(t) && !consts_.count(t) &&
        !table_bases_.count(t) && !text_symbols_.count(t) && t != "none" && t != "EBP" &&
        !parse_register(t)) {
      out->kind = Arg::kLabelNumber;
      out->expr = t;
      use_label(t);
      return true;
    }
    if (!parse_operand(text, out)) return false;
    note_text(*out);
    return true;
  }

  // A text literal outside a message is shared by every use.
  void note_text(Operand& op) {
    if (op.kind == Arg::kText && op.text < 0) op.text = add_text(op.bytes, false);
  }

  void command_call(const Command& command, const std::vector<std::string>& args, const std::string& result) {
    const std::string roles = command.roles;
    if (args.size() != roles.size()) {
      fail(std::string(command.name) + " takes " + std::to_string(roles.size()) + " argument" +
           (roles.size() == 1 ? "" : "s") + ", not " + std::to_string(args.size()));
      return;
    }
    std::vector<Operand> ops(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      if (!parse_operand(args[i], &ops[i])) return;
      if (!role_accepts(roles[i], ops[i].kind)) {
        fail("argument " + std::to_string(i + 1) + " of " + command.name + " is " + role_name(roles[i]) +
             ", not " + arg_name(ops[i].kind) + " ('" + args[i] + "')");
        return;
      }
      // A text in a message role ('m') gets an entry of its own. Texts in other roles share
      // entries.
      if (ops[i].kind == Arg::kText) ops[i].text = add_text(ops[i].bytes, roles[i] == 'm');
    }
    uint32_t result_register = 0;
    if (!result.empty()) {
      const auto reg = parse_register(result);
      if (!reg) {
        fail("-> wants a register R0-R254, not '" + result + "'");
        return;
      }
      if (*reg == kZeroRegister) {
        fail("R254 is the zero register and is never written");
        return;
      }
      result_register = static_cast<uint32_t>(*reg);
    }
    // Arguments are pushed last first, followed by call, the command code and the result register.
    // The register word is 0 when no arrow was given.
    for (size_t i = ops.size(); i-- > 0;) instruction(kOpPush, {ops[i]}, {false});
    fixed(instruction_word(kOpCall));
    fixed(command.code);
    fixed(result_register);
    select_check(command.code, command.name);
  }

  // Between select and end_select the choice list reads the script itself:
  // only select_item calls may come there.
  void select_check(uint32_t code, const char* name) {
    if (in_select_) {
      if (code == kEndSelectCode) {
        in_select_ = false;
      } else if (code == kSelectItemCode) {
        // The seventeenth select_item after one select fails.
        if (++select_items_ > kMaxSelectItems) fail("more than 16 select_item after one select");
      } else {
        fail(std::string(name) + " between select and end_select (only select_item may come there)");
      }
    } else if (code == kSelectCode) {
      in_select_ = true;
      select_items_ = 0;
      select_line_ = line_;
    } else if (code == kSelectItemCode || code == kEndSelectCode) {
      fail(std::string(name) + " without select");
    }
  }

  // proc NAME[, n | , a, b, ...]: the frame leaves (ESP before the
  // arguments, EBP) on the argument stack, so that ret after lpop unwinds
  // it to the caller's state.
  void proc(const std::vector<std::string>& args) {
    if (in_proc_) {
      fail("proc inside proc " + proc_name_);
      return;
    }
    if (args.empty() || !is_identifier(args[0])) {
      fail("proc wants a name");
      return;
    }
    int count = 0;
    std::vector<std::string> names;
    if (args.size() == 2 && !is_identifier(args[1])) {
      uint32_t v = 0;
      std::string error;
      // A numeric second argument is a count from 0 to 512. Identifiers instead name the
      // arguments.
      if (!evaluate(args[1], early_lookup(), &v, &error) || v > 512) {
        fail("proc wants an argument count of 0-512 or argument names");
        return;
      }
      count = static_cast<int>(v);
    } else {
      for (size_t i = 1; i < args.size(); ++i) {
        if (!is_identifier(args[i]) || !name_is_free(args[i])) {
          fail("bad argument name '" + args[i] + "'");
          return;
        }
        names.push_back(args[i]);
      }
      count = static_cast<int>(names.size());
    }
    // The proc name is a label, so gosub can target it.
    define_label(args[0]);
    in_proc_ = true;
    proc_name_ = args[0];
    proc_args_ = count;
    proc_line_ = line_;
    // The first argument lands lowest: L[count] is the first, L[1] the last.
    for (size_t i = 0; i < names.size(); ++i) locals_[names[i]] = "L[" + std::to_string(count - i) + "]";
    Operand n;
    n.kind = Arg::kExpr;
    n.expr = std::to_string(count);
    instruction(kOpEnter, {n}, {false});
    // Pops the top word into scratch B, subtracts the argument count and pushes it back. With 3
    // arguments, a stored 10 becomes 7.
    if (count > 0) {
      Operand scratch;
      scratch.kind = Arg::kRegister;
      scratch.reg = kScratchB;
      instruction(kOpPop, {scratch}, {true});
      instruction(kOpSub, {scratch, n}, {true, false});
      instruction(kOpPush, {scratch}, {false});
    }
    Operand ebp;
    ebp.kind = Arg::kEbp;
    instruction(kOpPush, {ebp}, {false});
  }

  // return and endp emit the same exit: pop EBP, leave with the argument count, then ret. Only
  // endp closes the proc and forgets its argument names.
  void proc_end(bool end, const std::vector<std::string>& args) {
    if (!args.empty()) {
      fail(std::string(end ? "endp" : "return") + " takes no operands");
      return;
    }
    if (!in_proc_) {
      fail(std::string(end ? "endp" : "return") + " outside a proc");
      return;
    }
    Operand ebp, n;
    ebp.kind = Arg::kEbp;
    n.kind = Arg::kExpr;
    n.expr = std::to_string(proc_args_);
    instruction(kOpPop, {ebp}, {true});
    instruction(kOpLeave, {n}, {false});
    fixed(instruction_word(kOpRet));
    if (end) {
      in_proc_ = false;
      locals_.clear();
    }
  }

  // ---- pass 2 ----
  std::function<std::optional<int64_t>(const std::string&)> lookup() {
    return [this](const std::string& name) -> std::optional<int64_t> {
      if (auto it = consts_.find(name); it != consts_.end()) return it->second;
      if (auto it = table_bases_.find(name); it != table_bases_.end()) return it->second;
      if (auto it = text_symbols_.find(name); it != text_symbols_.end()) return text_offsets_[it->second];
      return std::nullopt;
    };
  }

  bool eval(const std::string& text, uint32_t* out, std::string* error) {
    if (evaluate(text, lookup(), out, error)) return true;
    // When a bare label name is used as a value, the error says how to write its number or its
    // offset.
    if (is_identifier(text) && labels_.count(text))
      *error = "'" + text + "' is a label: write &" + text + " for its number or *" + text +
               " for its code offset";
    return false;
  }

  bool label_number(const std::string& name, uint32_t* out, std::string* error) {
    const auto it = labels_.find(name);
    if (it == labels_.end() || !it->second.defined) {
      *error = "label '" + name + "' is not defined";
      return false;
    }
    *out = it->second.number;
    return true;
  }

  bool value_of(const Operand& op, uint32_t* out, std::string* error) {
    switch (op.kind) {
      case Arg::kExpr:
        return eval(op.expr, out, error);
      case Arg::kText:
        // op.text is the index of the entry in texts_. The value is that entry's byte offset in
        // Text.dat.
        if (op.text < 0 || static_cast<size_t>(op.text) >= text_offsets_.size()) {
          *error = "text literal without an entry";
          return false;
        }
        *out = text_offsets_[op.text];
        return true;
      case Arg::kFile:
        *out = file_numbers_[op.bytes];
        return true;
      case Arg::kLabelNumber:
        return label_number(op.expr, out, error);
      case Arg::kLabelAddress: {
        const auto it = labels_.find(op.expr);
        if (it == labels_.end() || !it->second.defined) {
          *error = "label '" + op.expr + "' is not defined";
          return false;
        }
        *out = it->second.offset;
        return true;
      }
      case Arg::kStringVar: {
        uint32_t n = 0;
        if (!eval(op.expr, &n, error)) return false;
        // $n becomes kStringVariableBit + n. Only $0 through $15 exist.
        if (n > 15) {
          *error = "string variable $" + op.expr + " must be $0-$15";
          return false;
        }
        *out = kStringVariableBit + n;
        return true;
      }
      case Arg::kNoReference:
        *out = kNoReference;
        return true;
      default:
        *error = "not a value";
        return false;
    }
  }

  // The value must lie in 0 to max. A negative result shows as a negative number in the message,
  // because the cast to int32 makes it so.
  bool field(const std::string& expr, uint32_t max, const char* what, uint32_t* out, std::string* error) {
    if (!eval(expr, out, error)) return false;
    if (*out > max) {
      *error = std::string(what) + " " + std::to_string(static_cast<int32_t>(*out)) + " is out of range 0-" +
               std::to_string(max);
      return false;
    }
    return true;
  }

  bool operand_word_of(const Operand& op, bool destination, uint32_t* word, std::string* error) {
    if (is_value(op.kind)) {
      uint32_t v = 0;
      if (!value_of(op, &v, error)) return false;
      // A value that fits an immediate is the operand word itself.
      if (fits_immediate(v)) {
        *word = v;
        return true;
      }
      // Too large for an immediate: read it from the constant pool in
      // Mem.dat through the zero register.
      auto it = pool_index_.find(v);
      if (it == pool_index_.end()) {
        // A pool slot's index comes after every table word, matching where finish appends the
        // pool. For example, with 10 table words the first large constant is index 10. Equal
        // values share a slot.
        it = pool_index_.emplace(v, static_cast<uint32_t>(table_words_.size() + pool_.size())).first;
        pool_.push_back(v);
      }
      if (it->second > kMaxPoolIndex) {
        *error = "the constant pool in Mem.dat passes index 4095 (too many large constants or tables)";
        return false;
      }
      *word = operand_word(kKindTable, it->second, kZeroRegister);
      return true;
    }
    uint32_t s = 0;
    switch (op.kind) {
      case Arg::kRegister:
        *word = operand_word(kKindRegister, 0, static_cast<uint32_t>(op.reg));
        return true;
      case Arg::kEbp:
        *word = operand_word(kKindEbp, 0, 0);
        return true;
      case Arg::kRaw:
        return eval(op.expr, word, error);
      default:
        break;
    }
    // Memory.
    const uint32_t reg = op.reg >= 0 ? static_cast<uint32_t>(op.reg) : static_cast<uint32_t>(op.scratch);
    switch (op.area) {
      case kKindLocal:
      case kKindArgument:
        if (!field(op.expr, 0xFFFF, op.area == kKindLocal ? "L[] index" : "A[] index", &s, error))
          return false;
        *word = operand_word(op.area, 0, s);
        return true;
      case kKindTemp:
        // With a register, the offset goes in the middle field. Without one, the index was loaded
        // into scratch and the field is 0.
        if (op.reg >= 0 && !op.expr.empty() && !field(op.expr, 0xFFF, "T[Rn+s] offset", &s, error))
          return false;
        *word = operand_word(kKindTemp, op.reg >= 0 ? s : 0, reg);
        return true;
      case kKindTable:
      case kKindTableIndirect:
        if (!field(op.expr, 0xFFF, "table index", &s, error)) return false;
        *word = operand_word(op.area, s, reg);
        return true;
      default:  // user, system
        *word = operand_word(op.area, 0, reg);
        return true;
    }
    (void)destination;
  }

  // Steps run in an order: text offsets first, because lookup needs them; then file numbers; then
  // code words, whose resolution can add pool constants; and only then Mem.dat, which is tables
  // followed by the pool.
  bool finish(Program* out) {
    // Texts: the explicit entries keep their ids; the others follow densely.
    uint32_t next_id = 0;
    // Implicit ids start after the highest explicit id. For example, explicit ids 5 and 9 make the
    // others 10, 11 and so on.
    for (const TextEntry& t : texts_)
      if (t.explicit_id) next_id = std::max(next_id, t.id + 1);
    std::vector<format::TextEntry> entries;
    for (TextEntry& t : texts_) {
      if (!t.explicit_id) t.id = next_id++;
      entries.push_back({t.id, t.bytes});
    }
    std::string text_table, file_table, error;
    std::vector<uint32_t> offsets;
    if (!format::write_text_table(entries, false, &text_table, &offsets, &error)) return fail_at(0, error);
    text_offsets_ = offsets;

    std::vector<std::string> names;
    for (const auto& [name, line] : files_) names.push_back(name);
    // File numbers are read back from the written table, so each number is the position of the
    // file's record there. Empty records get no number.
    if (!format::write_file_table(names, false, &file_table, &error)) return fail_at(0, error);
    std::vector<std::string> records;
    if (!format::read_file_table(file_table, &records, &error)) return fail_at(0, error);
    for (size_t k = 0; k < records.size(); ++k)
      if (!records[k].empty()) file_numbers_[records[k]] = static_cast<uint32_t>(k);

    // Labels used but never defined.
    for (const auto& [name, label] : labels_)
      if (!label.defined) fail_at(-label.line, "label '" + name + "' is not defined");

    std::vector<uint32_t> words(code_.size());
    for (size_t k = 0; k < code_.size(); ++k) {
      const Item& item = code_[k];
      words[k] = item.word;
      // Failures are collected rather than returned, so one run reports every unresolved word.
      if (item.resolve && !item.resolve(&words[k], &error)) fail_at(item.line, error);
    }
    std::vector<uint32_t> mem;
    for (const TableWord& t : table_words_) {
      uint32_t v = 0;
      if (!value_of(t.value, &v, &error)) fail_at(t.line, error);
      mem.push_back(v);
    }
    // The pool is complete only after every code word has been resolved.
    mem.insert(mem.end(), pool_.begin(), pool_.end());

    std::vector<uint32_t> points(label_order_.size());
    // The label with number k + 1 goes at index k.
    for (size_t k = 0; k < label_order_.size(); ++k) points[k] = labels_[label_order_[k]].offset;

    // Without .entry, execution starts at the first code word. Otherwise the entry is a defined
    // label, or an expression giving a multiple of 4 from 12 up to 12 plus four times the word
    // count.
    uint32_t start = kCodeBase;
    if (!entry_.empty()) {
      if (is_identifier(entry_) && labels_.count(entry_) && labels_[entry_].defined) {
        start = kCodeBase + labels_[entry_].offset;
      } else if (!eval(entry_, &start, &error)) {
        fail_at(entry_line_, ".entry: " + error);
      } else if (start < kCodeBase || start > kCodeBase + words.size() * 4 || start % 4) {
        fail_at(entry_line_, ".entry offset " + std::to_string(start) + " is not a word of the code");
      }
    }
    if (!errors_->empty()) return false;

    std::string body = le32(start);
    for (uint32_t w : words) body += le32(w);
    std::string mem_table = format::write_mem_table(mem, false);
    std::string point_table = format::write_point_table(points, false);

    uint32_t identity = 0;
    if (identity_.empty() || identity_ == "auto") {
      // The identity is hashed over the unscrambled tables, because scrambling happens afterwards.
      identity = program_identity(body, file_table + text_table + mem_table + point_table);
    } else if (!eval(identity_, &identity, &error)) {
      return fail_at(identity_line_, ".identity: " + error);
    }
    if (!plain_) {
      for (std::string* t : {&file_table, &text_table, &mem_table, &point_table})
        if (!format::scramble_table(t, &error)) return fail_at(0, error);
    }
    // The script is "Sv20", the identity, the start word and then the code words.
    out->script = "Sv20" + le32(identity) + body;
    out->file_table = std::move(file_table);
    out->text_table = std::move(text_table);
    out->mem_table = std::move(mem_table);
    out->point_table = std::move(point_table);
    out->identity = identity;
    out->map = map(identity, start);
    return true;
  }

  // The map lists, one per line: the identity, the entry, each label (number, offset, name, line),
  // each text (offset, id, line), the files by number, and the byte offset of each statement with
  // its source line.
  std::string map(uint32_t identity, uint32_t start) {
    std::string m = "; rovel map of " + file_ + "\n";
    m += "identity " + hex(identity) + "\n";
    m += "entry " + std::to_string(start) + "\n";
    for (size_t k = 0; k < label_order_.size(); ++k) {
      const Label& l = labels_[label_order_[k]];
      m += "label " + std::to_string(k + 1) + " " + std::to_string(l.offset) + " " + label_order_[k] + " " +
           std::to_string(l.line) + "\n";
    }
    for (size_t k = 0; k < texts_.size(); ++k)
      m += "text " + std::to_string(text_offsets_[k]) + " " + std::to_string(texts_[k].id) + " " +
           std::to_string(texts_[k].line) + "\n";
    std::vector<std::pair<uint32_t, std::string>> files;
    for (const auto& [name, number] : file_numbers_) files.push_back({number, name});
    std::sort(files.begin(), files.end());
    for (const auto& [number, name] : files)
      m += "file " + std::to_string(number) + " " + printable(name) + "\n";
    for (const auto& [offset, line] : code_lines_)
      m += "line " + std::to_string(offset) + " " + std::to_string(line) + "\n";
    return m;
  }

  std::string file_;
  std::vector<Error>* errors_;
  bool plain_;
  bool bare_ = false;
  bool started_ = false;
  int line_ = 0;

  std::vector<Item> code_;
  // The byte offset and source line of each statement, for the map.
  std::vector<std::pair<uint32_t, int>> code_lines_;
  std::map<std::string, Label> labels_;
  // Label names by number: index k holds label k + 1.
  std::vector<std::string> label_order_;
  std::map<std::string, int64_t> consts_;
  std::map<std::string, std::string> aliases_;
  std::map<std::string, std::string> locals_;
  std::map<std::string, uint32_t> table_bases_;
  std::vector<TableWord> table_words_;
  std::vector<TextEntry> texts_;
  // Maps the bytes of a non-message text to its shared index in texts_.
  std::map<std::string, int> shared_texts_;
  std::map<std::string, int> text_symbols_;
  // Filled in finish, in the same order as texts_.
  std::vector<uint32_t> text_offsets_;
  bool literal_texts_ = false;
  std::map<std::string, int> files_;  // name -> first line
  // File.dat record positions by name, filled in finish.
  std::map<std::string, uint32_t> file_numbers_;
  // Large constants in first-use order. Their Mem.dat indexes follow the table words.
  std::vector<uint32_t> pool_;
  // Maps a constant to its Mem.dat index, so equal constants share one slot.
  std::map<uint32_t, uint32_t> pool_index_;
  std::string entry_;
  int entry_line_ = 0;
  std::string identity_;
  int identity_line_ = 0;

  bool in_proc_ = false;
  std::string proc_name_;
  int proc_args_ = 0;
  int proc_line_ = 0;
  bool in_select_ = false;
  int select_items_ = 0;
  int select_line_ = 0;
};

}  // namespace

std::string Error::text() const {
  return line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message;
}

uint32_t program_identity(const std::string& script_body, const std::string& plain_tables) {
  // FNV-1a over the script body, continued over the tables.
  return fnv1a(fnv1a(2166136261u, script_body), plain_tables);
}

bool assemble(const std::string& source, const std::string& file_name, Program* out,
              std::vector<Error>* errors, const Options& options) {
  std::vector<Error> found;
  Program program;
  Assembler assembler(file_name, &found, options);
  // Errors go to a local list first and are appended in either case. A failure that left no
  // message gets a generic one, and the caller's program is written only on success.
  const bool ok = assembler.run(source, &program) && found.empty();
  errors->insert(errors->end(), found.begin(), found.end());
  if (!ok) {
    if (found.empty()) errors->push_back({file_name, 0, "assembly failed"});
    return false;
  }
  *out = std::move(program);
  return true;
}

}  // namespace rovel::assembler
