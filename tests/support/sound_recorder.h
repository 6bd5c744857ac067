// A recording sound back-end for the engine's sound channels: the platform's
// sound exports, the frame clock and the file lookup are replaced in the
// engine's binding by a small model of the platform (categories with their
// channel counts and tags, play state, volumes, pans) that writes down every
// call. Sounds never end by themselves; the test ends them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kiv.h"

namespace rovel_test {

// Each bound export below is a lambda with no captures, so it reaches the recorder only through
// current(), which holds the newest recorder constructed; the destructor puts every saved export
// back and clears that pointer.
class SoundRecorder {
 public:
  // One slot of a category: used means a sound is loaded there, and the play flags change only
  // through play, stop, pause and end.
  struct Channel {
    bool used = false;
    bool playing = false;
    bool paused = false;
    bool loop = false;
    int volume = 10000;
    int pan = 0;
    int fade_out = 0;  // a StopFade running
    std::string name;
  };

  // Channels per category index 0..6, the same sizes the channels_ vectors are built with.
  static constexpr int kCounts[7] = {2, 16, 8, 2, 16, 64, 16};
  // The top four bits of a handle, which is tag << 28 | slot: category 2, slot 5 gives 7 << 28 |
  // 5, that is 0x70000005.
  static constexpr int kTags[7] = {1, 3, 7, 2, 4, 5, 6};

