#pragma once

// Owners of the FFmpeg objects the writer, the rewrite and the inspection of
// recordings share. Internal to this folder.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace norvane::platform::media_file {

inline constexpr int kFramesPerPacket = 1024;
// Apple's M4A brand for the 'm4af' file type.
inline constexpr const char* kMuxerName = "ipod";

struct Dict {
  AVDictionary* dict = nullptr;
  ~Dict() { av_dict_free(&dict); }
  void set(const char* key, const char* value) { av_dict_set(&dict, key, value, 0); }
};

struct InputContext {
  AVFormatContext* ctx = nullptr;
  ~InputContext() { avformat_close_input(&ctx); }
};

struct OutputContext {
  AVFormatContext* ctx = nullptr;
  ~OutputContext() { close(); }
  void close() {
    if (ctx == nullptr) return;
    if (ctx->pb != nullptr) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
    ctx = nullptr;
  }
};

struct Packet {
  AVPacket* pkt = av_packet_alloc();
  ~Packet() { av_packet_free(&pkt); }
};

struct CodecContext {
  AVCodecContext* ctx = nullptr;
  ~CodecContext() { avcodec_free_context(&ctx); }
};

struct Frame {
  AVFrame* frame = av_frame_alloc();
  ~Frame() { av_frame_free(&frame); }
};

}  // namespace norvane::platform::media_file
