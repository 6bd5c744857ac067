#include "video/player.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "files/files.h"
#include "kiv.h"
#include "sound/feed.h"
#include "video/ffmpeg.h"
#include "video/mpeg_stream.h"

namespace kiv::video {
namespace {

constexpr int kQueueLimit = 6;  // pictures decoded ahead, at most
// ... and at most this many bytes of them: a movie drawn at the screen's
// size keeps fewer pictures ahead than a small one, never fewer than two.
constexpr size_t kQueueBytes = 4u << 20;
constexpr int kSideLimit = 4096;   // larger movies are refused
constexpr int kSoundRate = 44100;  // the feed's rate
constexpr int kIoBufferSize = 32768;
constexpr int kBadPacketLimit = 256;  // consecutive undecodable packets end the movie
// Compressed bytes read ahead of the decoders, so that neither stream waits
// for the other whatever the file's interleaving ...
constexpr size_t kPacketBytes = 4u << 20;
// ... and past that only for a stream that has nothing left to decode.
constexpr size_t kPacketHardBytes = 16u << 20;
// The frame clock moves toward the sound's position by at most this share
// of the frame's time.
constexpr int64_t kSteerShare = 16;
constexpr auto kStrictWait = std::chrono::seconds(2);
constexpr int64_t kSeekLeadMs = 1500;

// The codecs the two containers carry.
bool video_codec_allowed(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
    case AV_CODEC_ID_WMV3:
    case AV_CODEC_ID_VC1:
      return true;
    default:
      return false;
  }
}

bool audio_codec_allowed(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO:
      return true;
    default:
      return false;
  }
}

int read_bytes(void* opaque, uint8_t* buffer, int size);
int64_t seek_bytes(void* opaque, int64_t offset, int whence);

// How far into a system stream its first headers and stamps are looked for.
constexpr uint64_t kProbeBytes = 2u << 20;
// How much of a video stream is kept to find its sequence header in.
constexpr size_t kHeaderBytes = 64 * 1024;
// A system stream's clock.
constexpr AVRational kStreamClock{1, 90000};

int64_t stamp_or_none(int64_t stamp) { return stamp == kNoStamp ? AV_NOPTS_VALUE : stamp; }

// A codec parser that cuts an elementary stream into the frames its
// decoder takes. It has no flush of its own: a seek makes a new one.
struct Parser {
  AVCodecParserContext* parser = nullptr;
  AVCodecContext* context = nullptr;
  AVCodecID codec = AV_CODEC_ID_NONE;

  bool open(AVCodecID id) {
    codec = id;
    if (!context) context = ff().avcodec_alloc_context3(nullptr);
    reset();
    return context && parser;
  }
  void reset() {
    if (parser) ff().av_parser_close(parser);
    parser = codec != AV_CODEC_ID_NONE ? ff().av_parser_init(codec) : nullptr;
  }
  void close() {
    if (parser) ff().av_parser_close(parser);
    parser = nullptr;
    ff().avcodec_free_context(&context);
  }
  // One call of the parser; the frame it completed, if any, in `out`.
  int parse(const uint8_t* data, size_t size, int64_t pts, int64_t dts, int64_t pos, uint8_t** out,
            int* out_size) {
    *out_size = 0;
    return ff().av_parser_parse2(parser, context, out, out_size, data, static_cast<int>(size), pts, dts, pos);
  }
};

// Packets read ahead of their decoder, oldest first.
struct PacketQueue {
  std::deque<AVPacket*> packets;
  size_t bytes = 0;

  ~PacketQueue() { clear(); }
  bool empty() const { return packets.empty(); }
  // Takes a reference to (or, for our reader's parser output, a copy of)
  // the packet; false when memory runs out.
  bool push(const AVPacket* packet) {
    AVPacket* p = ff().av_packet_alloc();
    if (!p || ff().av_packet_ref(p, packet) < 0) {
      ff().av_packet_free(&p);
      return false;
    }
    packets.push_back(p);
    bytes += static_cast<size_t>(std::max(p->size, 0));
    return true;
  }
  void pop() {
    AVPacket* p = packets.front();
    packets.pop_front();
    bytes -= static_cast<size_t>(std::max(p->size, 0));
    ff().av_packet_free(&p);
  }
  void clear() {
    while (!packets.empty()) pop();
  }
};

}  // namespace

bool container_of(const char* name, Container* out) {
  if (!name) return false;
  if (extension_is(name, "mpg")) {
    *out = Container::kMpeg;
    return true;
  }
  if (extension_is(name, "wmv")) {
    *out = Container::kAsf;
    return true;
  }
  return false;
}

// The FFmpeg side: the container reader (our own for system streams,
// libavformat over our own AVIOContext for the others), the two decoders
// and the converters.
class Demuxer {
 public:
  ~Demuxer() {
    if (format) avf().avformat_close_input(&format);
    if (io) {
      ff().av_freep(&io->buffer);
      avf().avio_context_free(&io);
    }
    video_parser.close();
    audio_parser.close();
    ff().avcodec_free_context(&video);
    ff().avcodec_free_context(&audio);
    ff().sws_freeContext(scaler);
    ff().swr_free(&resampler);
    ff().av_frame_free(&frame);
    ff().av_packet_free(&packet);
    if (range.fd >= 0) KivFileClose(range.fd);
  }

  bool open(const ByteRange& r, Container container, std::string* why) {
    // Damaged movies are expected; what FFmpeg says of them is not ours to print.
    ff().av_log_set_level(AV_LOG_QUIET);
    range = r;
    frame = ff().av_frame_alloc();
    packet = ff().av_packet_alloc();
    if (!frame || !packet) {
      *why = "Video : MemoryAllocate Error \n";
      return false;
    }
    if (container == Container::kMpeg) return open_mpeg(why);
    return open_format(container == Container::kAsf ? "asf" : "mpeg", why);
  }

