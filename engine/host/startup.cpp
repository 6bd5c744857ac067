#include "host/startup.h"

#include <dirent.h>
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
  if (!chosen[0]) std::snprintf(chosen, sizeof(chosen), "%s/save", host.program_folder);
  size_t n = std::strlen(chosen);
  while (n > 1 && chosen[n - 1] == '/') chosen[--n] = 0;
  if (path_exists(chosen) != 2 && !path_make_folder(chosen)) {
    std::snprintf(message, static_cast<size_t>(size),
                  "セーブフォルダの作成に失敗しました。\nフォルダの指定先を確認してください。\n%s", chosen);
    return message;
  }
  copy_text(host.save_folder, chosen, kPathSize);
  return nullptr;
}

namespace {

// The lock's file, for the copies of the process that fork makes (the X
// message boxes run in one): a copy closes it at once, so that a copy left
// behind never holds the game's lock.
std::atomic<int> g_held_lock{-1};

void close_lock_in_copy() {
  const int fd = g_held_lock.load();
  if (fd >= 0) close(fd);
}

}  // namespace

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
