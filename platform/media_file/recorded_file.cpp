/*
 * Inspects a recording file with FFmpeg and turns an interrupted one into an ordinary file.
 * inspect_recorded_file first requires a single AAC audio stream. It then reads raw box headers to
 * decide whether the file is still fragmented. For a fragmented file it takes the end time of the
 * packets that read whole, minus the priming of an AAC encoder set up like the stream; for any
 * other file it takes the container's duration. It then tries to decode the first packets.
 * finish_interrupted_recording passes the inspected values to rewrite_unfragmented and turns a
 * failing status into text.
 */
#include "platform/media_file/recorded_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/media_file/ffmpeg_handles.h"
#include "platform/media_file/rewrite.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace norvane::platform::media_file {
namespace {

// The libraries' own chatter would clutter standard error, which carries the
// host's diagnostics (the writer's service silences it the same way).
void quiet() {
  // The lambda runs only once per process, since static initialization is done once even across
  // threads; later calls only touch the flag.
  static const bool done = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)done;
}

std::string av_text(int error) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(error, text.data(), text.size());
  return text.data();
}

// Reads `count` bytes as a big-endian unsigned number, the way box sizes are stored: 00 00 01 00
// with count 4 gives 256.
std::uint64_t read_be(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// A fragmented file has movie fragments at its top level, or announces them
// in its movie header ('mvex'). Only box headers are read.
bool is_fragmented(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return false;
  bool fragmented = false;
  long offset = 0;
  // Room for the 8-byte box header plus a 64-bit extended size.
  unsigned char header[16];
  while (!fragmented && std::fseek(file, offset, SEEK_SET) == 0 &&
         std::fread(header, 1, 8, file) == 8) {
    std::uint64_t size = read_be(header, 4);
    std::uint64_t header_size = 8;
    // A size of 1 means the real size follows the type as 64 bits, making the header 16 bytes
    // long.
    if (size == 1) {
      if (std::fread(header + 8, 1, 8, file) != 8) break;
      size = read_be(header + 8, 8);
      header_size = 16;
    }
    const std::string type(reinterpret_cast<const char*>(header + 4), 4);
    if (type == "moof" || type == "mfra") fragmented = true;
    if (type == "moov") {
      // Children of the movie header, looking for 'mvex'.
      std::uint64_t child = header_size;
      unsigned char child_header[8];
      // Children start right after the moov header; `child + 8 <= size` keeps each read inside the
      // moov box.
      while (child + 8 <= size &&
             std::fseek(file, offset + static_cast<long>(child), SEEK_SET) == 0 &&
             std::fread(child_header, 1, 8, file) == 8) {
        const std::uint64_t child_size = read_be(child_header, 4);
        if (std::memcmp(child_header + 4, "mvex", 4) == 0) fragmented = true;
        // A child size under 8 would not move past its own header, so the scan stops instead of
        // looping.
        if (child_size < 8) break;
        child += child_size;
      }
    }
    // A box that does not advance the offset ends the scan. Example: an 'ftyp' of size 24 at
    // offset 0 puts the next header at offset 24.
    if (size == 0 || size < header_size) break;  // to the end of the file, or nonsense
    offset += static_cast<long>(size);
  }
  std::fclose(file);
  return fragmented;
}

// The encoder's priming for this stream: what the writer's encoder puts in
// front of the audio (its timestamps start with it).
std::int64_t encoder_priming(const AVCodecParameters& parameters) {
  constexpr std::int64_t kUsualPriming = 1024;
  // Failing to find, allocate or open the encoder falls back to kUsualPriming.
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr) return kUsualPriming;
  CodecContext encoder{avcodec_alloc_context3(codec)};
  if (encoder.ctx == nullptr) return kUsualPriming;
  encoder.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder.ctx->sample_rate = parameters.sample_rate;
  av_channel_layout_default(&encoder.ctx->ch_layout, parameters.ch_layout.nb_channels);
  encoder.ctx->time_base = AVRational{1, parameters.sample_rate};
  if (avcodec_open2(encoder.ctx, codec, nullptr) < 0) return kUsualPriming;
  // initial_padding is counted in samples at the stream's rate, the same unit as `frames`.
  return encoder.ctx->initial_padding;
}