  // Copies bytes of the range; the count copied.
  size_t read_at(uint64_t at, uint8_t* out, size_t size) {
    if (at >= range.size || size == 0) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, range.size - at));
    if (range.memory) {
      std::memcpy(out, range.memory + at, want);
      return want;
    }
    const ssize_t got = pread(range.fd, out, want, static_cast<off_t>(range.start + at));
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

  // The next packet of the video or the sound stream into `packet`; below
  // 0 at the end.
  int read_packet() { return mpeg ? read_mpeg_packet() : avf().av_read_frame(format, packet); }

  // The movie time of a frame in ms.
  int64_t frame_ms(int index, const AVFrame* f) {
    const int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    const int64_t us = ff().av_rescale_q(ts, time_base(index), AVRational{1, 1000000});
    return (us - start_us) / 1000;
  }

  // A picture's time: its stamp's, else a frame after the one before (the
  // system streams stamp only the first picture that starts in a packet).
  // None for unstamped pictures after a seek until a stamped one comes.
  int64_t picture_ms(const AVFrame* f) {
    if (mpeg) {
      // Counted in the stream's clock, where a picture's time is exact.
      int64_t ts = f->best_effort_timestamp;
      if (ts == AV_NOPTS_VALUE) {
        if (last_video_ts == AV_NOPTS_VALUE && !from_top) return AV_NOPTS_VALUE;
        ts = last_video_ts == AV_NOPTS_VALUE ? start_ticks : last_video_ts + frame_ticks;
      }
      last_video_ts = ts;
      last_video_ms = (ff().av_rescale_q(ts, kStreamClock, AVRational{1, 1000000}) - start_us) / 1000;
      return last_video_ms;
    }
    int64_t t = frame_ms(video_index, f);
    if (t == AV_NOPTS_VALUE) {
      if (last_video_ms < 0 && !from_top) return AV_NOPTS_VALUE;
      t = last_video_ms < 0 ? 0 : last_video_ms + frame_step_ms;
    }
    last_video_ms = t;
    return t;
  }

  // Seeks to a point before `ms`; the pictures up to it are decoded and
  // dropped. System streams land only roughly where asked, so the seek aims
  // well before the target (and a landing past it starts from the top).
  bool seek(int64_t ms) {
    first_after_seek = true;
    from_top = false;
    const int64_t target_ms = std::max<int64_t>(ms - kSeekLeadMs, 0);
    if (mpeg) {
      if (target_ms <= 0 || duration_ms <= 0) return rewind();
      // Where the time falls at the file's mean rate, on the next pack.
      const double share = std::min(1.0, static_cast<double>(target_ms) / static_cast<double>(duration_ms));
      mpeg->seek(static_cast<uint64_t>(share * static_cast<double>(range.size)));
      restart_mpeg(true);
      flush_decoders();
      return true;
    }
    const int64_t target = start_us + target_ms * 1000;
    bool ok = ms > 0 && avf().avformat_seek_file(format, -1, INT64_MIN, target, target, 0) >= 0;
    if (!ok) return rewind();
    flush_decoders();
    return true;
  }

  bool rewind() {
    first_after_seek = false;
    from_top = true;
    if (mpeg) {
      mpeg->seek(0);
      restart_mpeg(false);
      flush_decoders();
      return true;
    }
    bool ok = avf().avformat_seek_file(format, -1, INT64_MIN, start_us, start_us, 0) >= 0;
    if (!ok) ok = avf().avformat_seek_file(format, -1, INT64_MIN, start_us, start_us, 0) >= 0;
    if (!ok) ok = avf().avio_seek(io, 0, SEEK_SET) >= 0 && avf().avformat_flush(format) >= 0;
    flush_decoders();
    return ok;
  }

  void flush_decoders() {
    if (video) ff().avcodec_flush_buffers(video);
    if (audio) ff().avcodec_flush_buffers(audio);
    if (resampler) ff().swr_init(resampler);
    last_video_ms = -1;
    last_video_ts = AV_NOPTS_VALUE;
  }

  // The resampler for a decoded sound frame: made again when the frame's
  // rate, sample format or channels differ from the last one's. False when
  // the frame cannot be converted.
  bool resampler_for(const AVFrame* f) {
    if (resampler && f->sample_rate == in_rate && f->format == in_format &&
        f->ch_layout.nb_channels == in_channels)
      return true;
    ff().swr_free(&resampler);
    if (f->sample_rate <= 0 || f->format < 0 || f->ch_layout.nb_channels <= 0) return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The frame's layout is only read (the call predates const).
    if (ff().swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, kSoundRate,
                                 const_cast<AVChannelLayout*>(&f->ch_layout),
                                 static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
        ff().swr_init(resampler) < 0) {
      ff().swr_free(&resampler);
      return false;
    }
    in_rate = f->sample_rate;
    in_format = f->format;
    in_channels = f->ch_layout.nb_channels;
    return true;
  }

  // Converts the decoded picture to BGRA of the movie's size, whatever size
  // this frame claims.
  bool convert(const AVFrame* f, uint32_t* out, int out_width, int out_height) {
    if (f->width <= 0 || f->height <= 0 || f->format < 0) return false;
    scaler = ff().sws_getCachedContext(scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                       out_width, out_height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                       nullptr);
    if (!scaler) return false;
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(out), nullptr, nullptr, nullptr};
    int strides[4] = {out_width * 4, 0, 0, 0};
    return ff().sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides) == out_height;
  }

  // Sends a packet (null: the end) to a decoder, counting the packets it
  // refuses in a row; false past the limit.
  bool send(AVCodecContext* c, const AVPacket* p) {
    const int sent = ff().avcodec_send_packet(c, p);
    if (p) bad_packets = sent < 0 && sent != AVERROR(EAGAIN) ? bad_packets + 1 : 0;
    return bad_packets <= kBadPacketLimit;
  }

  // The decoder thread's reading and decoding state, from the top or a seek.
  void restart_queues(bool with_sound) {
    video_packets.clear();
    audio_packets.clear();
    read_end = false;
    video_flushed = audio_flushed = false;
    video_done = false;
    audio_done = !audio || !with_sound;
    bad_packets = 0;
  }

  ByteRange range;
  uint64_t pos = 0;  // libavformat's read position in the range
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  int in_rate = 0, in_format = -1, in_channels = 0;  // the resampler's input
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int video_index = -1, audio_index = -1;
  int width = 0, height = 0;
  int64_t start_us = 0;
  int64_t duration_ms = 0;
  int64_t last_video_ms = -1;
  int64_t last_video_ts = AV_NOPTS_VALUE;  // of system streams, in their clock
  int64_t frame_step_ms = 40;
  int bad_packets = 0;
  bool draining = false;  // decode_all
  PacketQueue video_packets, audio_packets;
  bool read_end = false;                              // no more packets to read
  bool video_flushed = false, audio_flushed = false;  // the decoders were told the end
  bool video_done = false, audio_done = false;        // ... and gave their last frame
  bool first_after_seek = false;
  bool from_top = true;  // read from the start, not from a seek
  std::vector<int16_t> samples;

 private:
  AVRational time_base(int index) const { return mpeg ? kStreamClock : format->streams[index]->time_base; }

  // A system stream: our reader, the first video stream and the first
  // sound stream, their codecs told by their first headers.
  bool open_mpeg(std::string* why) {
    mpeg = std::make_unique<MpegStream>(
        [this](uint64_t at, uint8_t* out, size_t size) { return read_at(at, out, size); }, range.size);
    VideoHeader vh;
    AudioHeader ah;
    bool have_video = false, have_audio = false;
    int64_t video_pts = kNoStamp, audio_pts = kNoStamp;
    std::vector<uint8_t> video_bytes, audio_bytes;
    PesPayload p;
    while (mpeg->next(&p) && p.position < kProbeBytes) {
      if (video_id < 0 && is_video_stream(p.stream_id)) video_id = p.stream_id;
      if (audio_id < 0 && is_audio_stream(p.stream_id)) audio_id = p.stream_id;
      const bool is_video = p.stream_id == video_id;
      if (!is_video && p.stream_id != audio_id) continue;
      int64_t& first = is_video ? video_pts : audio_pts;
      if (first == kNoStamp) first = p.pts;
      std::vector<uint8_t>& bytes = is_video ? video_bytes : audio_bytes;
      bool& have = is_video ? have_video : have_audio;
      if (!have && bytes.size() < kHeaderBytes) {
        bytes.insert(bytes.end(), p.data, p.data + std::min(p.size, kHeaderBytes - bytes.size()));
        have = is_video ? read_video_header(bytes.data(), bytes.size(), &vh)
                        : read_audio_header(bytes.data(), bytes.size(), &ah);
      }
      if (have_video && have_audio && video_pts != kNoStamp && audio_pts != kNoStamp) break;
    }
    if (!have_video || vh.width <= 0 || vh.height <= 0 || vh.width > kSideLimit || vh.height > kSideLimit) {
      *why = "Video : Load \n";
      return false;
    }
    const AVCodecID video_codec = vh.mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO;
    if (!open_decoder(video_codec, &video) || !video_parser.open(video_codec)) {
      *why = "Video : Load \n";
      return false;
    }
    video_index = 0;
    width = vh.width;
    height = vh.height;
    if (vh.rate_num > 0 && vh.rate_den > 0) {
      frame_step_ms = std::clamp<int64_t>(1000 * int64_t{vh.rate_den} / vh.rate_num, 1, 1000);
      frame_ticks = std::clamp<int64_t>(90000 * int64_t{vh.rate_den} / vh.rate_num, 1, 90000);
    } else {
      frame_ticks = frame_step_ms * 90;
    }
    if (have_audio && ah.sample_rate > 0) {
      const AVCodecID audio_codec = ah.layer == 1   ? AV_CODEC_ID_MP1
                                    : ah.layer == 2 ? AV_CODEC_ID_MP2
                                                    : AV_CODEC_ID_MP3;
      if (open_decoder(audio_codec, &audio) && audio_parser.open(audio_codec)) {
        audio_index = 1;
        audio_ticks = int64_t{ah.samples} * 90000 / ah.sample_rate;
      } else {
        // A movie whose sound we cannot play still shows.
        ff().avcodec_free_context(&audio);
        audio_parser.close();
      }
    }
    int64_t start = video_pts;
    if (audio_index >= 0 && audio_pts != kNoStamp && (start == kNoStamp || audio_pts < start))
      start = audio_pts;
    start_ticks = start == kNoStamp ? 0 : start;
    start_us = ff().av_rescale_q(start_ticks, kStreamClock, AVRational{1, 1000000});
    scan_mpeg_tail();
    return true;
  }

  // The last picture's time in the file's last 512 KiB, and the sound's
  // last stamp, make the duration: system streams carry no length.
  void scan_mpeg_tail() {
    constexpr uint64_t kTail = 512 * 1024;
    mpeg->seek(range.size > kTail ? range.size - kTail : 0);
    restart_mpeg(false);
    int64_t last_video = kNoStamp, last_audio = kNoStamp, t = kNoStamp;
    auto picture = [&](int out_size) {
      if (out_size <= 0) return;
      const int64_t pts = video_parser.parser->pts;
      if (pts != AV_NOPTS_VALUE)
        t = pts;
      else if (t != kNoStamp)
        t += frame_ticks;
      if (t != kNoStamp) last_video = std::max(last_video, t);
    };
    PesPayload p;
    uint8_t* out;
    int out_size;
    while (mpeg->next(&p)) {
      if (p.stream_id == video_id) {
        int64_t pts = stamp_or_none(p.pts), dts = stamp_or_none(p.dts);
        for (size_t at = 0, idle = 0; at < p.size && idle < 4;) {
          const int used = video_parser.parse(p.data + at, p.size - at, pts, dts, -1, &out, &out_size);
          pts = dts = AV_NOPTS_VALUE;
          picture(out_size);
          if (used < 0 || (used == 0 && out_size <= 0)) break;
          idle = used == 0 ? idle + 1 : 0;
          at += std::min(static_cast<size_t>(used), p.size - at);
        }
      } else if (audio_index >= 0 && p.stream_id == audio_id && p.pts != kNoStamp) {
        last_audio = std::max(last_audio, p.pts);
      }
    }
    video_parser.parse(nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, -1, &out, &out_size);
    picture(out_size);
    int64_t end = kNoStamp;
    if (last_video != kNoStamp) end = last_video + frame_ticks;
    if (last_audio != kNoStamp) end = std::max(end, last_audio + audio_ticks);
    if (end != kNoStamp && end > start_ticks) duration_ms = (end - start_ticks) / 90;
    rewind();
  }

  // Starts reading the system stream again where it has been placed;
  // after a seek the pictures wait for the next group or sequence header.
  void restart_mpeg(bool wait_for_group) {
    video_parser.reset();
    audio_parser.reset();
    chunk_left = 0;
    at_end = false;
    flush_stage = 0;
    flush_calls = 0;
    idle_calls = 0;
    need_group = wait_for_group;
    audio_next_pts = AV_NOPTS_VALUE;
  }

  int read_mpeg_packet() {
    for (;;) {
      if (!at_end && chunk_left == 0) {
        PesPayload p;
        if (!mpeg->next(&p)) {
          at_end = true;
          continue;
        }
        if (p.stream_id == video_id) {
          chunk_video = true;
        } else if (audio_index >= 0 && p.stream_id == audio_id) {
          chunk_video = false;
        } else {
          continue;
        }
        chunk = p.data;
        chunk_left = p.size;
        chunk_pts = stamp_or_none(p.pts);
        chunk_dts = stamp_or_none(p.dts);
        chunk_pos = static_cast<int64_t>(p.position);
        continue;
      }
      uint8_t* out = nullptr;
      int out_size = 0;
      if (at_end) {
        // The parsers hold the last frame of each stream until told the end.
        if (flush_stage >= 2) return AVERROR_EOF;
        chunk_video = flush_stage == 0;
        Parser& parser = chunk_video ? video_parser : audio_parser;
        if (parser.parser) parser.parse(nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, -1, &out, &out_size);
        if (out_size <= 0 || ++flush_calls > 4) {
          ++flush_stage;
          flush_calls = 0;
        }
        if (out_size <= 0) continue;
      } else {
        Parser& parser = chunk_video ? video_parser : audio_parser;
        const int used = parser.parse(chunk, chunk_left, chunk_pts, chunk_dts, chunk_pos, &out, &out_size);
        chunk_pts = chunk_dts = AV_NOPTS_VALUE;
        chunk_pos = -1;
        idle_calls = used > 0 ? 0 : idle_calls + 1;
        if (used < 0 || (used == 0 && out_size <= 0) || idle_calls > 4) {
          chunk_left = 0;  // a parser that takes nothing would never move on
        } else if (used > 0) {
          const size_t taken = std::min(static_cast<size_t>(used), chunk_left);
          chunk += taken;
          chunk_left -= taken;
        }
        if (out_size <= 0) continue;
      }
      const AVCodecParserContext* parsed = (chunk_video ? video_parser : audio_parser).parser;
      packet->data = out;
      packet->size = out_size;
      packet->pts = parsed->pts;
      packet->dts = parsed->dts;
      packet->pos = parsed->pos;
      if (chunk_video) {
        // After a seek the decoder starts on a picture it can decode whole.
        if (need_group && !starts_group(out, static_cast<size_t>(out_size))) continue;
        need_group = false;
        packet->stream_index = video_index;
      } else {
        // Sound packets hold several frames and only the first is stamped;
        // after a seek, sound waits for a stamp to tell where it is.
        if (packet->pts == AV_NOPTS_VALUE) packet->pts = audio_next_pts;
        if (packet->pts == AV_NOPTS_VALUE && !from_top) continue;
        if (packet->pts != AV_NOPTS_VALUE) audio_next_pts = packet->pts + audio_ticks;
        packet->stream_index = audio_index;
      }
      return 0;
    }
  }

  // Another container: libavformat over our own AVIOContext.
  bool open_format(const char* name, std::string* why) {
    auto* buffer = static_cast<uint8_t*>(ff().av_malloc(kIoBufferSize));
    if (!buffer) {
      *why = "Video : MemoryAllocate Error \n";
      return false;
    }
    io = avf().avio_alloc_context(buffer, kIoBufferSize, 0, this, read_bytes, nullptr, seek_bytes);
    if (!io) {
      ff().av_free(buffer);
      *why = "Video : MemoryAllocate Error \n";
      return false;
    }
    format = avf().avformat_alloc_context();
    if (!format) {
      *why = "Video : MemoryAllocate Error \n";
      return false;
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The container comes from the name: nothing is probed, and no
    // protocol other than our own reader is ever opened.
    const AVInputFormat* input = avf().av_find_input_format(name);
    AVDictionary* options = nullptr;
    ff().av_dict_set(&options, "protocol_whitelist", "", 0);
    const int opened = avf().avformat_open_input(&format, nullptr, input, &options);
    ff().av_dict_free(&options);
    if (opened < 0) {
      format = nullptr;  // freed by the failed open
      *why = "Video : Load \n";
      return false;
    }
    if (avf().avformat_find_stream_info(format, nullptr) < 0) {
      *why = "Video : Load \n";
      return false;
    }
    video_index = avf().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video_index < 0 || !open_stream_decoder(video_index, &video, true)) {
      *why = "Video : Load \n";
      return false;
    }
    width = video->width;
    height = video->height;
    if (width <= 0 || height <= 0 || width > kSideLimit || height > kSideLimit) {
      *why = "Video : Load \n";
      return false;
    }
    audio_index = avf().av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, video_index, nullptr, 0);
    if (audio_index >= 0 && !open_stream_decoder(audio_index, &audio, false)) {
      audio_index = -1;  // a movie whose sound we cannot play still shows
      ff().avcodec_free_context(&audio);
    }
    const AVRational rate = format->streams[video_index]->avg_frame_rate;
    if (rate.num > 0 && rate.den > 0)
      frame_step_ms = std::clamp<int64_t>(1000 * rate.den / rate.num, 1, 1000);
    start_us = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
    if (format->duration > 0 && format->duration != AV_NOPTS_VALUE) duration_ms = format->duration / 1000;
    // The container's guess can be far off (system streams stamp only some
    // packets): the last picture's time near the end of the file decides.
    scan_tail();
    return true;
  }

  void scan_tail() {
    constexpr uint64_t kTail = 512 * 1024;
    const int64_t from = range.size > kTail ? static_cast<int64_t>(range.size - kTail) : 0;
    if (avf().avformat_seek_file(format, -1, INT64_MIN, from, INT64_MAX, AVSEEK_FLAG_BYTE) < 0) return;
    const AVStream* st = format->streams[video_index];
    int64_t last_us = -1;
    for (int n = 0; n < 100000 && avf().av_read_frame(format, packet) >= 0; ++n) {
      const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (packet->stream_index == video_index && ts != AV_NOPTS_VALUE) {
        const int64_t end = ts + std::max<int64_t>(packet->duration, 0);
        last_us = std::max(last_us, ff().av_rescale_q(end, st->time_base, AVRational{1, 1000000}));
      }
      ff().av_packet_unref(packet);
    }
    if (last_us > start_us) duration_ms = std::max<int64_t>(duration_ms, (last_us - start_us) / 1000);
    seek(0);
  }

  bool open_decoder(AVCodecID id, AVCodecContext** out) {
    const AVCodec* codec = ff().avcodec_find_decoder(id);
    if (!codec) return false;
    AVCodecContext* c = ff().avcodec_alloc_context3(codec);
    if (!c) return false;
    *out = c;
    c->thread_count = 1;
    c->pkt_timebase = kStreamClock;
    return ff().avcodec_open2(c, codec, nullptr) >= 0;
  }

  bool open_stream_decoder(int index, AVCodecContext** out, bool is_video) {
    const AVCodecParameters* par = format->streams[index]->codecpar;
    if (is_video ? !video_codec_allowed(par->codec_id) : !audio_codec_allowed(par->codec_id)) return false;
    const AVCodec* codec = ff().avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    AVCodecContext* c = ff().avcodec_alloc_context3(codec);
    if (!c) return false;
    *out = c;
    if (ff().avcodec_parameters_to_context(c, par) < 0) return false;
    c->thread_count = 1;
    c->pkt_timebase = format->streams[index]->time_base;
    return ff().avcodec_open2(c, codec, nullptr) >= 0;
  }

  // The system stream's reader and where it stands.
  std::unique_ptr<MpegStream> mpeg;
  int video_id = -1, audio_id = -1;
  Parser video_parser, audio_parser;
  int64_t start_ticks = 0;
  int64_t frame_ticks = 3600;      // a picture's time in the stream's clock
  int64_t audio_ticks = 0;         // a sound frame's
  const uint8_t* chunk = nullptr;  // what the parser has still to take of the current payload
  size_t chunk_left = 0;
  bool chunk_video = false;
  int64_t chunk_pts = AV_NOPTS_VALUE, chunk_dts = AV_NOPTS_VALUE, chunk_pos = -1;
  bool at_end = false;
  int flush_stage = 0, flush_calls = 0, idle_calls = 0;
  bool need_group = false;
  int64_t audio_next_pts = AV_NOPTS_VALUE;
};

