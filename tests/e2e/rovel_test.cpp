// The real Rovel binary on generated game folders, under the test X screen,
// driven by the automation harness.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/display.h"
#include "support/game_run.h"
#include "support/own_screen.h"
#include "support/scenario_game.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>

namespace {

using rovel_test::Game;
using rovel_test::read_file;
using rovel_test::Result;
using rovel_test::u32_at;
using rovel_test::kBin;

// Processes whose command line names `word`, the caller aside.
int processes_running(const std::string& word) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == getpid()) continue;
    std::string cmdline = read_file(e.path().string() + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    // A process on its way out (a zombie) has an empty command line.
    n += cmdline.find(word) != std::string::npos;
  }
  return n;
}

// What a run of the binary printed, with its exit status.
struct Printed {
  int code = -1;
  std::string out, err;
};

// Runs `exe` with `args`, no display and message boxes answered, capturing
// both outputs. `as_user` drops root to the user nobody first, whom mode
// bits stop (root reads any folder).
Printed run_printing(const std::string& exe, const std::vector<std::string>& args, const std::string& folder,
                     bool as_user = false) {
  const std::string out = folder + "/out.txt", err = folder + "/err.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("KIV_MSGBOX", "ok", 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    if (as_user && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out), read_file(err)};
}

// A player at a terminal: --help and --version answer on standard output
// and end well; a missing folder, a folder without a game, an unreadable
// folder or version.ini, or a version.ini without the game's names each
// say what was looked for and where on standard error, end with a failing
// status and show the box as well.
TEST(RovelCommandLine, HelpVersionAndWhatWasLookedForWhere) {
  char made[] = "/tmp/rovel-cli-XXXXXX";
  const std::string root = mkdtemp(made);
  chmod(root.c_str(), 0755);  // the user nobody reaches the folders below
  const std::string empty = root + "/empty", locked = root + "/locked", hidden = root + "/hidden",
                    unnamed = root + "/unnamed";
  for (const std::string& f : {empty, locked, hidden, unnamed}) mkdir(f.c_str(), 0755);
  std::ofstream(hidden + "/version.ini") << "[Version]\nProductName=a\nCompanyName=b\nOriginalFilename=c\n";
  std::ofstream(unnamed + "/version.ini") << "[Version]\nProductName=a\nOriginalFilename=c\n";
  chmod(locked.c_str(), 0);
  chmod((hidden + "/version.ini").c_str(), 0);
  const std::string box = reinterpret_cast<const char*>(u8"ファイル情報が見つかりませんでした。");
  struct Case {
    std::vector<std::string> args;
    bool as_user;
    int code;  // -1: any failing status
    std::string out;
    std::vector<std::string> err;  // each said on standard error
  };
  const Case cases[] = {
      {{"--help"}, false, 0, "usage: rovel [GAME_FOLDER]", {}},
      {{root + "/nowhere", "-h"}, false, 0, "XDG_DATA_HOME/rovel/", {}},
      {{"--version"}, false, 0, "rovel " ROVEL_VERSION "\n", {}},
      {{root + "/nowhere"}, false, 2, "", {"rovel: no folder " + root + "/nowhere", "rovel --help", box}},
      {{"--fullscreen"}, false, 2, "", {"unknown option --fullscreen"}},
      {{empty, "/DIB"},
       false,
       -1,
       "",
       {"no game in " + empty + ": " + empty + "/version.ini not found", box}},
      {{},
       false,
       -1,
       "",
       {"no game in " + kBin + ": " + kBin + "/version.ini not found", "rovel GAME_FOLDER", box}},
      {{locked}, true, -1, "", {"cannot read the game folder " + locked + ": Permission denied", box}},
      {{hidden},
       true,
       -1,
       "",
       {"cannot read " + hidden + "/version.ini: Permission denied", box + "[0x0002]"}},
      {{unnamed}, false, -1, "", {unnamed + "/version.ini: no CompanyName in [Version]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(no arguments)") : c.args[0]);
    const Printed p = run_printing(kBin + "/Rovel", c.args, root, c.as_user);
    if (c.code >= 0)
      EXPECT_EQ(p.code, c.code) << p.err;
    else
      EXPECT_NE(p.code, 0) << p.err;
    if (c.out.empty())
      EXPECT_EQ(p.out, "");
    else
      EXPECT_NE(p.out.find(c.out), std::string::npos) << p.out;
    if (c.err.empty()) EXPECT_EQ(p.err, "");
    for (const std::string& said : c.err)
      EXPECT_NE(p.err.find(said), std::string::npos) << said << "\n" << p.err;
  }
  chmod(locked.c_str(), 0755);
  std::filesystem::remove_all(root);
}

