// rvtool table: write tables from text, dump them as text, and scramble or
// descramble them.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "format/tables.h"

namespace rvtool {
namespace {

namespace fmt = rovel::format;

// Implements the `table` subcommands on the game's table formats, with all layout work delegated
// to `rovel::format`. `write` reads a UTF-8 text file and turns it into the records for one kind,
// converting strings to Shift-JIS. It passes those records to the format writer, scrambled unless
// `--plain` is given, and writes the result atomically. `dump` takes the kind from `--kind`, else
// from an access.dat file name, else from the header tag, then prints the decoded records as
// tab-separated text. `scramble` and `descramble` transform a whole file in memory. Every command
// shares `parse_arguments`, which separates positional words from the options that command
// permits.
enum class Kind { kFile, kText, kMem, kPoint, kGraphic, kAccess };

// Exact, case-sensitive match against the six names; on failure `*out` is left unchanged.
bool kind_from_name(const std::string& name, Kind* out) {
  static const struct {
    const char* name;
    Kind kind;
  } kKinds[] = {{"file", Kind::kFile},   {"text", Kind::kText},       {"mem", Kind::kMem},
                {"point", Kind::kPoint}, {"graphic", Kind::kGraphic}, {"access", Kind::kAccess}};
  for (const auto& k : kKinds) {
    if (name == k.name) {
      *out = k.kind;
      return true;
    }
  }
  return false;
}

// Maps header-tag kinds only; access files are chosen by name or `--kind`, and any value outside
// the switch falls back to `kFile`.
Kind from_table_kind(fmt::TableKind kind) {
  switch (kind) {
    case fmt::TableKind::kFile:
      return Kind::kFile;
    case fmt::TableKind::kText:
      return Kind::kText;
    case fmt::TableKind::kMem:
      return Kind::kMem;
    case fmt::TableKind::kPoint:
      return Kind::kPoint;
    case fmt::TableKind::kGraphic:
      return Kind::kGraphic;
  }
  return Kind::kFile;
}

// Positional arguments and the options a command allows.
struct Arguments {
  // Every argument not starting with "--", in order; a lone "-" counts as positional.
  std::vector<std::string> positional;
  bool plain = false;
  bool access = false;
  // Empty when `--kind` is absent, which `dump_command` treats as "detect the kind".
  std::string kind;
};

// Options may sit anywhere among the positionals, and a repeat simply sets the field again.
// `--kind` takes the next word unconditionally, so "--kind --plain" sets the kind to "--plain".
bool parse_arguments(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                     Arguments* out, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
      out->positional.push_back(a);
      continue;
    }
    bool known = false;
    for (const std::string& option : allowed) known = known || option == a;
    if (!known) {
      *error = "unknown option '" + a + "'";
      return false;
    }
    if (a == "--plain") {
      out->plain = true;
    } else if (a == "--access") {
      out->access = true;
    } else if (a == "--kind") {
      if (++i == args.size()) {
        *error = "--kind needs a value";
        return false;
      }
      out->kind = args[i];
    }
  }
  return true;
}

std::string line_error(size_t index, const std::string& message) {
  return "line " + std::to_string(index + 1) + ": " + message;
}

bool to_game_text(const std::string& utf8, size_t line, std::string* out, std::string* error) {
  // Fails when any character has no CP932 encoding; the message names the input line.
  if (utf8_to_cp932(utf8, out)) return true;
  *error = line_error(line, "text has no Shift-JIS form");
  return false;
}

// ------------------------------------------------------------------ writing

bool build_file(const std::vector<std::string>& lines, bool scrambled, std::string* out, std::string* error) {
  // Blank lines are skipped, so file indices can differ from input line numbers, though errors
  // still cite the input line.
  std::vector<std::string> names;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::string name;
    if (!to_game_text(lines[i], i, &name, error)) return false;
    names.push_back(std::move(name));
  }
  return fmt::write_file_table(names, scrambled, out, error);
}

// Every line, including blank ones, becomes an entry whose id is its zero-based line index.
bool build_text(const std::vector<std::string>& lines, bool scrambled, std::string* out, std::string* error) {
  std::vector<fmt::TextEntry> entries;
  for (size_t i = 0; i < lines.size(); ++i) {
    fmt::TextEntry e;
    e.id = static_cast<uint32_t>(i);
    if (!to_game_text(lines[i], i, &e.text, error)) return false;
    entries.push_back(std::move(e));
  }
  std::vector<uint32_t> offsets;
  if (!fmt::write_text_table(entries, scrambled, out, &offsets, error)) return false;
  // The writer returns the offsets it assigned, and they are printed as "index<TAB>offset" before
  // the table file itself is written.
  for (size_t i = 0; i < offsets.size(); ++i) std::printf("%zu\t%" PRIu32 "\n", i, offsets[i]);
  return true;
}

