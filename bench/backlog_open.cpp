// The backlog screen with every one of its 128 entries filled (Google
// Benchmark): the time to lay out one screen (history_begin, which measures
// every entry and draws the rows that fit) and to scroll it by one entry
// (history_set_pos), with the system face on the software device. The engine
// is bound to the library objects linked into this program.
//
//   build/bench/backlog_open
#include <benchmark/benchmark.h>

#include <string>

#include "font/font.h"
#include "soft_engine.h"
#include "text/backlog.h"
#include "text/text.h"

namespace rovel {
int cmd_text_init(EngineContext& ctx);
int cmd_history_init(EngineContext& ctx);
int cmd_history_set_rect(EngineContext& ctx);
int cmd_history_begin(EngineContext& ctx);
int cmd_history_set_pos(EngineContext& ctx);
int cmd_history_end(EngineContext& ctx);
}  // namespace rovel

namespace {

void call(rovel::EngineContext& ctx, int (*command)(rovel::EngineContext&), std::initializer_list<int32_t> args) {
  // The caller pushes its last argument first.
  for (auto it = std::rbegin(args); it != std::rend(args); ++it) rovel::vm_push(ctx, *it);
  command(ctx);
}

struct World : bench::SoftEngine {
  World() : SoftEngine(4096) {
    if (!ctx) return;
    kiv::font_create();
    KivFontSetType(0);
    rovel::EngineContext& c = *ctx;
    call(c, rovel::cmd_text_init, {24, 100, 500, 1000, 150, 100, 460, 0});
    call(c, rovel::cmd_history_init, {0, 0, 0, 30, 0, 0, 10, 0xFFFFFF, 0xFFFF00});
    call(c, rovel::cmd_history_set_rect, {100, 60, 1080, 600});
    // Two-line messages of a speaker each: names and texts in Japanese.
    const std::string name = "\x8D\xB2\x8A\xF3";  // two kanji
    std::string text;
    for (int i = 0; i < 30; ++i) text += "\x82\xA0\x82\xA2\x82\xA4";  // three kana
    for (int i = 0; i < rovel::kBacklogEntryCount; ++i) {
      rovel::backlog_open(c);
      rovel::backlog_name(c, name.c_str());
      rovel::backlog_message(c, (std::to_string(i) + text).c_str());
      rovel::backlog_close(c);
    }
  }
  ~World() {
    if (ctx) {
      rovel::cmd_history_end(*ctx);
      rovel::text_reset(*ctx);
    }
  }
};

// history_begin on a full backlog: measure 128 entries, lay out a screen.
void BacklogOpen128(benchmark::State& state) {
  World world;
  if (!world.ctx) {
    state.SkipWithError("no world");
    return;
  }
  for (auto _ : state) rovel::cmd_history_begin(*world.ctx);
  state.counters["entries"] = world.ctx->backlog.count;
  state.counters["rows_shown"] = world.ctx->backlog.rows_shown;
  state.SetLabel("us per history_begin, software device");
}
BENCHMARK(BacklogOpen128)->Unit(benchmark::kMicrosecond);

// One entry up or down on the open backlog: the rows laid out again from
// the new position.
void BacklogScrollOneLine(benchmark::State& state) {
  World world;
  if (!world.ctx) {
    state.SkipWithError("no world");
    return;
  }
  rovel::cmd_history_begin(*world.ctx);
  int position = 10;
  int step = 1;
  for (auto _ : state) {
    call(*world.ctx, rovel::cmd_history_set_pos, {position});
    position += step;
    if (position == 60 || position == 10) step = -step;
  }
  state.counters["rows_shown"] = world.ctx->backlog.rows_shown;
  state.SetLabel("us per history_set_pos by one entry, software device");
}
BENCHMARK(BacklogScrollOneLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