namespace {

int read_bytes(void* opaque, uint8_t* buffer, int size) {
  auto* d = static_cast<Demuxer*>(opaque);
  if (size <= 0) return AVERROR_EOF;
  const size_t got = d->read_at(d->pos, buffer, static_cast<size_t>(size));
  if (got == 0) return AVERROR_EOF;
  d->pos += got;
  return static_cast<int>(got);
}

int64_t seek_bytes(void* opaque, int64_t offset, int whence) {
  auto* d = static_cast<Demuxer*>(opaque);
  const int64_t size = static_cast<int64_t>(d->range.size);
  if (whence & AVSEEK_SIZE) return size;
  int64_t to = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      to = offset;
      break;
    case SEEK_CUR:
      to = static_cast<int64_t>(d->pos) + offset;
      break;
    case SEEK_END:
      to = size + offset;
      break;
    default:
      return -1;
  }
  if (to < 0 || to > size) return -1;
  d->pos = static_cast<uint64_t>(to);
  return to;
}

}  // namespace

Player::~Player() {
  stop();
  sound_feed_close(feed_);
}

std::unique_ptr<Player> Player::open_file(const char* name, std::string* why) {
  Container container;
  if (!container_of(name, &container)) {
    *why = "Video : Load \n";
    return nullptr;
  }
  KivFileRange file{};
  const int fd = KivFileCreate(name, &file);
  if (fd < 0) {
    *why = kMissingFile;
    return nullptr;
  }
  ByteRange range;
  range.fd = fd;
  range.start = file.start;
  range.size =
      file.size == 0xFFFFFFFFu ? static_cast<uint64_t>(std::max<int64_t>(KivFileSize(fd), 0)) : file.size;
  return open_range(range, container, why);
}