// Takes the raw input rather than lines: fields from all lines form one flat word list, so errors
// cite a word index, not a line.
bool build_mem(const std::string& input, bool scrambled, std::string* out, std::string* error) {
  std::vector<uint32_t> words;
  for (const std::string& line : split_lines(input)) {
    for (const std::string& field : split_fields(line)) {
      int64_t v;
      // Signed and unsigned values are both accepted; -1 is stored as 0xFFFFFFFF.
      if (!parse_integer(field, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(),
                         &v)) {
        *error = "word " + std::to_string(words.size()) + ": '" + field + "' is not a 32-bit integer";
        return false;
      }
      words.push_back(static_cast<uint32_t>(v));
    }
  }
  *out = fmt::write_mem_table(words, scrambled);
  return true;
}

bool build_point(const std::vector<std::string>& lines, bool scrambled, std::string* out,
                 std::string* error) {
  // No lines are skipped: line i gives label i+1 and must hold exactly one offset.
  std::vector<uint32_t> labels;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> fields = split_fields(lines[i]);
    int64_t v;
    if (fields.size() != 1 || !parse_integer(fields[0], 0, std::numeric_limits<uint32_t>::max(), &v)) {
      *error = line_error(i, "expected one code offset for label " + std::to_string(i + 1));
      return false;
    }
    labels.push_back(static_cast<uint32_t>(v));
  }
  *out = fmt::write_point_table(labels, scrambled);
  return true;
}

// The first field is the preset name, and the rest are key=value pairs in any order. Each key may
// appear once and sets its field together with a flag bit marking it present. Both "x" and "y" set
// `kPresetMove`, so giving only "x=5" also flags y, which keeps its default value.
bool parse_preset(const std::vector<std::string>& fields, size_t line, fmt::GraphicPreset* p,
                  std::string* error) {
  if (!to_game_text(fields[0], line, &p->name, error)) return false;
  std::vector<std::string> seen;
  for (size_t f = 1; f < fields.size(); ++f) {
    // Splits at the first '=', so "file=a=b" gives key "file" and value "a=b".
    const size_t eq = fields[f].find('=');
    if (eq == std::string::npos) {
      *error = line_error(line, "expected key=value, found '" + fields[f] + "'");
      return false;
    }
    const std::string key = fields[f].substr(0, eq);
    const std::string value = fields[f].substr(eq + 1);
    for (const std::string& s : seen) {
      if (s == key) {
        *error = line_error(line, "key '" + key + "' given twice");
        return false;
      }
    }
    seen.push_back(key);
    if (key == "file" || key == "ani") {
      // Both keys store game text, but only "ani" sets a flag; "file" is recorded without one.
      if (!to_game_text(value, line, key == "file" ? &p->file : &p->ani, error)) return false;
      if (key == "ani") p->flags |= fmt::kPresetAnimation;
      continue;
    }
    int64_t v;
    const bool colour = key == "colour";
    // "colour" takes 0..4294967295 and every other numeric key takes a signed 32-bit value; the
    // range check runs before the key is known to be valid.
    const int64_t min = colour ? 0 : std::numeric_limits<int32_t>::min();
    const int64_t max = colour ? std::numeric_limits<uint32_t>::max() : std::numeric_limits<int32_t>::max();
    if (!parse_integer(value, min, max, &v)) {
      *error = line_error(line, "'" + value + "' is not a valid value for " + key);
      return false;
    }
    const int32_t i = static_cast<int32_t>(v);
    if (key == "mode") {
      p->render_mode = i;
      p->flags |= fmt::kPresetRenderMode;
    } else if (key == "x" || key == "y") {
      (key == "x" ? p->x : p->y) = i;
      p->flags |= fmt::kPresetMove;
    } else if (key == "cx" || key == "cy") {
      (key == "cx" ? p->centre_x : p->centre_y) = i;
      p->flags |= fmt::kPresetCentre;
    } else if (key == "scale") {
      p->scale = i;
      p->flags |= fmt::kPresetScale;
    } else if (colour) {
      // Stored from the unnarrowed value so colours above 0x7FFFFFFF keep their bits.
      p->colour = static_cast<uint32_t>(v);
      p->flags |= fmt::kPresetColour;
    } else {
      *error = line_error(line, "unknown key '" + key + "'");
      return false;
    }
  }
  return true;
}

