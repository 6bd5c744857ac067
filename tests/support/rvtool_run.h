// Runs the rvtool program as a user would, its output captured in files of
// a test's temp folder.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace rovel_test {

struct ToolResult {
  int code = -1;
  std::string out;
  std::string err;
};

// A shell word that stands for `s` exactly.
inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline ToolResult rvtool(const TempFolder& dir, const std::vector<std::string>& args) {
  std::string command = quoted(RVTOOL_PATH);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " >" + quoted(dir / "rvtool.out") + " 2>" + quoted(dir / "rvtool.err");
  const int status = std::system(command.c_str());
  ToolResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = dir.read("rvtool.out");
  r.err = dir.read("rvtool.err");
  return r;
}

}  // namespace rovel_test