  SoundRecorder() {
    // Set before the exports are replaced, so every lambda installed below finds this object.
    current() = this;
    saved_load_ = kiv_binding::KivSoundLoad;
    saved_release_ = kiv_binding::KivSoundRelease;
    saved_release_ex_ = kiv_binding::KivSoundReleaseEx;
    saved_play_ = kiv_binding::KivSoundPlay;
    saved_play_fade_ = kiv_binding::KivSoundPlayFade;
    saved_stop_ = kiv_binding::KivSoundStop;
    saved_stop_fade_ = kiv_binding::KivSoundStopFade;
    saved_pause_ = kiv_binding::KivSoundPause;
    saved_primary_ = kiv_binding::KivSoundSetPrimaryVolume;
    saved_volume_ = kiv_binding::KivSoundSetVolume;
    saved_get_volume_ = kiv_binding::KivSoundGetVolume;
    saved_channel_volume_ = kiv_binding::KivSoundSetVolumeChannel;
    saved_get_channel_volume_ = kiv_binding::KivSoundGetVolumeChannel;
    saved_pan_ = kiv_binding::KivSoundSetPanChannel;
    saved_play_is_ = kiv_binding::KivSoundPlayIs;
    saved_count_ = kiv_binding::KivSoundGetChannelCount;
    saved_time_ = kiv_binding::KivtimeGetTime;
    saved_file_create_ = kiv_binding::KivFileCreate;
    saved_file_read_ = kiv_binding::KivFileRead;
    saved_file_close_ = kiv_binding::KivFileClose;

    // A load that finds no file or no free channel returns 0, the handle the other calls treat as
    // unknown.
    kiv_binding::KivSoundLoad = [](const char* name, int type, const KivSoundLoop* loop) {
      return current()->load(name, type, loop);
    };
    // The call is logged before the handle is checked, so releasing an unloaded handle still shows
    // as "release free" (or "release 0").
    kiv_binding::KivSoundRelease = [](int h) {
      Channel* c = current()->channel(h);
      current()->log("release " + current()->label(h));
      if (!c) return 0;
      *c = Channel{};
      return 1;
    };
    // Every channel of the category goes back to a fresh Channel, so all of them can be loaded
    // again.
    kiv_binding::KivSoundReleaseEx = [](int type) {
      current()->log("release_all " + std::to_string(type));
      for (Channel& c : current()->channels_[type]) c = Channel{};
    };
    // Both play calls share play(); the fade length only adds a word to the logged call.
    kiv_binding::KivSoundPlay = [](int h, int loop) { return current()->play(h, loop, 0, "play"); };
    kiv_binding::KivSoundPlayFade = [](int h, int loop, int ms) {
      return current()->play(h, loop, ms, "play_fade");
    };
    kiv_binding::KivSoundStop = [](int h) {
      Channel* c = current()->channel(h);
      current()->log("stop " + current()->label(h));
      if (!c) return 0;
      c->playing = c->paused = false;
      return 1;
    };
    // Only the fade length is recorded: the channel keeps playing until a Stop arrives or the test
    // calls end().
    kiv_binding::KivSoundStopFade = [](int h, int ms) {
      Channel* c = current()->channel(h);
      current()->log("stop_fade " + current()->label(h) + " " + std::to_string(ms));
      if (!c) return 0;
      c->fade_out = ms;
      return 1;
    };
    // Returns 0 and changes nothing when the handle is unknown, the sound is not playing, or it is
    // already in the asked state, so pausing a paused channel gives 0; the call is logged either
    // way.
    kiv_binding::KivSoundPause = [](int h, int pause, int ms) {
      Channel* c = current()->channel(h);
      current()->log("pause " + current()->label(h) + " " + std::to_string(pause) + " " + std::to_string(ms));
      if (!c || !c->playing || c->paused == (pause != 0)) return 0;
      c->paused = pause != 0;
      return 1;
    };
    kiv_binding::KivSoundSetPrimaryVolume = [](int v) {
      current()->primary = v;
      return 1;
    };
    // A value of 12000 is stored and logged as 10000; a type outside 0..6 is refused without a log
    // line.
    kiv_binding::KivSoundSetVolume = [](int v, int type) {
      if (type < 0 || type > 6) return 0;
      current()->volumes[type] = std::clamp(v, 0, 10000);
      current()->log("volume " + std::to_string(type) + " " + std::to_string(current()->volumes[type]));
      return 1;
    };
    // Returns the stored volume as well as writing it to `out`; -1 for a null pointer or bad type.
    kiv_binding::KivSoundGetVolume = [](int* out, int type) {
      if (!out || type < 0 || type > 6) return -1;
      return *out = current()->volumes[type];
    };
    kiv_binding::KivSoundSetVolumeChannel = [](int h, int v) {
      Channel* c = current()->channel(h);
      if (!c) return 0;
      c->volume = v;
      return 1;
    };
    kiv_binding::KivSoundGetVolumeChannel = [](int h) {
      Channel* c = current()->channel(h);
      return c ? c->volume : -1;
    };
    kiv_binding::KivSoundSetPanChannel = [](int h, int pan) {
      Channel* c = current()->channel(h);
      current()->log("pan " + current()->label(h) + " " + std::to_string(pan));
      if (!c) return 0;
      c->pan = pan;
      return 1;
    };
    // For tag 2 (category index 3) a paused sound still counts as playing; in every other category
    // it counts only while playing and not paused.
    kiv_binding::KivSoundPlayIs = [](int h) {
      Channel* c = current()->channel(h);
      if (!c) return 0;
      return (h >> 28) == 2 ? (c->playing ? 1 : 0) : (c->playing && !c->paused ? 1 : 0);
    };
    // A type outside 0..6 falls back to category 0; the result is the number of channels not in
    // use, as free_channels() gives.
    kiv_binding::KivSoundGetChannelCount = [](int type) {
      if (type < 0 || type > 6) type = 0;
      int n = 0;
      for (const Channel& c : current()->channels_[type]) n += !c.used;
      return n;
    };
    // The clock is whatever the test puts in `now`, which starts at 1000 and moves only when the
    // test sets it.
    kiv_binding::KivtimeGetTime = []() { return current()->now; };
    // One file is open at a time under the fixed descriptor 900; opening again restarts reading at
    // byte 0, and the range reports offset 0 with the size twice.
    kiv_binding::KivFileCreate = [](const char* name, KivFileRange* range) {
      auto it = current()->files_.find(upper(name));
      if (it == current()->files_.end()) return -1;
      if (range)
        *range = KivFileRange{0, static_cast<uint32_t>(it->second.size()),
                              static_cast<uint32_t>(it->second.size())};
      current()->open_ = it->first;
      current()->read_at_ = 0;
      return 900;
    };
    // Reads go on from read_at_, giving fewer bytes near the end and 0 once the file is used up.
    kiv_binding::KivFileRead = [](int fd, void* buffer, uint32_t size) {
      if (fd != 900) return -1;
      const std::string& bytes = current()->files_[current()->open_];
      const size_t n = std::min<size_t>(size, bytes.size() - current()->read_at_);
      std::memcpy(buffer, bytes.data() + current()->read_at_, n);
      current()->read_at_ += n;
      return static_cast<int>(n);
    };
    kiv_binding::KivFileClose = [](int fd) { return fd == 900 ? 1 : 0; };
  }

