// Mixer cost per second of audio: the sound engine without a device renders
// 60 s at 44100 Hz in 1024-frame blocks (the device's buffer) with two Ogg
// BGM streams cross-fading every 5 s, 8 looping voices and 16 looping
// effects at mixed rates and channel counts, with pans and fades running.
// Thread CPU time is split between the streams' refills (Ogg decoding) and
// the mix itself; the same scene with WAV streams shows the mix with no
// decoding at all.
//
//   sound_mix [SECONDS]
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "kiv.h"
#include "sound/sound_system.h"

namespace au = rovel::audio;

namespace {

// Measures how much CPU time the offline sound engine spends per second of audio. main synthesises
// two looping tones, four voices and four effects into a temporary folder, then calls run twice on
// the same scene, first with Ogg BGM streams and then with WAV ones. run pulls the audio out block
// by block, fires a cross-fade event every 5 s, and times the stream refills and the mix
// separately.
constexpr int kRate = 44100;
constexpr size_t kBlock = 1024;

// Only the calling thread's CPU time counts, in milliseconds, so work on other threads does not
// inflate the figures.
double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Failing to open or fully write the file ends the process with status 1.
std::string write(const std::string& folder, const std::string& name, const std::string& bytes) {
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "sound_mix: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
  return path;
}

std::string ogg(const au::Pcm16& pcm) {
  std::string bytes, error;
  if (!au::ogg_bytes(pcm, &bytes, &error)) {
    std::fprintf(stderr, "sound_mix: %s\n", error.c_str());
    std::exit(1);
  }
  return bytes;
}

struct Result {
  double stream_ms = 0;  // refills: Ogg decoding or WAV reads
  double mix_ms = 0;
};

// Each call builds its own engine and destroys it at the end, so the Ogg and WAV runs start from
// the same state.
Result run(const std::string& folder, bool ogg_streams, int seconds) {
  if (!kiv::sound_create_offline(kRate, 0)) {
    std::fprintf(stderr, "sound_mix: no sound engine\n");
    std::exit(1);
  }
  for (int type = 0; type < 7; ++type) KivSoundSetVolume(8000, type);
  const char* ext = ogg_streams ? ".ogg" : ".wav";
  int bgm[2];
  for (int i = 0; i < 2; ++i) {
    bgm[i] = KivSoundLoad((folder + "/bgm" + std::to_string(i) + ext).c_str(), 3, nullptr);
    if (!bgm[i]) std::exit(1);
  }
  KivSoundPlay(bgm[0], 1);
  std::vector<int> sounds;
  // The eight voices share four files (i % 4); pans step by 2000 from -8000 to 6000, and volumes
  // by 500 from 6000 to 9500.
  for (int i = 0; i < 8; ++i) {
    const int h = KivSoundLoad((folder + "/voice" + std::to_string(i % 4) + ".wav").c_str(), 1, nullptr);
    KivSoundSetPanChannel(h, -8000 + 2000 * i);
    KivSoundSetVolumeChannel(h, 6000 + 500 * i);
    KivSoundPlayFade(h, 1, 300);
    sounds.push_back(h);
  }
  // The sixteen effects also share four files. Pans run from 10000 down to -9500, every third
  // effect (i = 0, 3, ..., 15) gets a rate from 30000 to 45000, and fade-ins last 0 to 750 ms.
  for (int i = 0; i < 16; ++i) {
    const int h = KivSoundLoad((folder + "/se" + std::to_string(i % 4) + ".wav").c_str(), 5, nullptr);
    KivSoundSetPanChannel(h, 10000 - 1300 * i);
    if (i % 3 == 0) KivSoundSetFraquencyChannel(h, 30000 + 1000 * i);
    KivSoundPlayFade(h, 1, 50 * i);
    sounds.push_back(h);
  }
  std::vector<int16_t> out(kBlock * 2);
  Result r;
  const size_t total = static_cast<size_t>(seconds) * kRate;
  size_t next_event = 0;
  int playing = 0, event = 0;
  // next_event starts at 0, so the first cross-fade happens on the first block. Later ones fire on
  // the first block at or past each 220500-frame mark, e.g. at frame 221184 (216 blocks), so they
  // lag the exact 5 s by less than one block.
  for (size_t at = 0; at < total; at += kBlock) {
    if (at >= next_event) {
      // A BGM cross-fade, and some effects fading out or back in.
      KivSoundStopFade(bgm[playing], 2000);
      playing ^= 1;
      KivSoundPlayFade(bgm[playing], 1, 2000);
      // Each event touches every third sound, starting at event % 3, so three events in a row
      // cover all 24.
      for (size_t k = event % 3; k < sounds.size(); k += 3) {
        if (KivSoundGetState(sounds[k]) == 0 && KivSoundPlayIs(sounds[k]))
          KivSoundStopFade(sounds[k], 1500);
        else
          KivSoundPlayFade(sounds[k], 1, 700);
      }
      ++event;
      next_event += 5 * kRate;
    }
    // The last block may be short: 60 s is 2646000 frames, which leaves 1008 after 2583 full
    // blocks.
    const size_t n = std::min(kBlock, total - at);
    double t0 = thread_ms();
    // Both stream passes, before and after the mix, count as refill time; only the mix call
    // between t1 and t2 counts as mix time.
    kiv::sound_stream_pass();
    double t1 = thread_ms();
    kiv::sound_mix(out.data(), n);
    double t2 = thread_ms();
    kiv::sound_stream_pass();
    double t3 = thread_ms();
    r.stream_ms += (t1 - t0) + (t3 - t2);
    r.mix_ms += t2 - t1;
  }
  kiv::sound_destroy();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // A count below 1 or one that cannot be parsed becomes 1, so the divisions by seconds never
  // divide by zero.
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  char folder[] = "/tmp/sound_mix_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  // The streams loop, so they decode for the whole run.
  const au::Pcm16 a = au::tone(220, 20, 0.3), b = au::tone(330, 20, 0.3);
  write(folder, "bgm0.ogg", ogg(a));
  write(folder, "bgm1.ogg", ogg(b));
  write(folder, "bgm0.wav", au::wav_bytes(a));
  write(folder, "bgm1.wav", au::wav_bytes(b));
  // Voices alternate 48000 and 22050 Hz mono. Effects alternate 44100 and 32000 Hz, stereo for the
  // first two and mono for the rest.
  for (int i = 0; i < 4; ++i) {
    au::Pcm16 voice;
    voice.rate = i % 2 ? 22050 : 48000;
    voice.channels = 1;
    au::SynthItem speech;
    speech.kind = au::SynthItem::Kind::kSpeech;
    speech.seconds = 2.5;
    speech.pitch = 150 + 40 * i;
    au::render_item(speech, &voice);
    write(folder, "voice" + std::to_string(i) + ".wav", au::wav_bytes(voice));
    au::Pcm16 se;
    se.rate = i % 2 ? 32000 : 44100;
    se.channels = i < 2 ? 2 : 1;
    au::SynthItem noise;
    noise.kind = au::SynthItem::Kind::kNoise;
    noise.seconds = 0.7 + 0.2 * i;
    noise.seed = 7 + i;
    au::render_item(noise, &se);
    write(folder, "se" + std::to_string(i) + ".wav", au::wav_bytes(se));
  }
  const Result with_ogg = run(folder, true, seconds);
  const Result with_wav = run(folder, false, seconds);
  std::printf(
      "sound_mix: %d s of 44100 Hz stereo in %zu-frame blocks; 2 BGM streams cross-fading every 5 s,\n"
      "  8 voices and 16 effects (22050-48000 Hz, mono and stereo) with pans and fades\n",
      seconds, kBlock);
  std::printf(
      "  Ogg streams: mix %.2f ms, stream refills (Ogg decoding) %.2f ms, total %.2f ms per second of "
      "audio\n",
      with_ogg.mix_ms / seconds, with_ogg.stream_ms / seconds,
      (with_ogg.mix_ms + with_ogg.stream_ms) / seconds);
  std::printf(
      "  WAV streams: mix %.2f ms, stream refills (no decoding) %.2f ms, total %.2f ms per second of audio\n",
      with_wav.mix_ms / seconds, with_wav.stream_ms / seconds,
      (with_wav.mix_ms + with_wav.stream_ms) / seconds);
  std::printf("  goal: mixing under 10 ms per second of audio\n");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
