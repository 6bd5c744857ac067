// rvtool mix: the ".mix" voice lists.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "format/mix.h"

namespace rvtool {
namespace {

// args[0] is the output path and every later argument is one voice name, in order. Each name is
// converted to Shift-JIS before mix_build sees it, so the file holds game-encoded names.
int create(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage("mix create needs OUT.mix and 1 to 8 voice names");
  std::vector<std::string> names;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string name;
    if (!utf8_to_cp932(args[i], &name)) return fail("voice name has no Shift-JIS form: '" + args[i] + "'");
    names.push_back(name);
  }
  std::string bytes, error;
  if (!rovel::format::mix_build(names, &bytes, &error)) return fail(error);
  if (!write_file_atomic(args[0], bytes, &error)) return fail(error);
  return kExitOk;
}

int list(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("mix list needs FILE");
  std::string bytes, error;
  if (!read_file(args[0], &bytes, &error)) return fail(error);
  // Names are printed one per line through printable, in the order mix_names returns them.
  for (const std::string& name : rovel::format::mix_names(bytes)) std::printf("%s\n", printable(name).c_str());
  return kExitOk;
}

}  // namespace

// The subcommand word is removed before create or list sees the arguments.
int mix_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage("mix needs create or list");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "create") return create(rest);
  if (args[0] == "list") return list(rest);
  return usage("unknown mix command '" + args[0] + "'");
}

}  // namespace rvtool