std::unique_ptr<Player> Player::open_range(const ByteRange& range, Container container, std::string* why) {
  if (!ffmpeg_load() || (container != Container::kMpeg && !avformat_load())) {
    if (range.fd >= 0) KivFileClose(range.fd);
    *why = "Video : Load \n";
    return nullptr;
  }
  std::unique_ptr<Player> p(new Player());
  p->demuxer_ = std::make_unique<Demuxer>();
  if (!p->demuxer_->open(range, container, why)) return nullptr;
  const Demuxer& d = *p->demuxer_;
  p->width_ = d.width;
  p->height_ = d.height;
  p->duration_ms_ = d.duration_ms;
  p->has_sound_ = d.audio_index >= 0;
  p->frame_step_ms_ = d.frame_step_ms;
  return p;
}

bool Player::sound_master() {
  return feed_ && with_sound_ && !strict_ && sound_feed_clocked() && !sound_feed_drained(feed_);
}

int Player::queue_limit() const {
  const size_t bytes =
      static_cast<size_t>(std::max(width_, 1)) * static_cast<size_t>(std::max(height_, 1)) * 4;
  return static_cast<int>(std::clamp<size_t>(kQueueBytes / bytes, 2, kQueueLimit));
}

void Player::restart_decoding() {
  demuxer_->restart_queues(with_sound_ && feed_);
  has_pending_ = false;
  sound_at_ = sound_left_ = 0;
  sound_written_ = 0;
  if (feed_) sound_feed_clear(feed_);
  std::lock_guard<std::mutex> lock(mutex_);
  sound_anchored_ = false;
}

