#include "host/startup.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/ini.h"
#include "common/text_utils.h"
#include "format/sjis.h"

namespace rovel {

HostGlobals g_host;

namespace {

// The smallest client the desktop lets a window have; a saved size below it
// is taken as damaged.
constexpr int kMinTrackWidth = 136;
constexpr int kMinTrackHeight = 39;

void copy_text(char* out, const char* text, int size) {
  std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

bool read_exact(int fd, off_t offset, void* out, size_t size) {
  return fd >= 0 && pread(fd, out, size, offset) == static_cast<ssize_t>(size);
}

}  // namespace

const char* read_version_block(HostGlobals& host) {
  const std::string path = std::string(host.program_folder) + "/version.ini";
  if (path_exists(path.c_str()) != 1) return "ファイル情報が見つかりませんでした。[0x0001]";
  if (access(path.c_str(), R_OK) != 0) return "ファイル情報が見つかりませんでした。[0x0002]";
  char value[kPathSize];
  // The section must be there at all before single values are looked at.
  if (!ini_read_string(path.c_str(), "Version", "ProductName", "", value, sizeof(value)) &&
      !ini_read_string(path.c_str(), "Version", "CompanyName", "", value, sizeof(value)) &&
      !ini_read_string(path.c_str(), "Version", "OriginalFilename", "", value, sizeof(value)))
    return "ファイル情報が見つかりませんでした。[0x0003]";
  if (!ini_read_string(path.c_str(), "Version", "CompanyName", "", value, sizeof(value)))
    return "ファイル情報に会社名が見つかりませんでした。[0x0004]";
  char company[kPathSize];
  if (text_field(company, value, 0, sizeof(company), '/') == 0) company[0] = 0;
  text_strip(company, sizeof(company), " \t");
  copy_text(host.company_folder, company, kPathSize);
  if (!ini_read_string(path.c_str(), "Version", "ProductName", "", host.caption, kPathSize))
    return "ファイル情報に製品名が見つかりませんでした。[0x0006]";
  if (!ini_read_string(path.c_str(), "Version", "OriginalFilename", "", host.product_file, kPathSize))
    return "ファイル情報に実行ファイル名が見つかりませんでした。[0x0007]";
  ini_read_string(path.c_str(), "Version", "Comments", "", value, sizeof(value));
  host.svga = std::strstr(value, "SVGA") != nullptr ? 1 : 0;
  return nullptr;
}

void user_data_home(char* out, int size) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    copy_text(out, xdg, size);
    return;
  }
  const char* home = std::getenv("HOME");
  std::snprintf(out, static_cast<size_t>(size), "%s/.local/share", home && *home ? home : "/tmp");
}

