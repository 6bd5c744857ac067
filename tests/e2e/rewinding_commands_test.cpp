// Every command that waits by running its call again, frame after frame,
// must leave the script as one plain run would. Which commands can do that
// is read from the engine's own sources (the handlers from which a rewind
// of the call is reachable), so a waiting command added later is in the
// list whether or not anyone remembers it; each needs a case below that
// makes it wait. One scenario runs every case in the real game, each inside
// a procedure with a value of the caller's right below the command's
// arguments, and system memory tells what each left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "format/command_list.h"
#include "format/image.h"
#include "support/colour_clips.h"
#include "support/scenario_game.h"
#include "support/whole_game.h"

namespace {

namespace fs = std::filesystem;

// ---- which handlers can rewind, from the sources ----

// The functions defined in one source file and the names each one calls.
// Definitions start at the left margin and their body ends at a "}" there,
// or they are written on one line.
void read_definitions(const fs::path& file, std::map<std::string, std::set<std::string>>* calls) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  static const std::regex head(R"(^[A-Za-z][\w:<>,*& ]*?[\s*&]([A-Za-z_]\w*)\()");
  static const std::regex called(R"(([A-Za-z_]\w*)\s*\()");
  static const char* const kNotFunctions[] = {"namespace", "using", "struct", "class", "enum", "return", "static_assert",
                                              "template", "typedef", "#"};
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::smatch m;
    if (!std::regex_search(line, m, head)) continue;
    if (std::any_of(std::begin(kNotFunctions), std::end(kNotFunctions),
                    [&](const char* k) { return line.rfind(k, 0) == 0; }))
      continue;
    const std::string name = m[1];
    std::string body;
    size_t j = i;
    // The signature may run over a few lines.
    while (j < lines.size() && j < i + 6 && lines[j].find('{') == std::string::npos &&
           lines[j].find(';') == std::string::npos)
      ++j;
    if (j >= lines.size() || lines[j].find('{') == std::string::npos) continue;
    const std::string& opening = lines[j];
    if (!opening.empty() && opening.back() == '}') {
      body = opening.substr(opening.find('{'));
    } else {
      size_t k = j + 1;
      while (k < lines.size() && lines[k] != "}") body += lines[k++] + "\n";
      i = k;
    }
    auto& out = (*calls)[name];
    for (std::sregex_iterator c(body.begin(), body.end(), called), end; c != end; ++c) out.insert((*c)[1]);
  }
}

// The commands (names without the handler's "cmd_") from whose handler a
// call of vm_rewind_call can be reached.
std::set<std::string> rewinding_commands() {
  std::map<std::string, std::set<std::string>> calls;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(ROVEL_SOURCE_DIR) / "engine"))
    if (entry.is_regular_file() && entry.path().extension() == ".cpp") read_definitions(entry.path(), &calls);
  std::set<std::string> rewinding = {"vm_rewind_call"};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [name, callees] : calls) {
      if (rewinding.count(name)) continue;
      if (std::any_of(callees.begin(), callees.end(), [&](const std::string& c) { return rewinding.count(c) > 0; })) {
        rewinding.insert(name);
        grew = true;
      }
    }
  }
  std::set<std::string> commands;
  for (const std::string& name : rewinding)
    if (name.rfind("cmd_", 0) == 0) commands.insert(name.substr(4));
  return commands;
}

std::set<std::string> catalogue_names() {
  std::set<std::string> names;
#define ROVEL_NAME(group, index, name, roles, state) names.insert(#name);
  ROVEL_COMMANDS(ROVEL_NAME)
#undef ROVEL_NAME
  return names;
}

// ---- the cases ----

constexpr int kKept = 55;        // the result register before the command
constexpr int kAnyResult = -99;  // the case's own path decides (a load clears registers)

struct Case {
  const char* command;
  const char* setup;     // before the procedure, in the caller
  const char* call;      // inside the procedure; the command's value goes to R7
  const char* teardown;  // after it
  int result;            // what R7 holds afterwards
  bool thread = false;   // the procedure runs in the script thread while the caller waits
  bool waits = true;     // it holds the script two frames at least
};

// Scenario sources are UTF-8 (narrow literals here are Shift-JIS).
#define J(text) reinterpret_cast<const char*>(text)

// The frames at which the harness answers the dialog and the choice, which
// come first in the scenario, and from which it clicks the messages on,
// which come last: the cases between take under 6 s, fewer frames than
// the messages' first click leaves them.
constexpr int kEnterFrame = 20;
constexpr int kClickFrame = 45;
constexpr int kMessageClicks = 600, kLastFrame = 1000;

