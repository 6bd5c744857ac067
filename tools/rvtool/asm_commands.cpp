// rvtool asm and rvtool disasm: the scenario assembler on files.
#include <sys/stat.h>

#include <cstdio>

#include "asm/assembler.h"
#include "commands.h"
#include "common.h"

namespace rvtool {
namespace {

// Same order as the `tables` array in disasm_command, which pairs each name with the field it
// fills.
constexpr const char* kTableNames[] = {"File.dat", "Text.dat", "Mem.dat", "Point.dat"};

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Drops the folder and the last extension. For example, "src/main.rvs" gives "main". A name whose
// only dot is its first character, such as ".rvs", is kept whole.
std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int asm_command(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  rovel::assembler::Options options;
  // Options may come anywhere among the paths. Any other argument that starts with '-' is
  // rejected.
  for (const std::string& a : args) {
    if (a == "--plain")
      options.plain = true;
    else if (!a.empty() && a[0] == '-')
      return usage("asm: unknown option " + a);
    else
      files.push_back(a);
  }
  if (files.size() != 2) return usage("asm wants SOURCE.rvs OUTDIR");
  const std::string& source_path = files[0];
  const std::string& out = files[1];
  std::string source, error;
  if (!read_file(source_path, &source, &error)) return fail(error);
  // The output folder is checked before assembling, so a bad destination fails before any work is
  // done.
  if (!is_folder(out)) return fail("'" + out + "' is not a folder");
  rovel::assembler::Program program;
  std::vector<rovel::assembler::Error> errors;
  if (!rovel::assembler::assemble(source, source_path, &program, &errors, options)) {
    for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.text().c_str());
    return kExitError;
  }
  const std::pair<std::string, const std::string*> outputs[] = {
      {"Script.src", &program.script},     {"File.dat", &program.file_table},
      {"Text.dat", &program.text_table},   {"Mem.dat", &program.mem_table},
      {"Point.dat", &program.point_table}, {base_name(source_path) + ".map", &program.map},
  };
  // Each output is written atomically on its own, and the loop stops at the first failure. Outputs
  // already written stay in place.
  for (const auto& [name, bytes] : outputs)
    if (!write_file_atomic(out + "/" + name, *bytes, &error)) return fail(error);
  // Reports the script's size less 12 bytes as its code size.
  std::printf("identity 0x%08X, %zu code bytes\n", program.identity, program.script.size() - 12);
  return kExitOk;
}

int disasm_command(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string map_path, out_path;
  for (size_t i = 0; i < args.size(); ++i) {
    // --map and -o each take the next argument. If one is given twice, the later value wins.
    if (args[i] == "--map" || args[i] == "-o") {
      if (i + 1 >= args.size()) return usage("disasm: " + args[i] + " wants a file");
      std::string& target = args[i] == "--map" ? map_path : out_path;
      target = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return usage("disasm: unknown option " + args[i]);
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 1) return usage("disasm wants a FOLDER holding Script.src");
  const std::string& folder = files[0];
  rovel::assembler::GameFiles in;
  std::string error;
  if (!read_file(folder + "/Script.src", &in.script, &error)) return fail(error);
  // The tables sit beside the script or in its data folder.
  std::string* tables[] = {&in.file_table, &in.text_table, &in.mem_table, &in.point_table};
  for (size_t k = 0; k < 4; ++k) {
    std::string path = folder + "/" + kTableNames[k];
    // When a table is not beside the script, it is read from data/. If both are missing, the error
    // names the data/ path.
    if (!exists(path)) path = folder + "/data/" + kTableNames[k];
    if (!read_file(path, tables[k], &error)) return fail(error);
  }
  // The map is optional. Without --map, in.map stays empty.
  if (!map_path.empty() && !read_file(map_path, &in.map, &error)) return fail(error);
  std::string source;
  if (!rovel::assembler::disassemble(in, &source, &error)) return fail(error);
  // Without -o, the source is printed on standard output.
  if (out_path.empty()) {
    std::fputs(source.c_str(), stdout);
    return kExitOk;
  }
  if (!write_file_atomic(out_path, source, &error)) return fail(error);
  return kExitOk;
}

}  // namespace rvtool
