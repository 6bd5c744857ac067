// Fixtures that take seconds to make (clips encoded by the ffmpeg command,
// test certificates, the demo built from its sources) are made once per
// test run and shared by the run's test processes: scripts/lanes.sh names
// a fresh folder in ROVEL_FIXTURE_CACHE for each CTest run (CTest starts
// every case as a process of its own). Without it each process makes its
// own. A fixture is made into a temporary name and renamed into place, so
// two processes making the same one at once both end with a whole one.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace rovel_test {

inline std::string fixture_cache_folder() {
  const char* folder = std::getenv("ROVEL_FIXTURE_CACHE");
  return folder && *folder ? folder : "";
}

inline std::string fixture_cache_name(const std::string& key) {
  char name[32];
  std::snprintf(name, sizeof(name), "%016zx", std::hash<std::string>{}(key));
  return name;
}

// Makes the file at `path` with `make(path)`, or copies the one made for
// the same `key` earlier in the run. False when it could not be made.
inline bool cached_file(const std::string& key, const std::string& path,
                        const std::function<bool(const std::string&)>& make) {
  const std::string cache = fixture_cache_folder();
  if (cache.empty()) return make(path);
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(cache, ec);
  // The makers may tell a file's kind by its extension (ffmpeg does).
  const std::string extension = fs::path(path).extension().string();
  const std::string kept = cache + "/" + fixture_cache_name(key) + extension;
  if (!fs::exists(kept)) {
    const std::string temporary =
        cache + "/" + fixture_cache_name(key) + ".making." + std::to_string(getpid()) + extension;
    if (!make(temporary)) {
      fs::remove(temporary, ec);
      return false;
    }
    fs::rename(temporary, kept, ec);
    if (ec) return false;
  }
  return fs::copy_file(kept, path, fs::copy_options::overwrite_existing, ec);
}

// The folder made by `make(folder)` for `key`: the run's shared one, or,
// without a cache, `own` (which the caller keeps and removes). Empty when
// it could not be made.
inline std::string cached_folder(const std::string& key, const std::string& own,
                                 const std::function<bool(const std::string&)>& make) {
  const std::string cache = fixture_cache_folder();
  if (cache.empty()) return make(own) ? own : "";
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(cache, ec);
  const std::string kept = cache + "/" + fixture_cache_name(key);
  if (fs::is_directory(kept)) return kept;
  const std::string temporary = kept + ".making." + std::to_string(getpid());
  fs::create_directories(temporary, ec);
  if (!make(temporary)) {
    fs::remove_all(temporary, ec);
    return "";
  }
  // Another process may have put its own in place meanwhile: either serves.
  fs::rename(temporary, kept, ec);
  if (ec) fs::remove_all(temporary, ec);
  return fs::is_directory(kept) ? kept : "";
}

}  // namespace rovel_test
