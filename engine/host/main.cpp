// Entry point of the game executable.
//
//   Rovel [GAME_FOLDER] [/DIB] [/DX] [/NA] [/VS] [/DEBUG]
//   Rovel --help | --version
//
// GAME_FOLDER (an existing folder) stands in for the executable's folder for
// everything the game reads; the platform library always comes from dll/
// beside the executable.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/data.h"
#include "common/ini.h"
#include "host/kiv_binding.h"
#include "host/root_task.h"
#include "host/startup.h"
#include "system/system.h"
#include "common/text_utils.h"
#include "kiv.h"

namespace {

using namespace rovel;

struct DebugWindow {
  const char* key;
  int id;
  const char* title;
  int kind;
};

const DebugWindow kDebugWindows[] = {
    {"History", 10, "履歴", 1},
    {"UserMemory", 11, "ユーザーメモリ", 3},
    {"SystemMemory", 12, "システムメモリ", 3},
    {"TempMemory", 13, "テンポラリメモリ", 3},
    {"SE", 14, "ＳＥチャンネル", 3},
    {"BGM", 15, "ＢＧＭチャンネル", 3},
    {"Output", 16, "output", 1},
    {"EBP", 17, "EBP", 3},
    {"ESP", 18, "ESP", 3},
};

void create_debug_windows() {
  const std::string ini = std::string(g_host.program_folder) + "/" + g_host.product_file + ".ini";
  for (const DebugWindow& w : kDebugWindows)
    if (ini_read_int(ini.c_str(), "DebugWindow", w.key, 1)) KivDebugWindowCreate(w.id, w.title, w.kind);
}

void save_config() {
  KivSystemParameters live;
  KivGetSystemParameters(&live);
  // A config.dat that cannot be made at all is left alone; one that was
  // opened and could not be written is reported.
  if (write_config(g_host.save_folder, live) == FileWrite::kFailed) {
    char message[600];
    std::snprintf(message, sizeof(message), "コンフィグ情報の保存に失敗しました。\n%s/config.dat",
                  g_host.save_folder);
    KivMessageBox(message, "エラー報告", kKivMbOk | kKivMbIconWarning);
  }
}

}  // namespace

int main(int argc, char** argv) {
  system_ignore_broken_pipes();
  // The terminal's own options come before anything is loaded.
  const CommandLine line = parse_command_line(argc, argv);
  if (line.kind == CommandLine::kHelp) {
    std::fputs(usage_text(), stdout);
    return 0;
  }
  if (line.kind == CommandLine::kVersion) {
    std::printf("rovel %s\n", ROVEL_VERSION);
    return 0;
  }

  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return 1;
  exe[n] = 0;
  char exe_folder[PATH_MAX];
  if (!path_program_folder(exe_folder, exe, sizeof(exe_folder))) return 1;

  // 1. The platform library; without it there is nothing to say anything with.
  if (!kiv_bind(kiv_load(exe_folder))) return 1;

  // The game folder and the switches. A folder that is not there is said on
  // the terminal, and the box says the game's files were not found.
  if (line.kind == CommandLine::kMistake || line.kind == CommandLine::kUnknownOption) {
    std::fprintf(stderr, "rovel: %s\nTry 'rovel --help' for usage.\n", line.mistake.c_str());
    if (line.kind == CommandLine::kMistake)
      KivMessageBox("ファイル情報が見つかりませんでした。[0x0001]", "起動エラー",
                    kKivMbOk | kKivMbIconQuestion);
    return 2;
  }
  const std::string game_folder = line.game_folder.empty() ? std::string(exe_folder) : line.game_folder;
  const std::string& command_line = line.switches;
  if (game_folder.size() >= sizeof(g_host.program_folder)) return 1;
  std::snprintf(g_host.program_folder, sizeof(g_host.program_folder), "%s", game_folder.c_str());

  // 2. The game's identity.
  if (const char* error = read_version_block(g_host)) {
    std::fprintf(stderr, "rovel: %s\n", version_problem(g_host.program_folder, error).c_str());
    if (line.game_folder.empty())
      std::fprintf(stderr, "Give the game's folder: rovel GAME_FOLDER (rovel --help)\n");
    KivMessageBox(error, "起動エラー", kKivMbOk | kKivMbIconQuestion);
    return 1;
  }
  char data_home[PATH_MAX];
  user_data_home(data_home, sizeof(data_home));
  char message[800];
  if (const char* error = choose_save_folder(g_host, data_home, message, sizeof(message))) {
    const char* folder = std::strrchr(error, '\n');
    std::fprintf(stderr, "rovel: cannot make the save folder %s\n", folder ? folder + 1 : "");
    KivMessageBox(error, "起動エラー", kKivMbOk | kKivMbIconWarning);
    return 1;
  }

  // 3. One running copy per game.
  InstanceLock instance;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!instance.acquire(g_host.caption, g_host.save_folder, runtime && *runtime ? runtime : "/tmp")) return 1;

  // 4. Start parameters.
  KivSystemParameters params;
  KivDefaultCreate(&params);
  params.instance = g_host.program_folder;
  params.write_folder = g_host.write_folder;
  params.start_proc = root_start_proc;
  const std::string system_dat = std::string(g_host.save_folder) + "/system.dat";
  params.full_screen = path_exists(system_dat.c_str()) == 1 ? 0 : KivFirstStartDialog(g_host.caption);

  // 5. Sizes, rate, capacities, caption, then the saved configuration.
  params.client_width = params.screen_width = g_host.svga ? 800 : 1280;
  params.client_height = params.screen_height = g_host.svga ? 600 : 720;
  params.frame_rate = 60;
  params.texture_capacity = 1535;
  params.reserved_count = 1535;
  params.title = g_host.caption;
  params.class_name = g_host.caption;
  params.icon = 100;
  params.debug = 0;
  params.command_line = command_line.c_str();
  int centre[2] = {0, 0};
  KivWindowGetPosCenter(centre, params.client_width, params.client_height);
  prepare_config(g_host.save_folder, params, centre[0], centre[1]);

  // 6. Switches.
  apply_switches(command_line.c_str(), params);

  // 7. The library.
  if (!KivInit(&params)) return 0;

  // 8. The archives of the game's data.
  load_archive_list(0);

  // 9. A changed scenario makes the saved data meaningless.
  uint32_t identity = 0;
  const bool script_found = read_script_identity(&identity);
  if (!script_check(g_host.save_folder, script_found, identity)) {
    const int answer =
        KivMessageBox("スクリプトファイルが更新されています。\nシステムデータ/セーブデータを削除しますか？",
                      "検証結果", kKivMbYesNo | kKivMbIconQuestion);
    if (answer != kKivIdYes) {
      KivUninit();
      return 0;
    }
    if (!delete_data_files(g_host.save_folder)) {
      KivMessageBox("データの削除に失敗しました。\n手動で削除してください。", "予期せぬエラー",
                    kKivMbOk | kKivMbIconWarning);
      KivUninit();
      return 0;
    }
  }

  // 10. Debug windows.
  if (KivDebugIs()) create_debug_windows();

  // 11. Play.
  KivRun();

  // 12. Keep the window's configuration for the next run.
  save_config();
  KivUninit();
  return 0;
}