const Case kCases[] = {
    {"edit", "", J(u8"edit $1, \"なまえ\", \"あ\", 4 -> R7"), "", 1},
    {"select", "select_init @BASE, 0xFFFFFF, 0xFFFF00, 0",
     J(u8"select 0\n"
       u8"        select_item \"いち\", &picked, 520, 200, 3, 0\n"
       u8"        end_select\n"
       u8"picked: nop"),
     "", kKept},
    {"end_select", "", "", "", kKept},  // runs with select, in the case above
    {"wait", "", "wait 100, 0", "", kKept},
    {"wait_click", "", "wait_click 100", "", kKept},
    {"wait_click_no_anim", "", "wait_click_no_anim 100", "", kKept},
    {"wait_sync_release", "wait_sync_begin", "wait_sync_release 100", "wait_sync_end", kKept},
    {"se_play", "se_load @S, 3, 0", "se_play 3, 2, 0", "se_unload -1", kKept},
    {"se_play_ex", "", "se_play_ex 3, @S, 2, 0, 0 -> R7", "se_unload -1", 3},
    {"se_wait", "se_play_ex 3, @S, 0, 0, 0", "se_wait 3", "se_unload -1", kKept},
    {"voice_play", "", "voice_play 3, @V, 2, 0 -> R7", "voice_stop -1, 0", 3},
    {"voice_wait", "voice_play 3, @V, 0, 0", "voice_wait 3", "voice_stop -1, 0", kKept},
    // These wait while a sound wait of the caller's runs: the script thread
    // calls them during the caller's se_wait.
    {"se_load", "", "se_load @S, 5, 0", "se_unload -1", kKept, true},
    {"se_stop", "", "se_stop 5, 0", "se_unload -1", kKept, true},
    {"se_unload", "", "se_unload 5", "se_unload -1", kKept, true},
    {"msp_wait", "msp_set @CLIP, 3, 0, 0, 0, 0, 0, 0\n        run 0, 0, 0", "msp_wait 3", "msp_cls 3", kKept},
    {"fx_effect_wait",
     "sp_set_ex @GREY, 2, 0, 0, 0\n        run 0, 0, 0\n        fx_raster_start 2, 10, 0, 300\n"
     "        fx_raster_stop 2, 200",
     "fx_effect_wait 2", "sp_cls 2", kKept},
    {"action_sync_wait",
     "sp_set_ex @GREY, 4, 0, 0, 0\n        run 0, 0, 0\n        action_straight 0, 4, 100, 0, 0, 300\n"
     "        action_run 0, 300",
     "action_sync_wait 0", "action_clear 0\n        sp_cls 4", kKept},
    // A message stops a scene skip: the skip's end rebuilds the game from
    // the message's own call (running it again), and clicks move it on.
    // How long a message then stays is the player's business (and the
    // message window's), so these cases ask for no wait of their own.
    {"text", "", J(u8"scene_skip 0\n        text none, none, \"ひとつめ\", 0"), "", kAnyResult, false, false},
    {"text_w", "", J(u8"scene_skip 0\n        text_w none, none, \"ふたつめ\", 0"), "", kAnyResult, false, false},
    {"text_a", "", J(u8"scene_skip 0\n        text_a none, none, \"みっつめ\""), "", kAnyResult, false, false},
    {"text_wa", "", J(u8"scene_skip 0\n        text_wa none, none, \"よっつめ\""), "", kAnyResult, false, false},
    {"_text_n", "", J(u8"scene_skip 0\n        _text_n none, none, \"いつつめ\", 0"), "", kAnyResult, false,
     false},
};

// Words of system memory per case, from S[10] on.
constexpr int kBase = 10, kStride = 8;
enum Word { kWaited, kBelow, kFirst, kSecond, kResult, kReturned };

// The probe around the command: a value of the caller's right below the
// command's arguments, then what the command left, into system memory.
std::string probe(const Case& c, int b, const std::string& first, const std::string& second) {
  auto word = [&](Word w) { return "S[" + std::to_string(b + w) + "]"; };
  std::ostringstream out;
  out << "        push 777                ; the caller's, right below the arguments\n"
      << "        get_time -> R1\n"
      << "        mov U[900], R1          ; user memory outlives a load\n"
      << "        mov R7, " << kKept << "\n"
      << "        " << c.call << "\n"
      << "        mov " << word(kResult) << ", R7\n"
      << "        get_time -> R1\n"
      << "        sub R1, U[900]\n"
      << "        mov " << word(kWaited) << ", R1\n"
      << "        pop R2\n"
      << "        mov " << word(kBelow) << ", R2\n"
      << "        mov " << word(kFirst) << ", " << first << "\n"
      << "        mov " << word(kSecond) << ", " << second << "\n";
  return out.str();
}