// Some audio decodes: the first packets give at least one frame.
bool first_packets_decode(const AVCodecParameters& parameters, AVFormatContext* input) {
  const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
  if (codec == nullptr) return false;
  CodecContext decoder{avcodec_alloc_context3(codec)};
  Frame frame;
  Packet packet;
  if (decoder.ctx == nullptr || frame.frame == nullptr || packet.pkt == nullptr) return false;
  if (avcodec_parameters_to_context(decoder.ctx, &parameters) < 0) return false;
  if (avcodec_open2(decoder.ctx, codec, nullptr) < 0) return false;
  // Rewinds stream 0 to its start, because the packet count may already have read the file to its
  // end.
  if (av_seek_frame(input, 0, 0, AVSEEK_FLAG_BACKWARD) < 0) return false;
  // A decoder may need several packets before its first frame, so up to 8 are tried. A corrupt
  // packet or a refused send ends the test as a failure.
  for (int tries = 0; tries < 8 && av_read_frame(input, packet.pkt) >= 0; ++tries) {
    const bool whole = (packet.pkt->flags & AV_PKT_FLAG_CORRUPT) == 0;
    const int sent = whole ? avcodec_send_packet(decoder.ctx, packet.pkt) : -1;
    av_packet_unref(packet.pkt);
    if (sent < 0) return false;
    if (avcodec_receive_frame(decoder.ctx, frame.frame) >= 0 && frame.frame->nb_samples > 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::expected<RecordedFile, std::string> inspect_recorded_file(const std::string& path) {
  quiet();
  InputContext input;
  int rc = avformat_open_input(&input.ctx, path.c_str(), nullptr, nullptr);
  if (rc < 0) return std::unexpected(av_text(rc));
  // Any file that is not exactly one AAC audio stream with a positive rate is rejected with
  // kNoAudioStream.
  if (input.ctx->nb_streams != 1 ||
      input.ctx->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
      input.ctx->streams[0]->codecpar->codec_id != AV_CODEC_ID_AAC ||
      input.ctx->streams[0]->codecpar->sample_rate <= 0) {
    return std::unexpected(std::string(kNoAudioStream));
  }
  const AVStream* stream = input.ctx->streams[0];
  const AVCodecParameters& parameters = *stream->codecpar;
  // One sample as a time base, used to convert durations into frames.
  const AVRational samples{1, parameters.sample_rate};

  RecordedFile found;
  found.sample_rate = parameters.sample_rate;
  found.interrupted = is_fragmented(path);
  if (found.interrupted) {
    // The packets that read whole; a torn last fragment ends the count.
    Packet packet;
    if (packet.pkt == nullptr) return std::unexpected(av_text(AVERROR(ENOMEM)));
    std::int64_t end = 0;
    std::int64_t packets = 0;
    while ((rc = av_read_frame(input.ctx, packet.pkt)) >= 0) {
      const bool whole = (packet.pkt->flags & AV_PKT_FLAG_CORRUPT) == 0;
      if (whole && packet.pkt->pts != AV_NOPTS_VALUE) {
        // Negative durations count as 0. Example: packets at pts 0 and 1024, each with duration
        // 1024, give end 2048.
        end = std::max(end, packet.pkt->pts + std::max<std::int64_t>(packet.pkt->duration, 0));
        ++packets;
      }
      av_packet_unref(packet.pkt);
      // The first corrupt packet marks the file cut short and stops the count, so nothing after it
      // is counted.
      if (!whole) {
        found.cut_short = true;
        break;
      }
    }
    // A read error other than end of file also marks the file cut short, keeping the count so far.
    if (rc < 0 && rc != AVERROR_EOF) found.cut_short = true;
    if (packets == 0) return std::unexpected(std::string(kNoAudioPacket));
    found.priming = encoder_priming(parameters);
    // Example: with time base 1/48000, end 48128 and priming 1024 give 47104 frames; the result is
    // clamped at 0 when the priming exceeds the end.
    found.frames =
        std::max<std::int64_t>(av_rescale_q(end, stream->time_base, samples) - found.priming, 0);
  } else {
    // A finished file: the container's duration already leaves the priming out.
    if (input.ctx->duration == AV_NOPTS_VALUE || input.ctx->duration <= 0) {
      return std::unexpected(std::string(kNoAudioPacket));
    }
    // Example: a duration of 2.5 s in AV_TIME_BASE units at 44100 Hz gives 110250 frames.
    found.frames = av_rescale_q(input.ctx->duration, AVRational{1, AV_TIME_BASE}, samples);
  }
  // Runs in both cases, so a file with frames counted is still rejected if its first packets do
  // not decode.
  if (!first_packets_decode(parameters, input.ctx)) {
    return std::unexpected(std::string(kAudioDoesNotDecode));
  }
  return found;
}

std::expected<void, std::string> finish_interrupted_recording(const std::string& path,
                                                              const RecordedFile& file) {
  quiet();
  // `file` is expected to come from inspect_recorded_file on the same path, since its priming,
  // frames and cut_short steer how the packets are copied.
  const OSStatus status = rewrite_unfragmented(path, file.priming, file.frames, file.cut_short);
  if (status != kNoErr) return std::unexpected(av_text(status));
  return {};
}

}  // namespace norvane::platform::media_file