bool Player::start(int64_t from_ms, uint32_t now, bool with_sound) {
  stop();
  from_ms = std::max<int64_t>(from_ms, 0);
  if (!demuxer_->seek(from_ms)) return false;
  with_sound_ = with_sound && has_sound_;
  if (with_sound_ && !feed_) feed_ = sound_feed_open(2, kSoundRate);
  restart_decoding();
  if (feed_) sound_feed_play(feed_, with_sound_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    decoded_all_ = false;
    from_ms_ = from_ms;
  }
  position_ms_ = from_ms;
  clock_ms_ = from_ms;
  last_time_ms_ = from_ms;
  last_now_ = now;
  ended_ = false;
  try {
    thread_ = std::thread(&Player::thread_main, this);
  } catch (...) {
    return false;
  }
  return true;
}

void Player::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (demuxer_)
    demuxer_->restart_queues(false);  // the packets read ahead are freed now, not at the next start
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
  spare_.clear();
  spare_.shrink_to_fit();
  pending_ = Picture();
  has_pending_ = false;
  if (feed_) {
    sound_feed_play(feed_, false);
    sound_feed_clear(feed_);
  }
}

void Player::set_sound_factor(float factor) {
  if (feed_) sound_feed_set_factor(feed_, factor);
}

// One packet of the file into its stream's queue; packets of streams we do
// not decode are dropped here.
void Player::read_ahead() {
  Demuxer& d = *demuxer_;
  if (d.read_packet() < 0) {
    d.read_end = true;  // the end, or bytes we cannot read on from: decode what is in
    return;
  }
  PacketQueue* queue = d.packet->stream_index == d.video_index                    ? &d.video_packets
                       : d.packet->stream_index == d.audio_index && !d.audio_done ? &d.audio_packets
                                                                                  : nullptr;
  if (queue && !queue->push(d.packet)) d.read_end = true;  // out of memory: play what is in
  ff().av_packet_unref(d.packet);
}