std::string scenario() {
  std::ostringstream main, procedures;
  main << ".entry main\nmain:   text_init 24, 100, 500, 400, 150, 100, 460, 0\n";
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    if (!*c.call) continue;
    const int b = kBase + static_cast<int>(k) * kStride;
    const std::string returned = "S[" + std::to_string(b + kReturned) + "]";
    const std::string name = "probe" + std::to_string(k);
    if (*c.setup) main << "        " << c.setup << "\n";
    if (c.thread) {
      // A thread's ret leaves the thread, so its frame is made by hand: the
      // two locals as a procedure's, taken by enter.
      main << "        se_play_ex 3, @S, 0, 0, 0\n"
           << "        create_thread &" << name << "\n"
           << "        se_wait 3\n"
           << "        exit_thread\n";
      procedures << name << ": thread_enable 0\n"
                 << "        push 22\n        push 11\n        enter 2\n"
                 << probe(c, b, "L[2]", "L[1]") << "        leave 2\n"
                 << "        mov " << returned << ", 1\n"
                 << "        ret\n";
    } else {
      main << "        gosub " << name << ", 11, 22\n"
           << "        mov " << returned << ", 1\n";
      procedures << "proc " << name << ", first, second\n" << probe(c, b, "first", "second") << "endp\n";
    }
    if (*c.teardown) main << "        " << c.teardown << "\n";
  }
  main << "        mov S[0], 1\n        game_end\nstop:   wait -1, 0\n        jmp stop\n";
  return main.str() + procedures.str();
}

class RewindingCommands : public rovel_test::WholeGame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    ASSERT_TRUE(rovel_test::have_ffmpeg());
    ASSERT_TRUE(rovel_test::colour_clip(game().folder() + "/data/CLIP.mpg", {"red", "blue"}, false));
    game().write("data/S.wav", rovel::audio::wav_bytes(rovel::audio::tone(440, 0.3, 0.2)));
    game().write("data/V.wav", rovel::audio::wav_bytes(rovel::audio::tone(660, 0.3, 0.2)));
    image("GREY", 64, 64, 0xFF808080u);
    rovel::format::Picture sheet(240, 40 * 6, 0xFF808080u);
    rovel::format::GeOptions options;
    options.cell_width = 240;
    options.cell_height = 40;
    std::string bytes, error;
    ASSERT_TRUE(rovel::format::ge_encode(sheet, options, &bytes, &error)) << error;
    game().write("data/BASE.pgd", bytes);
  }
};

TEST(RewindingCommandList, TheListFromTheSourcesIsTheCatalogues) {
  const std::set<std::string> found = rewinding_commands();
  const std::set<std::string> catalogue = catalogue_names();
  // The reading must see the waits everybody knows of, or it reads nothing.
  for (const char* known : {"wait", "msp_wait", "se_wait", "end_select"}) EXPECT_TRUE(found.count(known)) << known;
  for (const std::string& name : found) EXPECT_TRUE(catalogue.count(name)) << name << " is no command";
  std::set<std::string> cased;
  for (const Case& c : kCases) cased.insert(c.command);
  for (const std::string& name : found)
    EXPECT_TRUE(cased.count(name)) << name << " can wait by rewinding its call: give it a case in this file";
}

TEST_F(RewindingCommands, EachLeavesTheStackTheFrameTheLocalsAndItsResultAsOnePlainRun) {
  switches_ = {"/DIB", "/DEBUG"};  // the system log tells the level-0 lines
  const std::string input = "at " + std::to_string(kEnterFrame) + " key down Enter\nat " +
                            std::to_string(kEnterFrame + 1) + " key up Enter\nat " + std::to_string(kClickFrame) +
                            " mouse move 640 220\nat " + std::to_string(kClickFrame + 1) +
                            " mouse down left\nat " + std::to_string(kClickFrame + 2) + " mouse up left\n";
  std::string clicks = input;
  for (int f = kMessageClicks; f < kLastFrame - 20; f += 20)
    clicks += "at " + std::to_string(f) + " mouse down left\nat " + std::to_string(f + 1) + " mouse up left\n";
  // The real clock: sounds end on the wall clock, which the fixed clock's
  // racing frames would outrun.
  run(scenario(), {}, kLastFrame, clicks, {.clock = ""});
  EXPECT_EQ(s(0), 1) << "the scenario did not come to its end\n" << err_;
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    if (!*c.call) continue;
    const int b = kBase + static_cast<int>(k) * kStride;
    auto left = [&](int below, int first, int second, int result, int returned) {
      return "below " + std::to_string(below) + ", locals " + std::to_string(first) + " " + std::to_string(second) +
             ", result " + (c.result == kAnyResult ? "-" : std::to_string(result)) + ", returned " +
             std::to_string(returned);
    };
    EXPECT_EQ(left(777, 11, 22, c.result, 1),
              left(s(b + kBelow), s(b + kFirst), s(b + kSecond), s(b + kResult), s(b + kReturned)))
        << c.command;
    if (c.waits) {
      EXPECT_GE(s(b + kWaited), 3) << c.command << " waited less than two frames: its case does not make it wait";
    }
  }
  for (const std::string& line : rovel_test::system_log(game())) ADD_FAILURE() << "level-0 line: " << line;
}

}  // namespace