bool build_graphic(const std::vector<std::string>& lines, bool scrambled, std::string* out,
                   std::string* error) {
  std::vector<fmt::GraphicPreset> presets;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> fields = split_fields(lines[i]);
    // Blank lines are skipped, but errors still cite input line numbers.
    if (fields.empty()) continue;
    fmt::GraphicPreset p;
    if (!parse_preset(fields, i, &p, error)) return false;
    presets.push_back(std::move(p));
  }
  return fmt::write_graphic_table(presets, scrambled, out, error);
}

bool build_access(const std::vector<std::string>& lines, bool scrambled, std::string* out,
                  std::string* error) {
  std::vector<fmt::AccessRecord> records;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> fields = split_fields(lines[i]);
    if (fields.empty()) continue;
    int64_t state;
    // A line needs exactly a name and a state from 0 to 255.
    if (fields.size() != 2 || !parse_integer(fields[1], 0, 255, &state)) {
      *error = line_error(i, "expected NAME STATE (0-255)");
      return false;
    }
    fmt::AccessRecord r;
    if (!to_game_text(fields[0], i, &r.name, error)) return false;
    r.state = static_cast<uint8_t>(state);
    records.push_back(std::move(r));
  }
  return fmt::write_access(records, scrambled, out, error);
}

// Only `--plain` is accepted here. The input is read fully before any building, and the output
// file is written only when building succeeds.
int write_command(const std::vector<std::string>& args) {
  Arguments a;
  std::string error;
  if (!parse_arguments(args, {"--plain"}, &a, &error)) return usage(error);
  if (a.positional.size() != 3) return usage("table write needs KIND OUT INPUT");
  Kind kind;
  if (!kind_from_name(a.positional[0], &kind)) return usage("unknown table kind '" + a.positional[0] + "'");
  const std::string& out_path = a.positional[1];
  std::string input;
  if (!read_file(a.positional[2], &input, &error)) return fail(error);
  const std::vector<std::string> lines = split_lines(input);
  const bool scrambled = !a.plain;
  std::string table;
  bool ok = false;
  switch (kind) {
    case Kind::kFile:
      ok = build_file(lines, scrambled, &table, &error);
      break;
    case Kind::kText:
      ok = build_text(lines, scrambled, &table, &error);
      break;
    case Kind::kMem:
      // Mem tables get the raw input because `build_mem` splits it itself.
      ok = build_mem(input, scrambled, &table, &error);
      break;
    case Kind::kPoint:
      ok = build_point(lines, scrambled, &table, &error);
      break;
    case Kind::kGraphic:
      ok = build_graphic(lines, scrambled, &table, &error);
      break;
    case Kind::kAccess:
      ok = build_access(lines, scrambled, &table, &error);
      break;
  }
  if (!ok) return fail(a.positional[2] + ": " + error);
  if (!write_file_atomic(out_path, table, &error)) return fail(error);
  return kExitOk;
}

// ------------------------------------------------------------------ dumping

void print_header(const fmt::TableHeader& h) {
  // An empty tag is shown as "(none)".
  std::printf("tag %s, version %u, count %" PRIu32 ", %s\n", h.tag.empty() ? "(none)" : h.tag.c_str(),
              static_cast<unsigned>(h.version), h.count, h.scrambled ? "scrambled" : "plain");
}

