// The program, save and temporary folders, the archive list, and the
// launcher that opens web addresses and the game's own files.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "context.h"
#include "data/data.h"
#include "system/paths.h"
#include "system/system.h"
#include "vm/vm.h"

extern char** environ;

namespace rovel {
namespace {

// Puts a native folder into a string variable as the script spells names;
// 0 when it is not a string variable or the folder does not fit.
int32_t store_folder(EngineContext& ctx, uint32_t dst, const std::string& folder, const char* command) {
  char* out = vm_string_destination(ctx, dst, command);
  if (!out) return 0;
  std::string name;
  if (folder.empty() || !utf8_to_cp932(folder, &name) || name.size() > kStringVariableSize - 1) return 0;
  vm_string_set(out, name.c_str(), name.size());
  vm_print(10, "%s %s", command, out);
  return 1;
}

bool starts_with_case(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// What app_exec may open: a web address, or a file that exists inside the
// program folder (given relative to it). The native argument, or "".
std::string launch_target(EngineContext& ctx, const std::string& text) {
  std::string utf8;
  if (!cp932_to_utf8(text, &utf8)) return "";
  if (starts_with_case(utf8, "http://") || starts_with_case(utf8, "https://")) {
    for (unsigned char c : utf8)
      if (c < 0x20 || c == 0x7F) return "";
    return utf8;
  }
  std::string name;
  if (!script_read_name(ctx, text.c_str(), "app_exec", &name) || name[0] == '/' ||
      !cp932_to_utf8(name, &utf8))
    return "";
  const std::string folder = program_folder_path();
  char real[PATH_MAX], real_folder[PATH_MAX];
  if (folder.empty() || !realpath((folder + "/" + utf8).c_str(), real) ||
      !realpath(folder.c_str(), real_folder))
    return "";
  const std::string path = real, root = real_folder;
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
    return "";
  return path;
}

// Runs the launcher with the one argument, no shell; only the child starts
// in the program folder. The child is reaped in the background.
bool launch(const std::string& target) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  const std::string folder = program_folder_path();
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::string launcher = system_platform().launcher;
  std::string argument = target;
  char* argv[] = {launcher.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, launcher.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

void system_ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

int cmd_get_temp_folder(EngineContext& ctx) {
  const uint32_t dst = static_cast<uint32_t>(vm_pop(ctx));
  vm_set_result(ctx, store_folder(ctx, dst, temp_folder_path(ctx), "Get Temp Folder"));
  return 1;
}

int cmd_get_save_folder(EngineContext& ctx) {
  const uint32_t dst = static_cast<uint32_t>(vm_pop(ctx));
  std::string folder = ctx.data.save_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  vm_set_result(ctx, store_folder(ctx, dst, folder, "Get Save Folder"));
  return 1;
}

int cmd_get_exe_folder(EngineContext& ctx) {
  const uint32_t dst = static_cast<uint32_t>(vm_pop(ctx));
  vm_set_result(ctx, store_folder(ctx, dst, program_folder_path(), "Get Exe Folder"));
  return 1;
}

int cmd_set_system_path(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  vm_print(10, "set_system_path %d", entry);
  KivSystemPathClear();
  return load_archive_list(entry) ? 1 : 0;  // an unreadable list is an internal error
}

int cmd_app_exec(EngineContext& ctx) {
  const uint32_t reference = static_cast<uint32_t>(vm_pop(ctx));
  // The variable's whole text: a web address is longer than a file name.
  std::string text;
  if (const char* variable = vm_string_variable(ctx, reference)) {
    text = variable;
  } else {
    char name[kFileNameSize];
    resolve_file_reference(ctx, name, reference, false);
    text = name;
  }
  vm_print(10, "app_exec  %s", text.c_str());
  const std::string target = launch_target(ctx, text);
  if (target.empty()) {
    vm_print(0, "app_exec refused [%s]", text.c_str());
    return 1;
  }
  if (!launch(target)) vm_print(0, "app_exec error [%s]", text.c_str());
  return 1;
}

}  // namespace rovel
