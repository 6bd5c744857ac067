// libFuzzer target: the movie reader behind full-screen movies and movie
// sprites. The first byte chooses the container (even: MPEG system stream,
// read by our own reader and cut by libavcodec's parsers; odd: ASF, read by
// libavformat through our AVIOContext); the rest is the file, read over a
// byte range, demuxed and decoded to its end.
#include <cstdint>
#include <string>

#include "kiv.h"
#include "sound/feed.h"
#include "video/player.h"

// What the reader asks of the rest of the library: memory ranges need no
// files, and a decode without a clock plays no sound.
extern "C" int KivFileCreate(const char*, KivFileRange*) { return kKivInvalidFile; }
extern "C" int KivFileClose(int) { return 1; }
extern "C" int64_t KivFileSize(int) { return -1; }
namespace kiv {
bool extension_is(const char*, const char*) { return false; }
SoundFeed* sound_feed_open(int, int) { return nullptr; }
void sound_feed_close(SoundFeed*) {}
uint64_t sound_feed_room(SoundFeed*) { return 0; }
uint64_t sound_feed_write(SoundFeed*, const int16_t*, uint64_t) { return 0; }
void sound_feed_end(SoundFeed*) {}
void sound_feed_clear(SoundFeed*) {}
void sound_feed_play(SoundFeed*, bool) {}
uint64_t sound_feed_played(SoundFeed*) { return 0; }
bool sound_feed_drained(SoundFeed*) { return true; }
bool sound_feed_dry(SoundFeed*) { return true; }
void sound_feed_set_factor(SoundFeed*, float) {}
bool sound_feed_clocked() { return false; }
}  // namespace kiv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  kiv::video::ByteRange range;
  range.memory = data + 1;
  range.size = size - 1;
  const auto container = (data[0] & 1) ? kiv::video::Container::kAsf : kiv::video::Container::kMpeg;
  std::string why;
  auto player = kiv::video::Player::open_range(range, container, &why);
  if (!player) {
    if (why.empty()) __builtin_trap();  // a refusal always names its line
    return 0;
  }
  if (player->width() < 1 || player->height() < 1 || player->width() > 4096 || player->height() > 4096)
    __builtin_trap();
  player->decode_all(nullptr);
  return 0;
}