bool dump(Kind kind, const std::string& data, std::string* error) {
  // Access files are read without a table header and so are handled before `read_table_header`;
  // every other kind needs a valid header first.
  if (kind == Kind::kAccess) {
    std::vector<fmt::AccessRecord> records;
    if (!fmt::read_access(data, true, &records, error)) return false;
    std::printf("access, %zu records\n", records.size());
    for (const fmt::AccessRecord& r : records) std::printf("%s\t%u\n", printable(r.name).c_str(), r.state);
    return true;
  }
  fmt::TableHeader header;
  if (!fmt::read_table_header(data, &header, error)) return false;
  switch (kind) {
    case Kind::kFile: {
      std::vector<std::string> names;
      if (!fmt::read_file_table(data, &names, error)) return false;
      print_header(header);
      for (size_t i = 0; i < names.size(); ++i) std::printf("%zu\t%s\n", i, printable(names[i]).c_str());
      return true;
    }
    case Kind::kText: {
      uint32_t count;
      std::vector<fmt::TextEntryAt> entries;
      if (!fmt::read_text_table(data, &count, &entries, error)) return false;
      print_header(header);
      for (const fmt::TextEntryAt& e : entries) {
        std::printf("%" PRIu32 "\t%" PRIu32 "\t%s\n", e.offset, e.id, printable(e.text).c_str());
      }
      return true;
    }
    case Kind::kMem: {
      std::vector<uint32_t> words;
      if (!fmt::read_mem_table(data, &words, error)) return false;
      print_header(header);
      for (size_t i = 0; i < words.size(); ++i) {
        // Each word is printed in hex and again as a signed value, matching the two forms
        // `build_mem` accepts.
        std::printf("%zu\t0x%08" PRIX32 "\t%" PRId32 "\n", i, words[i], static_cast<int32_t>(words[i]));
      }
      return true;
    }
    case Kind::kPoint: {
      std::vector<uint32_t> labels;
      if (!fmt::read_point_table(data, &labels, error)) return false;
      print_header(header);
      // Labels are numbered from 1, as in `build_point`'s error messages.
      for (size_t i = 0; i < labels.size(); ++i) std::printf("%zu\t%" PRIu32 "\n", i + 1, labels[i]);
      return true;
    }
    case Kind::kGraphic: {
      std::vector<fmt::GraphicPreset> presets;
      if (!fmt::read_graphic_table(data, &presets, error)) return false;
      print_header(header);
      for (const fmt::GraphicPreset& p : presets) {
        std::printf("%s flags=0x%" PRIX32 " file=%s ani=%s mode=%" PRId32 " x=%" PRId32 " y=%" PRId32
                    " scale=%" PRId32 " colour=0x%08" PRIX32 " cx=%" PRId32 " cy=%" PRId32 "\n",
                    printable(p.name).c_str(), p.flags, printable(p.file).c_str(), printable(p.ani).c_str(),
                    p.render_mode, p.x, p.y, p.scale, p.colour, p.centre_x, p.centre_y);
      }
      return true;
    }
    case Kind::kAccess:
      break;
  }
  return false;
}

// Only the final path component is compared, case-insensitively, so "data/ACCESS.DAT" counts as an
// access file.
bool is_access_name(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "access.dat";
}

int dump_command(const std::vector<std::string>& args) {
  Arguments a;
  std::string error;
  if (!parse_arguments(args, {"--kind"}, &a, &error)) return usage(error);
  if (a.positional.size() != 1) return usage("table dump needs FILE");
  const std::string& path = a.positional[0];
  std::string data;
  if (!read_file(path, &data, &error)) return fail(error);
  Kind kind;
  // An explicit `--kind` wins, then the access file name, and only then the header tag.
  if (!a.kind.empty()) {
    if (!kind_from_name(a.kind, &kind)) return usage("unknown table kind '" + a.kind + "'");
  } else if (is_access_name(path)) {
    kind = Kind::kAccess;
  } else {
    fmt::TableHeader header;
    fmt::TableKind table_kind;
    if (!fmt::read_table_header(data, &header, &error)) return fail(path + ": " + error);
    if (!fmt::table_kind_from_tag(header.tag, &table_kind)) {
      return fail(path + ": unknown table tag '" + header.tag + "'; name the kind with --kind");
    }
    // In the tag path the header is parsed here and again in `dump`; both parse the same data.
    kind = from_table_kind(table_kind);
  }
  if (!dump(kind, data, &error)) return fail(path + ": " + error);
  return kExitOk;
}

// One function serves both directions. `--access` selects the access transform, which reports no
// error, while the table transform can fail on bad data. The output file is written only after a
// successful transform.
int scramble_command(const std::vector<std::string>& args, bool scrambling) {
  Arguments a;
  std::string error;
  if (!parse_arguments(args, {"--access"}, &a, &error)) return usage(error);
  if (a.positional.size() != 2)
    return usage(std::string("table ") + (scrambling ? "" : "de") + "scramble needs FILE OUT");
  std::string data;
  if (!read_file(a.positional[0], &data, &error)) return fail(error);
  if (a.access) {
    if (scrambling) {
      fmt::scramble_access(&data);
    } else {
      fmt::descramble_access(&data);
    }
  } else if (!(scrambling ? fmt::scramble_table(&data, &error) : fmt::descramble_table(&data, &error))) {
    return fail(a.positional[0] + ": " + error);
  }
  if (!write_file_atomic(a.positional[1], data, &error)) return fail(error);
  return kExitOk;
}

}  // namespace

// Passes everything after the command word on, so each handler sees its own arguments from index
// 0.
int table_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage("table needs a command: write, dump, scramble, descramble");
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "write") return write_command(rest);
  if (command == "dump") return dump_command(rest);
  if (command == "scramble") return scramble_command(rest, true);
  if (command == "descramble") return scramble_command(rest, false);
  return usage("unknown table command '" + command + "'");
}

}  // namespace rvtool
