// Where Xlib is told to keep its compiled compose table: the user's own
// choices stand, else the table goes to a folder of ours in the user's cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/window.h"
#include "support/temp_folder.h"

namespace {

// The variables a case sets, put back as they were afterwards.
class Environment {
 public:
  // Records each variable's value at construction; one that is unset stays an empty optional, so
  // the destructor knows to remove it rather than set it.
  Environment() {
    for (const char* name : kNames)
      if (const char* v = std::getenv(name)) saved_[index(name)] = v;
  }
  // Puts every variable back at the end of a loop iteration, even after a failed expectation, so
  // one case's settings never reach the next.
  ~Environment() {
    for (const char* name : kNames) {
      const auto& v = saved_[index(name)];
      if (v)
        setenv(name, v->c_str(), 1);
      else
        unsetenv(name);
    }
  }
  // An empty value unsets the variable, so an empty Case field means the variable is absent rather
  // than set to "".
  static void set(const char* name, const std::string& value) {
    if (value.empty())
      unsetenv(name);
    else
      setenv(name, value.c_str(), 1);
  }

 private:
  static constexpr const char* kNames[] = {"XCOMPOSECACHE", "HOME", "XDG_CACHE_HOME"};
  // Maps a name to its slot in saved_; it is only called with entries of kNames.
  static size_t index(const char* name) {
    for (size_t i = 0; i < 3; ++i)
      if (std::string(kNames[i]) == name) return i;
    return 0;
  }
  std::optional<std::string> saved_[3];
};

// True only for an existing folder whose permission bits are exactly 0700; a failed stat gives
// false.
bool is_private_folder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700;
}

TEST(ComposeCache, TheUsersChoiceStandsElseTheTableGoesToOurCacheFolder) {
  rovel_test::TempFolder home("compose");
  ASSERT_FALSE(home.path().empty());
  // This folder makes the second case see an existing ~/.compose-cache, where XCOMPOSECACHE is
  // expected to stay unset.
  std::filesystem::create_directories(home / "own/.compose-cache");
  const std::string ours = "/rovel/compose";
  struct Case {
    const char* what;
    std::string preset, home, xdg;
    std::string expected;  // XCOMPOSECACHE afterwards; empty: unset
  };
  const Case cases[] = {
      {"named by the user", home / "mine", home / "plain", home / "xdg", home / "mine"},
      {"~/.compose-cache exists", "", home / "own", home / "xdg", ""},
      {"the XDG cache folder", "", home / "plain", home / "xdg", home / "xdg" + ours},
      {"~/.cache without XDG_CACHE_HOME", "", home / "plain", "", home / "plain/.cache" + ours},
      {"a relative XDG_CACHE_HOME is ignored", "", home / "plain", "cache", home / "plain/.cache" + ours},
      {"no home and no XDG", "", "", "", ""},
      {"a home that cannot hold a folder", "", home / "missing/deeper", "", ""},
  };
  // "plain" has no .cache yet, so its cases show the folder being made, e.g.
  // home/plain/.cache/rovel/compose.
  std::filesystem::create_directories(home / "plain");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Environment environment;
    Environment::set("XCOMPOSECACHE", c.preset);
    Environment::set("HOME", c.home);
    Environment::set("XDG_CACHE_HOME", c.xdg);
    kiv::compose_cache_forget();
    kiv::compose_cache_prepare();
    const char* now = std::getenv("XCOMPOSECACHE");
    EXPECT_EQ(now ? std::string(now) : std::string(), c.expected);
    // The mode is checked only for folders the code chose; a path named by the user is left as
    // given.
    if (!c.expected.empty() && c.preset.empty()) {
      EXPECT_TRUE(is_private_folder(c.expected));
    }
  }
  // The user's own folder is never made for them.
  EXPECT_FALSE(std::filesystem::exists(home / "mine"));
}

}  // namespace
