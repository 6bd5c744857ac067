// rvtool ani: animation scripts (".ani") from their text form.
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "format/ani.h"

namespace rvtool {
namespace {

// The text is assembled in memory, so a failed assembly writes nothing. Assembly errors name the
// input file.
int make(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("ani make needs IN.txt and OUT.ani");
  std::string text, bytes, error;
  if (!read_file(args[0], &text, &error)) return fail(error);
  if (!rovel::format::ani_assemble(text, &bytes, &error)) return fail(args[0] + ": " + error);
  if (!write_file_atomic(args[1], bytes, &error)) return fail(error);
  return kExitOk;
}

}  // namespace

// The first argument picks the subcommand, and the rest are passed to it.
int ani_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage("ani needs make");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "make") return make(rest);
  return usage("unknown ani command '" + args[0] + "'");
}

}  // namespace rvtool