class Rovel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rovel_test::have_x_display()); }
};

TEST_F(Rovel, RunsTheRootTaskAndSavesTheConfiguration) {
  Game game;
  game.automation("clock 16\nquit 90\nreport " + game.report_path() + "\n");
  const Result r = game.run({"/DX"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto report = game.report();
  EXPECT_EQ(report["task_passes"], "90");
  EXPECT_EQ(report["task StartFunc"], "90");
  EXPECT_EQ(report["title"], reinterpret_cast<const char*>(u8"テストゲーム"));
  EXPECT_EQ(report["3d"], "1");
  EXPECT_EQ(report["full_screen"], "0");
  // A game that plays no movie never maps FFmpeg.
  EXPECT_EQ(report["movie_libraries"], "0");
  // The first start asked for the window mode.
  EXPECT_NE(r.err.find("[first start]"), std::string::npos) << r.err;

  const std::string config = read_file(game.save("config.dat"));
  ASSERT_EQ(config.size(), 36u);
  EXPECT_EQ(u32_at(config, 8), 1280u);
  EXPECT_EQ(u32_at(config, 12), 720u);
  EXPECT_EQ(u32_at(config, 16) & 8u, 8u);
  EXPECT_EQ(u32_at(config, 28), 2u);
  EXPECT_EQ(u32_at(config, 32), 1u);
}

// On the real clock the start-up frames are shown as soon as they are
// ready; from the fourth on, the loop keeps to the frame rate.
TEST_F(Rovel, StartUpFramesAreNotHeldToTheFrameRate) {
  Game game;
  game.automation("quit 12\nreport " + game.report_path() + "\n");
  const Result r = game.run({"/DIB"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto report = game.report();
  EXPECT_EQ(report["first_paced_frame"], "4");
  EXPECT_GE(std::stoi(report["frames"]), 12);
}

TEST_F(Rovel, SoftwareSwitchIsNotSaved) {
  Game game;
  game.automation("clock 16\nquit 10\nreport " + game.report_path() + "\n");
  const Result r = game.run({"/DIB/VS"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(game.report()["3d"], "0");
  const std::string config = read_file(game.save("config.dat"));
  ASSERT_EQ(config.size(), 36u);
  EXPECT_EQ(u32_at(config, 16) & 8u, 8u);  // the next run uses OpenGL again
  EXPECT_EQ(u32_at(config, 28), 0u);       // the pacing switch is kept
}

TEST_F(Rovel, WithoutOpenGLFallsBackToSoftwareAndSaysSo) {
  Game game;
  game.automation("clock 16\nquit 5\nreport " + game.report_path() + "\n");
  const Result r = game.run({"/DX"}, "no", {{"SDL_VIDEODRIVER", "dummy"}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(game.report()["3d"], "0");
  const std::string warning =
      reinterpret_cast<const char*>(u8"お使いのグラフィックカードが DirectX9.0c に対応しておりません。");
  const size_t first = r.err.find(warning);
  EXPECT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(warning, first + 1), std::string::npos) << "shown once";
}

// OpenGL on a software rasteriser is slower than the software device: the
// default run draws in software and says why once; /DX keeps OpenGL, /DIB
// is software without a word.
TEST_F(Rovel, SoftwareRasteriserGivesTheSoftwareDeviceUnlessOpenGLIsForced) {
  const std::string line = "OpenGL here is a software rasteriser";
  const struct {
    std::vector<std::string> switches;
    const char* three_d;
    bool said;
  } cases[] = {{{}, "0", true}, {{"/DX"}, "1", false}, {{"/DIB"}, "0", false}, {{"/DX/DIB"}, "0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches.empty() ? std::string("default") : c.switches[0]);
    Game game;
    game.automation("clock 16\nquit 10\nreport " + game.report_path() + "\n");
    const Result r = game.run(c.switches, "no", {{"LIBGL_ALWAYS_SOFTWARE", "1"}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(game.report()["3d"], c.three_d);
    const size_t at = r.err.find(line);
    EXPECT_EQ(at != std::string::npos, c.said) << r.err;
    if (at != std::string::npos) EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "said once";
    // Config.dat keeps OpenGL on either way: the choice is made at every start.
    EXPECT_EQ(u32_at(read_file(game.save("config.dat")), 16) & 8u, 8u);
  }
}

TEST_F(Rovel, SavedClientCoveringTheScreenStartsFullScreen) {
  Game game;
  mkdir((game.folder() + "/save").c_str(), 0755);
  uint32_t fields[9] = {0, 0, 1920, 1080, 0x441B, 0, 1, 2, 1};
  std::ofstream(game.save("config.dat"), std::ios::binary).write(reinterpret_cast<const char*>(fields), 36);
  game.automation("clock 16\nquit 20\nreport " + game.report_path() + "\n");
  const Result r = game.run({});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(game.report()["full_screen"], "1");
}

// The player's choice of full screen at the first start is kept in
// system.dat and applied as soon as the next start loads it, however early
// that is: the request must not be lost while the library is still
// starting its threads.
TEST_F(Rovel, FullScreenChosenAtTheFirstStartHoldsOnLaterStarts) {
  Game game;
  game.automation("clock 16\nquit 30\nreport " + game.report_path() + "\n");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const Result r = game.run({}, "yes");  // the first start: full screen
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(game.report()["full_screen"], "1");
    const std::string system = read_file(game.save("system.dat"));
    ASSERT_GT(system.size(), 14u);
    EXPECT_EQ(u32_at(system, 2 + 8), 1u) << "full screen kept in system.dat";
  }
}

TEST_F(Rovel, CloseQuestionDecidesWhetherTheGameEnds) {
  Game game;
  game.automation("clock 16\nat 10 close\nat 20 close\nreport " + game.report_path() + "\n");
  // First start: window; first close: no; second close: yes.
  const Result r = game.run({}, "no,no,yes");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(game.report()["task StartFunc"], "19");
  EXPECT_NE(r.err.find(reinterpret_cast<const char*>(u8"本当に終了しますか？")), std::string::npos);
}

TEST_F(Rovel, SecondInstanceOfTheSameGameExitsAtOnce) {
  Game game;
  game.automation("");  // real clock, no end: the test ends it
  const pid_t first = game.start({game.folder()}, "no");
  // config.dat is written only after the first instance holds its lock.
  for (int i = 0; i < 3000 && access(game.save("config.dat").c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(access(game.save("config.dat").c_str(), F_OK), 0);
  const Result second = game.wait(game.start({game.folder()}, "no"));
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.err, "");
  // A termination request ends the first one normally.
  kill(first, SIGTERM);
  const Result r = game.wait(first);
  EXPECT_EQ(r.code, 0) << r.err;
}

// Two copies of one game in two folders whose installer named one save
// folder for both are one game: they would write the same system.dat,
// config.dat and slots, so the second start exits at once.
TEST_F(Rovel, CopiesSharingASaveFolderAreOneGame) {
  Game first_copy, second_copy;
  const std::string shared = first_copy.root() + "/shared";
  const std::string data = first_copy.root() + "/data";
  ASSERT_EQ(std::system(("mkdir -p " + shared + " " + data + "/RovelTest").c_str()), 0);
  std::ofstream(data + "/RovelTest/Rovel.ini") << "[INSTALL]\r\nSaveFold=" << shared << "\r\n";
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", data},
                                               {"XDG_RUNTIME_DIR", first_copy.root() + "/run"}};
  first_copy.automation("");  // real clock, no end: the test ends it
  const pid_t first = first_copy.start({first_copy.folder()}, "no", kBin + "/Rovel", env);
  for (int i = 0; i < 3000 && access((shared + "/config.dat").c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(access((shared + "/config.dat").c_str(), F_OK), 0);
  second_copy.automation("clock 16\nquit 30\n");
  const Result second = second_copy.wait(second_copy.start({second_copy.folder()}, "no", kBin + "/Rovel", env));
  EXPECT_EQ(second.code, 1) << second.err;
  kill(first, SIGTERM);
  EXPECT_EQ(first_copy.wait(first).code, 0);
}

// A termination request (SIGTERM, Ctrl+C's SIGINT, a closed terminal's
// SIGHUP) ends the game cleanly
// at any moment, also while a real message box waits for a person: the
// first-start question, or the quit question during play. It exits within a
// second with 0, and whatever it wrote is whole: no file left half-written
// or beside its name.
TEST_F(Rovel, TerminationEndsTheGameCleanlyWhileABoxWaits) {
  struct Case {
    const char* name;
    int signal;
    std::string automation;
    bool played;  // the game ran before the box: its files are there
  };
  const Case cases[] = {
      {"first-start question, SIGTERM", SIGTERM, "", false},
      {"first-start question, SIGINT", SIGINT, "", false},
      {"quit question, SIGTERM", SIGTERM, "clock 16\nat 30 close\n", true},
      {"quit question, SIGHUP (the terminal closed)", SIGHUP, "clock 16\nat 30 close\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    if (c.played) {  // a first run, so that the next start asks no question
      game.automation("clock 16\nquit 5\n");
      ASSERT_EQ(game.run({}, "no").code, 0);
    }
    game.automation(c.automation);
    const std::string err = game.root() + "/stderr" + std::to_string(c.played ? 1 : 0) + ".txt";
    const pid_t pid = game.start({game.folder()}, "");  // no scripted answers: real boxes
    bool open = false;
    for (int i = 0; i < 1000 && !open; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      open = read_file(err).find("[message box open]") != std::string::npos;
    }
    ASSERT_TRUE(open) << read_file(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the box is on the screen
    const auto asked = std::chrono::steady_clock::now();
    kill(pid, c.signal);
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - asked < std::chrono::seconds(1)) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "still running a second after the request";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << read_file(err);
    // Nothing of the game is left behind: no box that nobody can answer.
    EXPECT_EQ(processes_running(game.folder()), 0);
    // Whatever is in the save folder is whole.
    const std::string config = read_file(game.save("config.dat"));
    if (c.played || !config.empty()) {
      EXPECT_EQ(config.size(), 36u);
    }
    const std::string system = read_file(game.save("system.dat"));
    if (c.played) {
      EXPECT_GT(system.size(), 2u + 816 + 1008 + 4096);
    }
    EXPECT_NE(std::system(("ls " + game.folder() + "/save/*.tmp >/dev/null 2>&1").c_str()), 0)
        << "a file was left beside its name";
  }
}

// The player closes the window while a box of the game's own threads waits
// (the script's message box here) and answers the close question with Yes:
// the box ends, the game ends within a few seconds and the player's data is
// written as at any other end (system memory in system.dat).
TEST_F(Rovel, ClosingTheWindowDuringAGameBoxKeepsThePlayersData) {
  Game game;
  rovel_test::install_program(game, R"(
.entry main
main:   mov S[7], 4321
        messagebox "hello"
        mov S[8], 1
rest:   wait_frame
        jmp rest
)");
  game.automation("");
  rovel_test::OwnScreen screen(1920, 1080, false);
  ASSERT_TRUE(screen.ready());
  // The first-start question is answered (a window), the script's box shows
  // for real and the close question is answered Yes.
  const pid_t pid = game.start({game.folder(), "/DIB"}, "no,open,yes", kBin + "/Rovel",
                               {{"DISPLAY", screen.display()}, {"SDL_AUDIODRIVER", "dummy"}});
  const std::string err = game.root() + "/stderr0.txt";
  bool open = false;
  for (int i = 0; i < 1000 && !open; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open = read_file(err).find("[message box open] messagebox: hello") != std::string::npos;
  }
  ASSERT_TRUE(open) << read_file(err);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the box is on the screen
  // The window manager's close: WM_DELETE_WINDOW to the game's window.
  Display* display = XOpenDisplay(screen.display().c_str());
  ASSERT_NE(display, nullptr);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr, window = 0;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width == 1280 &&
          a.height == 720)
        window = children[i];
    }
    if (children) XFree(children);
  }
  ASSERT_NE(window, 0u) << screen.tree();
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &close);
  XCloseDisplay(display);
  const auto asked = std::chrono::steady_clock::now();
  const Result r = game.wait(pid);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_LT(seconds, 10) << "the game waited for its box";
  EXPECT_NE(r.err.find(reinterpret_cast<const char*>(u8"本当に終了しますか")), std::string::npos) << r.err;
  // The box's copy of the game is gone with it.
  EXPECT_EQ(processes_running(game.folder()), 0);
  const std::vector<int32_t> memory = rovel_test::system_memory(game);
  ASSERT_EQ(memory.size(), 1024u) << "system.dat was not written\n" << r.err;
  EXPECT_EQ(memory[7], 4321);
}

TEST_F(Rovel, MissingLibraryExitsSilentlyWithOne) {
  Game game;
  const std::string lonely = game.root() + "/bin";
  mkdir(lonely.c_str(), 0755);
  ASSERT_EQ(std::system(("cp " + kBin + "/Rovel " + lonely + "/Rovel").c_str()), 0);
  game.automation("clock 16\nquit 5\n");
  const Result r = game.wait(game.start({game.folder()}, "no", lonely + "/Rovel"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
}

TEST_F(Rovel, MissingVersionBlockStopsWithItsMessage) {
  Game game;
  unlink((game.folder() + "/version.ini").c_str());
  game.automation("clock 16\nquit 5\n");
  const Result r = game.run({}, "ok");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(reinterpret_cast<const char*>(u8"ファイル情報が見つかりませんでした。[0x0001]")),
            std::string::npos)
      << r.err;
}

// A scenario built after the saved data: "no" touches nothing, "yes" deletes
// the saved data and plays on.
TEST_F(Rovel, ChangedScenarioAsksBeforeDeletingSavedData) {
  for (const std::string answer : {"no", "yes"}) {
    SCOPED_TRACE(answer);
    Game game;
    mkdir((game.folder() + "/save").c_str(), 0755);
    const std::string system("\0\0OLD!rest", 10);
    std::ofstream(game.save("system.dat"), std::ios::binary) << system;
    std::ofstream(game.save("save001.dat"), std::ios::binary) << "slot";
    std::ofstream(game.save("keep.txt"), std::ios::binary) << "mine";
    game.write("Script.src", rovel_test::script_bytes(0x2157454E));  // "NEW!"
    game.automation("clock 16\nquit 5\nreport " + game.report_path() + "\n");
    const Result r = game.run({}, answer);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(reinterpret_cast<const char*>(u8"スクリプトファイルが更新されています。")),
              std::string::npos);
    EXPECT_EQ(read_file(game.save("keep.txt")), "mine");
    if (answer == "no") {
      EXPECT_EQ(read_file(game.save("system.dat")), system);
      EXPECT_EQ(read_file(game.save("save001.dat")), "slot");
      EXPECT_EQ(access(game.report_path().c_str(), F_OK), -1) << "the game did not run";
    } else {
      // The old data is gone; the game made fresh system data for the new script.
      EXPECT_EQ(access(game.save("save001.dat").c_str(), F_OK), -1);
      const std::string fresh = read_file(game.save("system.dat"));
      ASSERT_GE(fresh.size(), 6u);
      EXPECT_EQ(fresh.substr(2, 4), "NEW!");
      EXPECT_EQ(game.report()["task StartFunc"], "5");
    }
  }
}

}  // namespace

namespace {

using rovel_test::OwnScreen;

// Under a window manager the answer to the first-start question decides the
// real window: full screen covers the screen, and a later start (no question
// then) comes back full screen; a window keeps the game's size.
TEST(RovelManaged, FullScreenChosenAtTheFirstStartIsTheRealWindowOnLaterStarts) {
  OwnScreen screen(1920, 1080);
  ASSERT_TRUE(screen.ready()) << "needs Xvfb, openbox and xprop (scripts/deps.sh installs them)";
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // one start each
    std::string size;
  };
  const Case cases[] = {
      {"full screen", {"yes", ""}, "1920x1080"},
      {"window", {"no", ""}, "1280x720"},
  };
  for (const Case& c : cases) {
    Game game("Managed");
    game.automation("");  // the real clock; the test ends each run
    for (size_t run = 0; run < c.answers.size(); ++run) {
      SCOPED_TRACE(std::string(c.name) + ", start " + std::to_string(run + 1));
      const pid_t pid =
          game.start({game.folder()}, c.answers[run], kBin + "/Rovel", {{"DISPLAY", screen.display()}});
      // The manager may take a moment to lay the window out.
      std::string size;
      for (int i = 0; i < 1000 && size != c.size; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        size = screen.window_size("Managed");
      }
      EXPECT_EQ(size, c.size) << screen.tree();
      // Held a little longer: the size must not change back.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(screen.window_size("Managed"), c.size) << screen.tree();
      kill(pid, SIGTERM);
      EXPECT_EQ(game.wait(pid).code, 0);
    }
  }
}

}  // namespace