bool folder_writable(const char* folder) {
  if (path_exists(folder) != 2 || access(folder, W_OK | X_OK) != 0) return false;
  // A file that never gets a name, where the file system can make one.
  int fd = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  std::string probe = std::string(folder) + "/.rovel-write-XXXXXX";
  fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

namespace {

// A game's name as one UTF-8 path component: no separators, nothing hidden.
std::string path_component(const char* name) {
  std::string text;
  if (!format::cp932_to_utf8(name, &text)) text = name;
  for (char& c : text)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
  while (!text.empty() && (text.front() == '.' || text.front() == ' ')) text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "_" : text;
}

}  // namespace

std::string per_user_folder(const char* data_home, const char* company, const char* product) {
  std::string folder =
      std::string(data_home) + "/rovel/" + path_component(company) + "/" + path_component(product);
  return folder.size() < static_cast<size_t>(kPathSize) - 8 ? folder : std::string();
}

const char* choose_save_folder(HostGlobals& host, const char* data_home, char* message, int size) {
  // The installer may name another save folder in <data>/<company>/<product>.ini.
  std::string ini = std::string(data_home) + "/" + host.company_folder + "/" + host.product_file;
  const size_t slash = ini.rfind('/');
  const size_t dot = ini.rfind('.');
  if (dot != std::string::npos && dot > slash) ini.resize(dot);
  ini += ".ini";
  char chosen[kPathSize] = {};
  if (path_exists(ini.c_str()) == 1) {
    ini_read_string(ini.c_str(), "INSTALL", "SaveFold", "", chosen, sizeof(chosen));
    if (chosen[0] && path_exists(chosen) == 0) chosen[0] = 0;
  }
  // A game folder that cannot be written (a game installed by a package, a
  // read-only mount) has the game write in the player's data folder
  // instead; its saves too, unless "save" beside the game can be written
  // itself, so that saves made there are found again.
  copy_text(host.write_folder, host.program_folder, kPathSize);
  const std::string beside = std::string(host.program_folder) + "/save";
  bool per_user = false;
  if (path_exists(host.program_folder) == 2 && !folder_writable(host.program_folder)) {
    const std::string own = per_user_folder(data_home, host.company_folder, host.caption);
    if (own.empty()) {
      std::snprintf(message, static_cast<size_t>(size),
                    "セーブフォルダの作成に失敗しました。\nフォルダの指定先を確認してください。\n%s/rovel",
                    data_home);
      return message;
    }
    copy_text(host.write_folder, own.c_str(), kPathSize);
    path_make_folder(host.write_folder);
    per_user = !chosen[0] && !folder_writable(beside.c_str());
  }
  if (!chosen[0])
    copy_text(chosen, (std::string(per_user ? host.write_folder : host.program_folder) + "/save").c_str(),
              sizeof(chosen));
  size_t n = std::strlen(chosen);
  while (n > 1 && chosen[n - 1] == '/') chosen[--n] = 0;
  if (path_exists(chosen) != 2 && !path_make_folder(chosen)) {
    std::snprintf(message, static_cast<size_t>(size),
                  "セーブフォルダの作成に失敗しました。\nフォルダの指定先を確認してください。\n%s", chosen);
    return message;
  }
  copy_text(host.save_folder, chosen, kPathSize);
  if (per_user) std::fprintf(stderr, "the game folder cannot be written: saving in %s\n", host.save_folder);
  return nullptr;
}

namespace {

// "/DIB", "/DX", "/NA", "/VS", "/DEBUG", possibly glued ("/DIB/VS").
bool is_switch_word(const std::string& word) {
  static const char* const kSwitches[] = {"/DIB", "/DX", "/NA", "/VS", "/DEBUG"};
  size_t at = 0;
  while (at < word.size()) {
    size_t step = 0;
    for (const char* s : kSwitches) {
      const size_t n = std::strlen(s);
      if (word.compare(at, n, s) == 0 && (at + n == word.size() || word[at + n] == '/')) step = n;
    }
    if (step == 0) return false;
    at += step;
  }
  return !word.empty();
}

// The lock's file, for the copies of the process that fork makes (the X
// message boxes run in one): a copy closes it at once, so that a copy left
// behind never holds the game's lock.
std::atomic<int> g_held_lock{-1};

void close_lock_in_copy() {
  const int fd = g_held_lock.load();
  if (fd >= 0) close(fd);
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) line.kind = CommandLine::kHelp;
    if (std::strcmp(argv[i], "--version") == 0 && line.kind == CommandLine::kPlay) line.kind = CommandLine::kVersion;
    if (line.kind != CommandLine::kPlay) break;
  }
  if (line.kind != CommandLine::kPlay) return line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (line.game_folder.empty() && path_exists(arg.c_str()) == 2) {
      char real[PATH_MAX];
      line.game_folder = realpath(arg.c_str(), real) ? real : arg;
      continue;
    }
    // Before the game folder, an argument that is no switch meant a folder.
    if (line.game_folder.empty() && !is_switch_word(arg)) {
      line.kind = CommandLine::kMistake;
      if (arg.size() > 1 && arg[0] == '-') {
        line.kind = CommandLine::kUnknownOption;
        line.mistake = "unknown option " + arg;
      } else if (path_exists(arg.c_str()) == 1)
        line.mistake = arg + " is a file, not a game folder";
      else
        line.mistake = "no folder " + arg + " (the game folder to play)";
      return line;
    }
    if (!line.switches.empty()) line.switches += ' ';
    line.switches += arg;
  }
  return line;
}

const char* usage_text() {
  return "usage: rovel [GAME_FOLDER] [/DIB] [/DX] [/NA] [/VS] [/DEBUG]\n"
         "Plays the game in GAME_FOLDER, the folder that holds its version.ini\n"
         "(without it, the game beside the executable).\n"
         "\n"
         "  /DIB       draw with the software device\n"
         "  /DX        draw with OpenGL\n"
         "  /NA        pause while the window is inactive\n"
         "  /VS        free-running frames\n"
         "  /DEBUG     debug mode: log windows and reports for game authors\n"
         "  --help     show this and exit\n"
         "  --version  show the version and exit\n"
         "Switches are case-sensitive and may be glued (/DIB/VS).\n"
         "\n"
         "Saves go to GAME_FOLDER/save; when the game folder cannot be written, to\n"
         "$XDG_DATA_HOME/rovel/COMPANY/PRODUCT/save (else ~/.local/share/rovel/...),\n"
         "unless the installer's setting names another folder.\n";
}

std::string version_problem(const char* folder, const char* message) {
  const std::string f = folder;
  const std::string ini = f + "/version.ini";
  if (access(folder, R_OK | X_OK) != 0)
    return "cannot read the game folder " + f + ": " + std::strerror(errno);
  if (path_exists(ini.c_str()) != 1) return "no game in " + f + ": " + ini + " not found";
  if (access(ini.c_str(), R_OK) != 0) return "cannot read " + ini + ": " + std::strerror(errno);
  static const struct {
    const char* code;
    const char* missing;
  } kMissing[] = {{"[0x0003]", "no [Version] section"},
                  {"[0x0004]", "no CompanyName in [Version]"},
                  {"[0x0006]", "no ProductName in [Version]"},
                  {"[0x0007]", "no OriginalFilename in [Version]"}};
  for (const auto& m : kMissing)
    if (message && std::strstr(message, m.code)) return ini + ": " + m.missing;
  return ini + ": cannot be read as the game's identity";
}