Player::Step Player::restart_from_top() {
  if (!demuxer_->rewind()) return Step::kFailed;
  restart_decoding();
  return Step::kDid;
}

Player::Step Player::picture_step() {
  Demuxer& d = *demuxer_;
  if (has_pending_) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<int>(queue_.size()) >= queue_limit()) return Step::kWaits;
    queue_.push_back(std::move(pending_));
    has_pending_ = false;
    changed_.notify_all();
    return Step::kDid;
  }
  if (d.video_done) return Step::kEnded;
  const int received = ff().avcodec_receive_frame(d.video, d.frame);
  if (received >= 0) {
    const int64_t t = d.picture_ms(d.frame);
    if (t == AV_NOPTS_VALUE) {
      ff().av_frame_unref(d.frame);
      return Step::kDid;
    }
    if (d.first_after_seek) {
      d.first_after_seek = false;
      if (t > from_ms_ + d.frame_step_ms) {
        // Landed past the target: go through from the top instead.
        ff().av_frame_unref(d.frame);
        return restart_from_top();
      }
    }
    // Pictures before a seek's target are decoded only to reach it; the one
    // that covers the target stays.
    if (t + d.frame_step_ms <= from_ms_) {
      ff().av_frame_unref(d.frame);
      return Step::kDid;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        pending_ = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    pending_.pixels.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    pending_.time_ms = std::max(t, from_ms_);
    has_pending_ = d.convert(d.frame, pending_.pixels.data(), width_, height_);
    ff().av_frame_unref(d.frame);
    return Step::kDid;
  }
  if (received != AVERROR_EOF) {
    if (!d.video_packets.empty()) {
      const bool ok = d.send(d.video, d.video_packets.packets.front());
      d.video_packets.pop();
      return ok ? Step::kDid : Step::kFailed;
    }
    if (!d.read_end) return Step::kNeedsPacket;
    if (!d.video_flushed) {
      d.video_flushed = true;
      d.send(d.video, nullptr);
      return Step::kDid;
    }
  }
  // A seek that found no picture to start from before the end: go through
  // from the top instead (a start past the end shows nothing either way).
  if (d.first_after_seek && !d.from_top && from_ms_ < duration_ms_) return restart_from_top();
  d.video_done = true;
  return Step::kEnded;
}