  ~SoundRecorder() {
    kiv_binding::KivSoundLoad = saved_load_;
    kiv_binding::KivSoundRelease = saved_release_;
    kiv_binding::KivSoundReleaseEx = saved_release_ex_;
    kiv_binding::KivSoundPlay = saved_play_;
    kiv_binding::KivSoundPlayFade = saved_play_fade_;
    kiv_binding::KivSoundStop = saved_stop_;
    kiv_binding::KivSoundStopFade = saved_stop_fade_;
    kiv_binding::KivSoundPause = saved_pause_;
    kiv_binding::KivSoundSetPrimaryVolume = saved_primary_;
    kiv_binding::KivSoundSetVolume = saved_volume_;
    kiv_binding::KivSoundGetVolume = saved_get_volume_;
    kiv_binding::KivSoundSetVolumeChannel = saved_channel_volume_;
    kiv_binding::KivSoundGetVolumeChannel = saved_get_channel_volume_;
    kiv_binding::KivSoundSetPanChannel = saved_pan_;
    kiv_binding::KivSoundPlayIs = saved_play_is_;
    kiv_binding::KivSoundGetChannelCount = saved_count_;
    kiv_binding::KivtimeGetTime = saved_time_;
    kiv_binding::KivFileCreate = saved_file_create_;
    kiv_binding::KivFileRead = saved_file_read_;
    kiv_binding::KivFileClose = saved_file_close_;
    current() = nullptr;
  }

  // A file the lookup finds (names compare upper-cased).
  void add_file(const std::string& name, const std::string& bytes = "sound") { files_[upper(name)] = bytes; }

  // The handle a sound of this name was loaded as (the newest), 0 if none.
  int handle_of(const std::string& name) const {
    // Scans categories in index order and slots upwards, returning the first used channel whose
    // name matches ignoring case.
    for (int type = 0; type < 7; ++type)
      for (int i = 0; i < kCounts[type]; ++i)
        if (channels_[type][i].used && upper(channels_[type][i].name) == upper(name))
          return kTags[type] << 28 | i;
    return 0;
  }
  Channel* channel(int h) {
    // The unsigned shift keeps the tag from sign-extending; 0x30000020 gives tag 3 and slot 32,
    // past category 1's 16 channels, so the result is null.
    const int tag = static_cast<uint32_t>(h) >> 28, slot = h & 0x0FFFFFFF;
    for (int type = 0; type < 7; ++type)
      if (kTags[type] == tag && slot < kCounts[type])
        return channels_[type][slot].used ? &channels_[type][slot] : nullptr;
    return nullptr;
  }
  // The sound has played to its end.
  void end(int h) {
    if (Channel* c = channel(h)) c->playing = c->paused = false;
  }
  // The sound's name for a loaded handle, "0" for handle 0 and "free" for any other handle, as the
  // log lines show it.
  std::string label(int h) const {
    for (int type = 0; type < 7; ++type)
      for (int i = 0; i < kCounts[type]; ++i)
        if ((kTags[type] << 28 | i) == h && channels_[type][i].used) return channels_[type][i].name;
    return h == 0 ? "0" : "free";
  }
  // Counts exact log lines, e.g. count("stop free").
  int count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
  bool called(const std::string& call) const { return count(call) > 0; }
  int free_channels(int type) const {
    int n = 0;
    for (const Channel& c : channels_[type]) n += !c.used;
    return n;
  }

