// A movie player over FFmpeg: a movie file read through the file lookup (a
// loose file or an archive member), demuxed (system streams by our own
// reader, Windows Media by libavformat) and decoded on a thread of its
// own, a few frames ahead. Pictures come out as BGRA words of the movie's
// size for the frame thread to upload; the sound goes to a sound feed of the
// stream category. The clock is the frame clock, steered a little toward
// the sound's position while the sound plays (see Player::update).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv {

struct SoundFeed;

namespace video {

// kMpegThroughLibavformat: a system stream read by libavformat instead of
// our own reader, for tests that compare the two.
enum class Container { kMpeg, kAsf, kMpegThroughLibavformat };

// The open failure of a file the lookup does not find.
constexpr const char* kMissingFile = "Video Mpeg : CreateFile \n";

// Where a movie's bytes come from: [start, start + size) of a descriptor,
// or memory (the fuzz target).
struct ByteRange {
  int fd = -1;
  uint64_t start = 0;
  uint64_t size = 0;
  const uint8_t* memory = nullptr;
};

// The container a name asks for, by its extension (any letter case); false
// for anything but ".mpg" and ".wmv".
bool container_of(const char* name, Container* out);

class Demuxer;

struct Picture {
  std::vector<uint32_t> pixels;  // width x height, top-down
  int64_t time_ms = 0;
};

class Player {
 public:
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Opens a game file (KivFileCreate's lookup). Null when it is missing,
  // damaged or of a kind we do not play; `why` gets the log line.
  static std::unique_ptr<Player> open_file(const char* name, std::string* why);
  // Opens bytes of a range; the range's descriptor becomes the player's.
  static std::unique_ptr<Player> open_range(const ByteRange& range, Container container, std::string* why);

  // The pictures' size: the movie's own unless set (while stopped).
  void set_output_size(int width, int height) {
    width_ = width;
    height_ = height;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  int64_t duration_ms() const { return duration_ms_; }
  bool has_sound() const { return has_sound_; }

  // Starts decoding at `from_ms` (the clock starts there at `now`). Sound
  // plays when `with_sound` and the movie has any. False when the seek
  // fails.
  bool start(int64_t from_ms, uint32_t now, bool with_sound);
  // Stops the thread and the sound and frees every queued picture.
  void stop();
  bool running() const { return thread_.joinable(); }
  // Frame thread: advances the clock to `now` and copies the newest picture
  // that is due into `out` (rows of `pitch` words). True when it did.
  bool update(uint32_t now, uint32_t* out, int pitch);
  // Frame thread: pictures from `ms` on are not shown (0: no limit), so a
  // movie that stops or loops there never shows the part after it.
  void set_limit(int64_t ms) { limit_ms_ = ms; }
  // The clock's position in the movie.
  int64_t position_ms() const { return position_ms_; }
  // Everything has been shown (and heard).
  bool ended() const { return ended_; }
  // 0..1 over the stream category's volume.
  void set_sound_factor(float factor);
  // Waits for due pictures (virtual clocks: the frame clock does not wait
  // for the decoder in real time).
  void set_strict(bool strict) { strict_ = strict; }

  // Decodes the whole movie on the calling thread without a clock: the
  // number of pictures (each kept in `pictures` when given), for tests and
  // the fuzz target. -1 on an open error.
  int decode_all(int64_t* last_time_ms, std::vector<Picture>* pictures = nullptr);

 private:
  Player() = default;
  // What one step of a stream's decoding did.
  enum class Step { kDid, kWaits, kNeedsPacket, kEnded, kFailed };

  void thread_main();
  void restart_decoding();
  Step restart_from_top();
  void read_ahead();
  Step picture_step();
  Step sound_step(bool timed);
  bool sound_master();
  int queue_limit() const;  // pictures decoded ahead, by their size

  std::unique_ptr<Demuxer> demuxer_;
  int width_ = 0, height_ = 0;
  int64_t duration_ms_ = 0;
  bool has_sound_ = false;
  SoundFeed* feed_ = nullptr;
  bool with_sound_ = false;
  bool strict_ = false;

  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Picture> queue_;
  std::vector<Picture> spare_;
  bool stopping_ = false;
  bool decoded_all_ = false;  // the thread reached the end (or an error)
  int64_t from_ms_ = 0;
  // Where the sound's stretch now playing starts: its first frame's index
  // in the feed and that frame's movie time. A stretch starts whenever the
  // thread writes to a feed that has run dry (the first write too).
  bool sound_anchored_ = false;
  uint64_t sound_anchor_frame_ = 0;
  int64_t sound_anchor_ms_ = 0;

  // Decoder thread.
  Picture pending_;  // decoded, waiting for room in the queue
  bool has_pending_ = false;
  size_t sound_at_ = 0, sound_left_ = 0;  // decoded frames not yet written
  uint64_t sound_written_ = 0;            // frames written to the feed since the clear
  std::atomic<int64_t> clock_ms_{0};      // the frame thread's position, for the sound's start

  // Frame thread.
  int64_t position_ms_ = 0;
  int64_t limit_ms_ = 0;
  uint32_t last_now_ = 0;
  int64_t last_time_ms_ = 0;  // of the last picture taken
  int64_t frame_step_ms_ = 40;
  bool ended_ = false;
};

}  // namespace video
}  // namespace kiv