// `timed`: the feed is played in real time and the sound may wait for its
// room; otherwise what does not fit is dropped (nobody would make room, or
// the pictures must not wait for it).
Player::Step Player::sound_step(bool timed) {
  Demuxer& d = *demuxer_;
  if (sound_left_ > 0) {
    const uint64_t n = sound_feed_write(feed_, d.samples.data() + sound_at_ * 2, sound_left_);
    sound_at_ += n;
    sound_left_ -= n;
    sound_written_ += n;
    if (!timed) sound_left_ = 0;
    return n > 0 || sound_left_ == 0 ? Step::kDid : Step::kWaits;
  }
  if (d.audio_done) return Step::kEnded;
  const int received = ff().avcodec_receive_frame(d.audio, d.frame);
  if (received >= 0) {
    const int64_t t = d.frame_ms(d.audio_index, d.frame);
    const bool early =
        t != AV_NOPTS_VALUE && t + d.frame->nb_samples * 1000 / std::max(d.frame->sample_rate, 1) <= from_ms_;
    const int capacity =
        early || !d.resampler_for(d.frame) ? 0 : ff().swr_get_out_samples(d.resampler, d.frame->nb_samples);
    if (capacity <= 0) {
      ff().av_frame_unref(d.frame);
      return Step::kDid;
    }
    d.samples.resize(static_cast<size_t>(capacity) * 2);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(d.samples.data())};
    const int n = ff().swr_convert(d.resampler, out, capacity,
                                   const_cast<const uint8_t**>(d.frame->extended_data), d.frame->nb_samples);
    ff().av_frame_unref(d.frame);
    if (n <= 0) return Step::kDid;
    sound_at_ = 0;
    sound_left_ = static_cast<size_t>(n);
    if (sound_feed_dry(feed_)) {
      // A new stretch: sound that is already late on the picture clock is
      // dropped rather than played late, and the first frame written is
      // where the sound's position counts from.
      int64_t at_ms = t;
      if (at_ms == AV_NOPTS_VALUE)
        at_ms = sound_anchored_
                    ? sound_anchor_ms_ +
                          static_cast<int64_t>(sound_written_ - sound_anchor_frame_) * 1000 / kSoundRate
                    : from_ms_;
      const int64_t late_ms = timed ? clock_ms_.load() - at_ms : 0;
      if (late_ms > 0) {
        const size_t skip = std::min<size_t>(sound_left_, static_cast<size_t>(late_ms * kSoundRate / 1000));
        sound_at_ = skip;
        sound_left_ -= skip;
        at_ms += static_cast<int64_t>(skip) * 1000 / kSoundRate;
      }
      if (sound_left_ > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        sound_anchored_ = true;
        sound_anchor_frame_ = sound_written_;
        sound_anchor_ms_ = at_ms;
      }
    }
    return sound_step(timed);  // written at once, as far as it fits
  }
  if (received != AVERROR_EOF) {
    if (!d.audio_packets.empty()) {
      const bool ok = d.send(d.audio, d.audio_packets.packets.front());
      d.audio_packets.pop();
      return ok ? Step::kDid : Step::kFailed;
    }
    if (!d.read_end) return Step::kNeedsPacket;
    if (!d.audio_flushed) {
      d.audio_flushed = true;
      d.send(d.audio, nullptr);
      return Step::kDid;
    }
  }
  d.audio_done = true;
  d.audio_packets.clear();
  return Step::kEnded;
}

