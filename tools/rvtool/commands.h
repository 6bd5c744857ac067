// The command groups of rvtool. Each takes the arguments after its group
// name and returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace rvtool {

int pac_command(const std::vector<std::string>& args);
int table_command(const std::vector<std::string>& args);
int asm_command(const std::vector<std::string>& args);
int disasm_command(const std::vector<std::string>& args);
int snd_command(const std::vector<std::string>& args);
int mix_command(const std::vector<std::string>& args);
int img_command(const std::vector<std::string>& args);
int font_command(const std::vector<std::string>& args);
int fontex_command(const std::vector<std::string>& args);
int ani_command(const std::vector<std::string>& args);

// Looks every member of the archive up again through the runtime's own file
// lookup and compares ranges and bytes.
int pac_verify(const std::string& archive);

}  // namespace rvtool
