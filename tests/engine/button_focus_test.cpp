// The keyboard and pad focus's rule for the next button, over layouts a
// menu screen uses: every button can be reached with the four arrows from
// the first one, and a straight neighbour still beats a far diagonal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "buttons/internal.h"

namespace {

using rovel::buttons::focus_next;
using rovel::buttons::FocusPoint;

// Arrow steps as (dx, dy) for Right, Left, Down and Up; y grows downwards, so Down from the centre
// (300, 300) of the corners layout lands on (100, 500).
constexpr int kDirections[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Spaces n buttons evenly on a circle about (640, 360), the centre button first so it gets index
// 0; casting truncates toward zero, so ring(8, 200, true) puts index 4 at (640 - 141, 360 + 141) =
// (499, 501).
std::vector<FocusPoint> ring(int n, int radius, bool with_centre) {
  static constexpr double kPi = 3.14159265358979323846;
  std::vector<FocusPoint> out;
  if (with_centre) out.push_back({640, 360});
  for (int i = 0; i < n; ++i)
    out.push_back({640 + static_cast<int64_t>(radius * std::cos(2 * kPi * i / n)),
                   360 + static_cast<int64_t>(radius * std::sin(2 * kPi * i / n))});
  return out;
}

// Breadth-first search over the focus graph: each reached button is tried with all four arrows,
// and any layout with a button left unseen fails.
TEST(ButtonFocus, EveryButtonOfALayoutCanBeReached) {
  struct Layout {
    const char* name;
    std::vector<FocusPoint> centres;
  };
  // The grid and the save screen start empty and are filled below, because their centres are
  // computed.
  std::vector<Layout> layouts = {
      {"four corners and a centre", {{100, 100}, {500, 100}, {100, 500}, {500, 500}, {300, 300}}},
      {"a 3 x 3 grid", {}},
      {"a row", {{100, 600}, {300, 600}, {500, 600}, {700, 600}}},
      {"a column", {{640, 100}, {640, 200}, {640, 300}}},
      {"a plus", {{300, 300}, {300, 100}, {500, 300}, {300, 500}, {100, 300}}},
      {"two staggered rows", {{0, 0}, {300, 0}, {600, 0}, {150, 200}, {450, 200}}},
      {"a ring of eight with a centre", ring(8, 200, true)},
      {"a ring of six", ring(6, 150, false)},
      {"one button", {{10, 10}}},
      {"a save screen", {}},
  };
  // Four 240 x 60 mode buttons over six 560 x 130 slots in two columns.
  std::vector<FocusPoint>& save_screen = layouts.back().centres;
  // The first value is the left edge plus half the width, so each entry holds a centre; x = 60
  // gives 180. The reference above stays valid because layouts is not resized after it is taken.
  for (int x : {60, 320, 580, 980}) save_screen.push_back({x + 120, 70, 240, 60});
  // Slot n sits in column n % 2 and row n / 2; n = 3 gives (60 + 600 + 280, 150 + 160 + 65) =
  // (940, 375).
  for (int n = 0; n < 6; ++n)
    save_screen.push_back({60 + 600 * (n % 2) + 280, 150 + 160 * (n / 2) + 65, 560, 130});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) layouts[1].centres.push_back({100 + 100 * x, 100 + 100 * y});
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const int n = static_cast<int>(l.centres.size());
    // From -1, meaning no current button, focus_next must yield a starting index for every
    // non-empty layout.
    const int first = focus_next(l.centres.data(), n, -1, 1, 0);
    ASSERT_GE(first, 0);
    std::vector<bool> seen(n, false);
    std::vector<int> queue{first};
    seen[first] = true;
    // Indexing rather than iterators, because push_back grows the queue during the loop; seen
    // admits each button once, so the loop ends after at most n entries.
    for (size_t q = 0; q < queue.size(); ++q)
      for (const auto& d : kDirections) {
        const int next = focus_next(l.centres.data(), n, queue[q], d[0], d[1]);
        // -1 means nothing lies that way; an index of n or more would point past the layout.
        ASSERT_LT(next, n);
        if (next >= 0 && !seen[next]) {
          seen[next] = true;
          queue.push_back(next);
        }
      }
    for (int i = 0; i < n; ++i) EXPECT_TRUE(seen[i]) << "button " << i << " is never reached";
  }
}

// Where the arrows go: a table of (layout, from, direction, expected).
TEST(ButtonFocus, ArrowsGoWhereAPlayerLooks) {
  // Indices: 0 upper left, 1 upper right, 2 lower left, 3 lower right, 4 centre.
  const std::vector<FocusPoint> corners = {{100, 100}, {500, 100}, {100, 500}, {500, 500}, {300, 300}};
  std::vector<FocusPoint> grid;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) grid.push_back({100 + 100 * x, 100 + 100 * y});
  // Button 3 lies near button 0 but well below the row, so Right from 0 must still reach 1.
  const std::vector<FocusPoint> staggered = {{0, 0}, {300, 0}, {600, 0}, {100, 200}};
  // A wide slot under a small button, its centre well aside: level with it.
  const std::vector<FocusPoint> wide = {{180, 70, 240, 60}, {340, 215, 560, 130}, {340, 375, 560, 130}};
  // Two mode buttons side by side over one wide slot, whose area spans beneath both of them.
  const std::vector<FocusPoint> modes = {{180, 70, 240, 60}, {440, 70, 240, 60}, {340, 215, 560, 130}};
  struct Case {
    const char* what;
    const std::vector<FocusPoint>* layout;
    int from, dx, dy, expected;
  };
  // An expected value of -1 means the focus does not move.
  const Case cases[] = {
      {"first in reading order", &corners, -1, 0, 1, 0},
      {"a corner's neighbour on the diagonal is the centre", &corners, 0, 1, 0, 4},
      {"centre, Right: the lower right corner", &corners, 4, 1, 0, 3},
      {"centre, Down: the lower left corner", &corners, 4, 0, 1, 2},
      {"centre, Left: the upper left corner", &corners, 4, -1, 0, 0},
      {"centre, Up: the upper right corner", &corners, 4, 0, -1, 1},
      {"grid: straight on rather than the diagonal", &grid, 0, 1, 0, 1},
      {"grid: straight down", &grid, 4, 0, 1, 7},
      {"grid: nothing further left", &grid, 3, -1, 0, -1},
      {"a far straight neighbour beats a near one well aside", &staggered, 0, 1, 0, 1},
      {"aside only when nothing lies ahead", &staggered, 1, 0, 1, 3},
      {"the wide slot under the button, not the one below it", &wide, 0, 0, 1, 1},
      {"and back up", &wide, 1, 0, -1, 0},
      {"beside, not the wide slot under it", &modes, 0, 1, 0, 1},
      {"beside nothing: the slot whose centre lies that way", &wide, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(focus_next(c.layout->data(), static_cast<int>(c.layout->size()), c.from, c.dx, c.dy),
              c.expected);
  }
}

}  // namespace
