// A whole-game test: a scenario program run by the real Rovel binary in a
// game folder of its own, on the harness's fixed clock, with scripted input
// and captured frames; what the run left behind (captures, system memory,
// standard error, the harness's report) is kept for the test to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "format/image.h"
#include "support/display.h"
#include "support/game_run.h"
#include "support/scenario_game.h"

namespace rovel_test {

// A box of screen pixels, end exclusive.
struct Box {
  int x0, y0, x1, y1;
};

// What a run takes besides its program, captures, quit frame and input.
struct RunOptions {
  // The automation's clock lines; empty for the real clock.
  std::string clock = "clock 16\n";
  // Environment for the game, on top of the harness's own.
  std::map<std::string, std::string> env = {};
  // The harness writes its report, which report() reads.
  bool report = false;
  // Captures are kept under their place in the list (0, 1, ...) rather than
  // under their frame, for tests that number what they capture.
  bool numbered = false;
  // A run that leaves no system.dat fails.
  bool memory = true;
};

// A picture written as a plain TGA file into the game's data folder.
inline void write_image(const Game& game, const std::string& name, const rovel::format::Picture& picture) {
  std::string bytes, error;
  rovel::format::TgaOptions options;
  ASSERT_TRUE(rovel::format::tga_encode(picture, options, &bytes, &error)) << error;
  game.write("data/" + name + ".tga", bytes);
}

// The switches that choose a device: none for "" (the default device).
inline std::vector<std::string> device_switches(const std::string& device) {
  return device.empty() ? std::vector<std::string>{} : std::vector<std::string>{device};
}

// The fixture: its own game folder, made before the test and removed after
// it, and an X display, which a test without one fails for.
class WholeGame : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(have_x_display()); }

  Game& game() const { return *game_; }
  // A new, empty game folder in place of the old one; its captures go too.
  void fresh_game() {
    game_ = std::make_unique<Game>();
    shots_.clear();
  }

  // Installs `program` and runs it until frame `quit` with the `input`
  // directives, capturing the frames named; then reads the captures and the
  // system memory back. Several runs on the same game add their captures.
  void run(const std::string& program, const std::vector<int>& captures, int quit,
           const std::string& input = "", const RunOptions& options = {}) {
    ASSERT_NO_FATAL_FAILURE(install_program(*game_, program));
    const auto key = [&](size_t i) { return options.numbered ? static_cast<int>(i) : captures[i]; };
    std::string automation = options.clock + input;
    for (size_t i = 0; i < captures.size(); ++i)
      automation += "at " + std::to_string(captures[i]) + " capture " + shot_path(key(i)) + "\n";
    automation += "quit " + std::to_string(quit) + "\n";
    if (options.report) automation += "report " + game_->report_path() + "\n";
    game_->automation(automation);
    const Result r = game_->run(switches_, "no", options.env);
    err_ = r.err;
    ASSERT_EQ(r.code, 0) << r.err;
    // The game's standard error (and report), when a scenario needs looking into.
    if (std::getenv("ROVEL_TEST_STDERR")) {
      std::fprintf(stderr, "%s\n", r.err.c_str());
      if (options.report) std::fprintf(stderr, "%s\n", read_file(game_->report_path()).c_str());
    }
    for (size_t i = 0; i < captures.size(); ++i)
      ASSERT_TRUE(read_png(shot_path(key(i)), &shots_[key(i)])) << "frame " << captures[i];
    memory_ = system_memory(*game_);
    if (options.memory) {
      ASSERT_EQ(memory_.size(), 1024u) << "no system.dat";
    }
  }

  std::string shot_path(int key) const { return game_->root() + "/frame" + std::to_string(key) + ".png"; }
  // A capture; an empty picture when there is none.
  const rovel::format::Picture& shot(int key) const {
    static const rovel::format::Picture kNone;
    const auto found = shots_.find(key);
    return found == shots_.end() ? kNone : found->second;
  }
  // A captured pixel made opaque; 0 outside the capture or without one.
  uint32_t at(int key, int x, int y) const {
    const rovel::format::Picture& p = shot(key);
    return x >= 0 && y >= 0 && x < p.width && y < p.height ? p.at(x, y) | 0xFF000000u : 0;
  }
  // Pixels in which two captures differ; -1 when their sizes do.
  int differing(int a, int b) const {
    const rovel::format::Picture& x = shot(a);
    const rovel::format::Picture& y = shot(b);
    if (x.width != y.width || x.height != y.height) return -1;
    int n = 0;
    for (size_t i = 0; i < x.pixels.size(); ++i)
      n += (x.pixels[i] | 0xFF000000u) != (y.pixels[i] | 0xFF000000u);
    return n;
  }
  // Pixels of a box in which two captures differ.
  int differing(int a, int b, Box box) const {
    int n = 0;
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x) n += at(a, x, y) != at(b, x, y);
    return n;
  }
  // Pixels of a box that are not the black of the empty screen; -1 without
  // the capture.
  int lit(int key, Box box) const {
    if (!shots_.count(key)) return -1;
    int n = 0;
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x) n += (at(key, x, y) & 0xFFFFFFu) != 0;
    return n;
  }
  // A word of system memory; 0 past what the run left.
  int32_t s(int k) const { return k >= 0 && k < static_cast<int>(memory_.size()) ? memory_[k] : 0; }
  std::map<std::string, std::string> report() const { return game_->report(); }

  // A solid picture as a loose TGA file of the data folder.
  void image(const std::string& name, int w, int h, uint32_t colour) const {
    write_image(*game_, name, rovel::format::Picture(w, h, colour));
  }
  void image(const std::string& name, const rovel::format::Picture& picture) const {
    write_image(*game_, name, picture);
  }

  // The switches of every run: the software device unless a test chooses.
  std::vector<std::string> switches_{"/DIB"};
  std::map<int, rovel::format::Picture> shots_;
  std::vector<int32_t> memory_;
  std::string err_;  // the last run's standard error

 private:
  std::unique_ptr<Game> game_ = std::make_unique<Game>();
};

}  // namespace rovel_test
