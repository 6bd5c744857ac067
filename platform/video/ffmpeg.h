// FFmpeg, loaded when the first movie opens. Its libraries and what they
// pull in (well over a hundred shared objects) take tens of milliseconds
// and megabytes to map: a game that plays no movie never pays for them.
// The codecs' libraries load for every movie; libavformat (with a tree of
// its own: network, disc and tracker-module libraries) only for the
// Windows Media ones, whose container we leave to it. System streams are
// read by our own reader (mpeg_stream.h).
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kiv::video {

// Every FFmpeg function the player calls, with the library that holds it.
#define KIV_FFMPEG_FUNCTIONS(X)             \
  X(avutil, av_dict_free)                   \
  X(avutil, av_dict_set)                    \
  X(avutil, av_frame_alloc)                 \
  X(avutil, av_frame_free)                  \
  X(avutil, av_frame_unref)                 \
  X(avutil, av_free)                        \
  X(avutil, av_freep)                       \
  X(avutil, av_log_set_level)               \
  X(avutil, av_malloc)                      \
  X(avutil, av_rescale_q)                   \
  X(swresample, swr_alloc_set_opts2)        \
  X(swresample, swr_convert)                \
  X(swresample, swr_free)                   \
  X(swresample, swr_get_out_samples)        \
  X(swresample, swr_init)                   \
  X(swscale, sws_freeContext)               \
  X(swscale, sws_getCachedContext)          \
  X(swscale, sws_scale)                     \
  X(avcodec, av_parser_close)               \
  X(avcodec, av_parser_init)                \
  X(avcodec, av_parser_parse2)              \
  X(avcodec, av_packet_alloc)               \
  X(avcodec, av_packet_free)                \
  X(avcodec, av_packet_ref)                 \
  X(avcodec, av_packet_unref)               \
  X(avcodec, avcodec_alloc_context3)        \
  X(avcodec, avcodec_find_decoder)          \
  X(avcodec, avcodec_flush_buffers)         \
  X(avcodec, avcodec_free_context)          \
  X(avcodec, avcodec_open2)                 \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_receive_frame)         \
  X(avcodec, avcodec_send_packet)

// ... and libavformat's, for the Windows Media container.
#define KIV_AVFORMAT_FUNCTIONS(X)        \
  X(avformat, av_find_best_stream)       \
  X(avformat, av_find_input_format)      \
  X(avformat, av_read_frame)             \
  X(avformat, avformat_alloc_context)    \
  X(avformat, avformat_close_input)      \
  X(avformat, avformat_find_stream_info) \
  X(avformat, avformat_flush)            \
  X(avformat, avformat_open_input)       \
  X(avformat, avformat_seek_file)        \
  X(avformat, avio_alloc_context)        \
  X(avformat, avio_context_free)         \
  X(avformat, avio_seek)

#define KIV_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
struct Ffmpeg {
  KIV_FFMPEG_FUNCTIONS(KIV_FFMPEG_POINTER)
};
struct Avformat {
  KIV_AVFORMAT_FUNCTIONS(KIV_FFMPEG_POINTER)
};
#undef KIV_FFMPEG_POINTER

// Loads the libraries at the first call (any thread; later calls only
// read). Null when one of them or one function is missing: `why` (when
// given) gets the loader's message, which is also written to stderr once.
const Ffmpeg* ffmpeg_load(std::string* why = nullptr);
// The loaded functions; only after ffmpeg_load() has returned them.
const Ffmpeg& ff();
// libavformat, the same way, after ffmpeg_load() has succeeded.
const Avformat* avformat_load(std::string* why = nullptr);
const Avformat& avf();
// The shared object avformat_load() maps (tests look for it).
const char* avformat_soname();

}  // namespace kiv::video