  std::vector<std::string> calls;
  std::vector<std::string> errors;
  // Categories 4 to 6 start silent.
  int volumes[7] = {10000, 10000, 10000, 10000, 0, 0, 0};
  int primary = 10000;
  uint32_t now = 1000;

 private:
  static SoundRecorder*& current() {
    static SoundRecorder* r = nullptr;
    return r;
  }
  static std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  void log(const std::string& call) { calls.push_back(call); }

  // A type outside 0..6 is treated as 1, and a file the lookup lacks gives 0 with nothing logged;
  // with both channels of category 0 loaded, a third load there adds "[2] channel all use" to
  // errors and returns 0.
  int load(const char* name, int type, const KivSoundLoop* loop) {
    if (type < 0 || type > 6) type = 1;
    if (!files_.count(upper(name))) return 0;
    for (int i = 0; i < kCounts[type]; ++i) {
      Channel& c = channels_[type][i];
      if (c.used) continue;
      c = Channel{};
      c.used = true;
      c.name = name;
      std::string call = "load " + std::string(name) + " " + std::to_string(type);
      if (loop && loop->enabled)
        call += " loop " + std::to_string(loop->start) + " " + std::to_string(loop->loop_start) + " " +
                std::to_string(loop->end);
      log(call);
      return kTags[type] << 28 | i;
    }
    errors.push_back("[" + std::to_string(kCounts[type]) + "] channel all use");
    return 0;
  }
  // Logged before the handle is checked; a successful play clears any pause and any StopFade
  // recorded on the channel.
  int play(int h, int loop, int ms, const char* what) {
    Channel* c = channel(h);
    std::string call = std::string(what) + " " + label(h) + " " + std::to_string(loop);
    if (std::string(what) == "play_fade") call += " " + std::to_string(ms);
    log(call);
    if (!c) return 0;
    c->playing = true;
    c->paused = false;
    c->loop = loop != 0;
    c->fade_out = 0;
    return 1;
  }

  std::vector<Channel> channels_[7] = {
      std::vector<Channel>(2),  std::vector<Channel>(16), std::vector<Channel>(8), std::vector<Channel>(2),
      std::vector<Channel>(16), std::vector<Channel>(64), std::vector<Channel>(16)};
  // Keyed by the upper-cased name, as add_file and the lookup both store and search it.
  std::map<std::string, std::string> files_;
  // The name of the file last opened and how far into it reads have reached.
  std::string open_;
  size_t read_at_ = 0;

  decltype(kiv_binding::KivSoundLoad) saved_load_;
  decltype(kiv_binding::KivSoundRelease) saved_release_;
  decltype(kiv_binding::KivSoundReleaseEx) saved_release_ex_;
  decltype(kiv_binding::KivSoundPlay) saved_play_;
  decltype(kiv_binding::KivSoundPlayFade) saved_play_fade_;
  decltype(kiv_binding::KivSoundStop) saved_stop_;
  decltype(kiv_binding::KivSoundStopFade) saved_stop_fade_;
  decltype(kiv_binding::KivSoundPause) saved_pause_;
  decltype(kiv_binding::KivSoundSetPrimaryVolume) saved_primary_;
  decltype(kiv_binding::KivSoundSetVolume) saved_volume_;
  decltype(kiv_binding::KivSoundGetVolume) saved_get_volume_;
  decltype(kiv_binding::KivSoundSetVolumeChannel) saved_channel_volume_;
  decltype(kiv_binding::KivSoundGetVolumeChannel) saved_get_channel_volume_;
  decltype(kiv_binding::KivSoundSetPanChannel) saved_pan_;
  decltype(kiv_binding::KivSoundPlayIs) saved_play_is_;
  decltype(kiv_binding::KivSoundGetChannelCount) saved_count_;
  decltype(kiv_binding::KivtimeGetTime) saved_time_;
  decltype(kiv_binding::KivFileCreate) saved_file_create_;
  decltype(kiv_binding::KivFileRead) saved_file_read_;
  decltype(kiv_binding::KivFileClose) saved_file_close_;
};

}  // namespace rovel_test