bool InstanceLock::acquire(const char* caption, const char* save_folder, const char* lock_folder) {
  release();
  static const bool copies_let_go = pthread_atfork(nullptr, nullptr, close_lock_in_copy) == 0;
  (void)copies_let_go;
  // One lock file per game: its caption and the save folder it writes (as
  // the file system resolves it), so two games that share a caption still
  // run side by side, and two copies of one game that share a save folder
  // (an installer's setting) do not. The name is a hash so that any bytes
  // work.
  char resolved[PATH_MAX];
  const char* folder = realpath(save_folder, resolved) ? resolved : save_folder;
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
      hash = (hash ^ *p) * 1099511628211ull;
    hash = hash * 1099511628211ull;  // the end of a field
  };
  mix(caption);
  mix(folder);
  char path[512];
  std::snprintf(path, sizeof(path), "%s/rovel-%016llx.lock", lock_folder,
                static_cast<unsigned long long>(hash));
  fd_ = open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return true;  // nowhere to keep a lock: do not refuse the game for that
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  g_held_lock = fd_;
  return true;
}

void InstanceLock::release() {
  if (fd_ >= 0) {
    int held = fd_;
    g_held_lock.compare_exchange_strong(held, -1);
    close(fd_);
  }
  fd_ = -1;
}

void apply_switches(const char* command_line, KivSystemParameters& params) {
  if (!command_line) return;
  for (const char* p = std::strchr(command_line, '/'); p; p = std::strchr(p, '/')) {
    ++p;
    if (std::strncmp(p, "DIB", 3) == 0) {
      params.system_flags &= ~kKivFlag3D;
      p += 3;
    } else if (std::strncmp(p, "VS", 2) == 0) {
      params.pacing_mode = 0;
      p += 2;
    } else if (std::strncmp(p, "NA", 2) == 0) {
      params.system_flags &= ~kKivFlagRunInactive;
      p += 2;
    } else if (std::strncmp(p, "DEBUG", 5) == 0) {
      params.debug = 1;  // the author's switch: console, log windows and log files
      p += 5;
    } else if (std::strncmp(p, "DX", 2) == 0) {
      params.system_flags |= kKivFlag3D;
      p += 2;
    }
  }
}

namespace {

// config.dat's nine fields, in the file's order.
void sync_config(ByteSync& s, KivSystemParameters& p) {
  for (int* v : {&p.x, &p.y, &p.client_width, &p.client_height}) s.i32(*v);
  s.u32(p.system_flags);
  for (int* v : {&p.adapter, &p.aspect_mode, &p.pacing_mode, &p.video_option}) s.i32(*v);
}

}  // namespace

bool load_config(const char* save_folder, KivSystemParameters& params) {
  const std::string path = std::string(save_folder) + "/config.dat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  uint8_t b[kConfigSize];
  const bool ok = read_exact(fd, 0, b, sizeof(b));
  if (fd >= 0) close(fd);
  if (!ok) return false;
  ByteReader in(b, sizeof(b));
  ByteSync sync(in);
  sync_config(sync, params);
  if (params.client_width < kMinTrackWidth) params.client_width = 1280;
  if (params.client_height < kMinTrackHeight) params.client_height = 720;
  return true;
}

FileWrite write_config(const char* save_folder, const KivSystemParameters& params) {
  KivSystemParameters saved = params;
  // Saved with Direct3D on, so that a run with /DIB does not stick.
  saved.system_flags |= kKivFlag3D;
  ByteWriter out;
  ByteSync sync(out);
  sync_config(sync, saved);
  return write_file_replacing(std::string(save_folder) + "/config.dat", out.data());
}

void prepare_config(const char* save_folder, KivSystemParameters& params, int centre_x, int centre_y) {
  if (load_config(save_folder, params)) return;
  params.x = centre_x;
  params.y = centre_y;
  params.video_option = 1;
  write_config(save_folder, params);
}

bool script_check(const char* save_folder, bool script_found, uint32_t script_identity) {
  const std::string system_path = std::string(save_folder) + "/system.dat";
  if (path_exists(system_path.c_str()) != 1) return true;
  if (!script_found) return false;
  const int system = open(system_path.c_str(), O_RDONLY | O_CLOEXEC);
  uint8_t saved[4];
  const bool read = read_exact(system, 2, saved, 4);
  if (system >= 0) close(system);
  return read && load_u32(saved) == script_identity;
}

bool delete_data_files(const char* save_folder) {
  DIR* dir = opendir(save_folder);
  if (!dir) return false;
  while (dirent* entry = readdir(dir)) {
    const size_t n = std::strlen(entry->d_name);
    if (n < 4 || std::strcmp(entry->d_name + n - 4, ".dat") != 0) continue;
    const std::string path = std::string(save_folder) + "/" + entry->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
  }
  closedir(dir);
  return true;
}

}  // namespace rovel