// The file is read ahead of both decoders (kPacketBytes), so that the
// pictures and the sound each decode as their own room allows: pictures
// while the queue has room, sound while the feed has. Files interleave the
// two coarsely (a second of pictures, then half a second of sound), and a
// thread that decoded in file order would wait for room for a picture while
// the feed, a second behind, ran dry.
void Player::thread_main() {
  Demuxer& d = *demuxer_;
  bool pictures_starve = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
    }
    const size_t queued = d.video_packets.bytes + d.audio_packets.bytes;
    // Sound waits for the feed only while it is played in real time, and
    // never while the pictures have nothing to decode and the read-ahead is
    // full of sound.
    const bool timed = !strict_ && sound_feed_clocked() && !(pictures_starve && queued >= kPacketBytes);
    const Step v = picture_step();
    const Step a = sound_step(timed);
    if (v == Step::kFailed || a == Step::kFailed) break;
    if (v == Step::kEnded && a == Step::kEnded) break;
    auto starved = [&] {
      return (v == Step::kNeedsPacket && d.video_packets.empty()) ||
             (a == Step::kNeedsPacket && d.audio_packets.empty());
    };
    // Read a packet while under the read-ahead, and past it as long as a
    // stream that has nothing to decode waits for one.
    bool read = false;
    while (!d.read_end && d.video_packets.bytes + d.audio_packets.bytes < kPacketHardBytes &&
           (starved() || (!read && d.video_packets.bytes + d.audio_packets.bytes < kPacketBytes))) {
      read_ahead();
      read = true;
    }
    pictures_starve = v == Step::kNeedsPacket && d.video_packets.empty();
    if (v == Step::kDid || a == Step::kDid || read) continue;
    // Both wait: for a picture to be taken (we are told) or for the feed to
    // play some of what it holds (we look again soon).
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(a == Step::kWaits ? 5 : 100), [&] {
      return stopping_ || (v == Step::kWaits && static_cast<int>(queue_.size()) < queue_limit());
    });
  }
  if (feed_) sound_feed_end(feed_);
  std::lock_guard<std::mutex> lock(mutex_);
  decoded_all_ = true;
  changed_.notify_all();
}

// The clock is the frame clock: the movie keeps the wall clock whatever its
// sound, and a feed that plays late, runs dry or plays into a silent device
// never holds the pictures back. For lip sync, while the sound plays (and
// has not run dry) the clock is steered toward the sound's position, by at
// most 1/kSteerShare of the frame's time: the two start together (late
// sound is dropped when a stretch starts), so this only takes up the
// device's latency and its clock's drift.
bool Player::update(uint32_t now, uint32_t* out, int pitch) {
  if (!thread_.joinable()) return false;
  const int64_t dt = std::max<int64_t>(static_cast<int32_t>(now - last_now_), 0);
  last_now_ = now;
  position_ms_ += dt;
  if (dt > 0 && sound_master()) {
    bool anchored;
    uint64_t anchor_frame;
    int64_t anchor_ms;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      anchored = sound_anchored_;
      anchor_frame = sound_anchor_frame_;
      anchor_ms = sound_anchor_ms_;
    }
    const uint64_t played = sound_feed_played(feed_);
    if (anchored && played > anchor_frame && !sound_feed_dry(feed_)) {
      const int64_t heard = anchor_ms + static_cast<int64_t>(played - anchor_frame) * 1000 / kSoundRate;
      const int64_t bound = (dt + kSteerShare - 1) / kSteerShare;
      position_ms_ += std::clamp(heard - position_ms_, -bound, bound);
    }
  }
  clock_ms_ = position_ms_;
  Picture shown;
  bool have = false;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + kStrictWait;
  for (;;) {
    while (!queue_.empty() && queue_.front().time_ms <= position_ms_ &&
           (limit_ms_ <= 0 || queue_.front().time_ms < limit_ms_)) {
      if (have) spare_.push_back(std::move(shown));
      shown = std::move(queue_.front());
      queue_.pop_front();
      last_time_ms_ = shown.time_ms;
      have = true;
      changed_.notify_all();
    }
    // A virtual clock waits for the picture that is due, so that every run
    // shows the same one.
    if (!strict_ || decoded_all_ || !queue_.empty()) break;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) break;
  }
  if (decoded_all_ && queue_.empty() && position_ms_ >= last_time_ms_ + frame_step_ms_ &&
      (!feed_ || !with_sound_ || strict_ || !sound_feed_clocked() || sound_feed_drained(feed_)))
    ended_ = true;
  if (!have) return false;
  for (int y = 0; y < height_; ++y)
    std::memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                shown.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width_),
                static_cast<size_t>(width_) * 4);
  if (static_cast<int>(spare_.size()) < 2) spare_.push_back(std::move(shown));
  return true;
}

int Player::decode_all(int64_t* last_time_ms, std::vector<Picture>* pictures) {
  stop();
  if (!demuxer_->seek(0)) return -1;
  demuxer_->draining = false;
  demuxer_->bad_packets = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    from_ms_ = 0;
  }
  with_sound_ = false;
  int count = 0;
  Demuxer& d = *demuxer_;
  std::vector<uint32_t> pixels(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  int64_t last = -1;
  for (;;) {
    if (!d.draining) {
      const int r = d.read_packet();
      if (r < 0) {
        d.draining = true;
        d.send(d.video, nullptr);
        if (d.audio) d.send(d.audio, nullptr);
      } else {
        AVCodecContext* c = d.packet->stream_index == d.video_index   ? d.video
                            : d.packet->stream_index == d.audio_index ? d.audio
                                                                      : nullptr;
        const bool ok = !c || d.send(c, d.packet);
        ff().av_packet_unref(d.packet);
        if (!ok) break;
      }
    }
    bool any = false;
    while (ff().avcodec_receive_frame(d.video, d.frame) >= 0) {
      any = true;
      last = d.picture_ms(d.frame);
      if (d.convert(d.frame, pixels.data(), width_, height_)) {
        ++count;
        if (pictures) pictures->push_back(Picture{pixels, last});
      }
      ff().av_frame_unref(d.frame);
    }
    while (d.audio && ff().avcodec_receive_frame(d.audio, d.frame) >= 0) {
      any = true;
      ff().av_frame_unref(d.frame);
    }
    if (d.draining && !any) break;
  }
  if (last_time_ms) *last_time_ms = last;
  return count;
}

}  // namespace kiv::video
