// The extended audio file service on libavformat + libavcodec.
//
// While recording, the file is a fragmented MPEG-4 file whose fragments (half
// a second each) are flushed to the file as soon as they are cut, so a
// process that dies leaves a file that plays up to its last half second or so.
// dispose() then rewrites the recording as an ordinary, fully indexed MPEG-4
// audio file (index in front) beside it and renames it over the fragmented
// one, so at every moment the path holds one playable file.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/media_file/ext_audio_file.h"
#include "platform/media_file/ffmpeg_handles.h"
#include "platform/media_file/rewrite.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

namespace norvane::platform::media_file {
namespace {

// Fragment length while recording. A fragment reaches the file once the next
// packet starts past it, so a crash costs up to this plus the encoder's delay;
// half a second keeps the loss under a second with room to spare. At 48 kHz
// that is 24 packets (kRecordingFragmentFrames), which the writer paces by.
constexpr const char* kFragmentMicroseconds = "500000";

bool valid_client_format(const StreamDescription& c, const StreamDescription& file) {
  if (c.format_id != kAudioFormatLinearPCM || c.frames_per_packet != 1) return false;
  if (c.sample_rate != file.sample_rate || c.channels_per_frame != file.channels_per_frame) {
    return false;
  }
  const std::uint32_t layout =
      c.format_flags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsSignedInteger |
                        kAudioFormatFlagIsPacked | (1u << 5));
  if (layout == (kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked)) {
    return c.bits_per_channel == 32 && c.bytes_per_frame == 4 * c.channels_per_frame &&
           c.bytes_per_packet == c.bytes_per_frame;
  }
  if (layout == (kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked)) {
    return c.bits_per_channel == 16 && c.bytes_per_frame == 2 * c.channels_per_frame &&
           c.bytes_per_packet == c.bytes_per_frame;
  }
  return false;
}

class FfmpegAudioFile;

class FfmpegConverter final : public AudioConverter {
 public:
  explicit FfmpegConverter(FfmpegAudioFile& file) : file_(file) {}
  OSStatus set_encode_bit_rate(std::uint32_t bits_per_second) override;

 private:
  FfmpegAudioFile& file_;
};

class FfmpegAudioFile final : public ExtAudioFile {
 public:
  FfmpegAudioFile(std::string path, const StreamDescription& format, AVFormatContext* muxer)
      : path_(std::move(path)), format_(format), converter_(*this) {
    muxer_.ctx = muxer;
    // Held until the file is finished (or the process dies): the start-up
    // recovery of another process leaves a locked file alone.
    lock_fd_ = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock_fd_ >= 0) ::flock(lock_fd_, LOCK_EX | LOCK_NB);
  }

  ~FfmpegAudioFile() override {
    release();
    unlock();
  }

  OSStatus set_client_data_format(const StreamDescription& client) override {
    if (closed_ || started_) return kInvalidOperationOrder;
    if (!valid_client_format(client, format_)) return kUnsupportedDataFormat;
    client_ = client;
    has_client_ = true;
    return kNoErr;
  }

  OSStatus get_audio_converter(AudioConverter** converter) override {
    if (converter == nullptr) return kParamErr;
    if (closed_) return kInvalidOperationOrder;
    *converter = &converter_;
    return kNoErr;
  }

  OSStatus set_bit_rate(std::uint32_t bits_per_second) {
    if (closed_ || started_) return kInvalidOperationOrder;
    if (bits_per_second == 0) return kParamErr;
    bit_rate_ = bits_per_second;
    return kNoErr;
  }

  OSStatus write(std::uint32_t frames, const void* data, std::uint32_t byte_size) override {
    if (closed_ || !has_client_) return kInvalidOperationOrder;
    if (frames == 0) return kNoErr;
    if (data == nullptr ||
        static_cast<std::uint64_t>(byte_size) < std::uint64_t{frames} * client_.bytes_per_frame) {
      return kParamErr;
    }
    if (const OSStatus st = start(); st != kNoErr) return st;
    const bool is_float = (client_.format_flags & kAudioFormatFlagIsFloat) != 0;
    const int channels = static_cast<int>(client_.channels_per_frame);
    std::uint32_t done = 0;
    while (done < frames) {
      const int take =
          std::min(kFramesPerPacket - fill_,
                   static_cast<int>(std::min<std::uint32_t>(frames - done, kFramesPerPacket)));
      if (fill_ == 0) {
        const int rc = av_frame_make_writable(frame_);
        if (rc < 0) return rc;
      }
      if (is_float) {
        const float* src = static_cast<const float*>(data) + std::size_t{done} * channels;
        deinterleave(src, take, channels);
      } else {
        const std::int16_t* src =
            static_cast<const std::int16_t*>(data) + std::size_t{done} * channels;
        deinterleave(src, take, channels);
      }
      fill_ += take;
      done += static_cast<std::uint32_t>(take);
      if (fill_ == kFramesPerPacket) {
        fill_ = 0;
        frame_->nb_samples = kFramesPerPacket;
        frame_->pts = next_pts_;
        next_pts_ += kFramesPerPacket;
        if (const OSStatus st = encode(frame_); st != kNoErr) return st;
      }
    }
    return kNoErr;
  }

  OSStatus dispose() override {
    if (closed_) return kInvalidOperationOrder;
    OSStatus status = finish_fragmented();
    const std::int64_t priming = priming_;
    const std::int64_t frames = next_pts_;
    release();
    closed_ = true;
    if (status != kNoErr) return status;

    status = rewrite_unfragmented(path_, priming, frames);
    unlock();
    return status;
  }

 private:
  template <typename Sample>
  void deinterleave(const Sample* src, int frames, int channels) {
    for (int ch = 0; ch < channels; ++ch) {
      float* dst = reinterpret_cast<float*>(frame_->extended_data[ch]) + fill_;
      const Sample* s = src + ch;
      for (int i = 0; i < frames; ++i, s += channels) {
        if constexpr (std::is_same_v<Sample, float>) {
          dst[i] = *s;
        } else {
          dst[i] = static_cast<float>(*s) * (1.0f / 32768.0f);
        }
      }
    }
  }

  // The encoder and the fragmented stream are set up on the first write (or
  // at dispose), once the bit rate can no longer change.
  OSStatus start() {
    if (started_) return kNoErr;
    if (start_status_ != kNoErr) return start_status_;
    start_status_ = open_encoder_and_header();
    if (start_status_ == kNoErr) started_ = true;
    return start_status_;
  }

  OSStatus open_encoder_and_header() {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) return AVERROR_ENCODER_NOT_FOUND;
    encoder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (encoder_ == nullptr || frame_ == nullptr || packet_ == nullptr) return AVERROR(ENOMEM);
    const int rate = static_cast<int>(format_.sample_rate);
    const int channels = static_cast<int>(format_.channels_per_frame);
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = rate;
    av_channel_layout_default(&encoder_->ch_layout, channels);
    encoder_->bit_rate = bit_rate_;
    encoder_->time_base = AVRational{1, rate};
    if ((muxer_.ctx->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
      encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int rc = avcodec_open2(encoder_, codec, nullptr);
    if (rc < 0) return rc;
    if (encoder_->frame_size != kFramesPerPacket) return kUnsupportedDataFormat;
    priming_ = encoder_->initial_padding;

    stream_ = avformat_new_stream(muxer_.ctx, nullptr);
    if (stream_ == nullptr) return AVERROR(ENOMEM);
    rc = avcodec_parameters_from_context(stream_->codecpar, encoder_);
    if (rc < 0) return rc;
    stream_->time_base = encoder_->time_base;

    Dict opts;
    opts.set("movflags", "empty_moov+default_base_moof");
    opts.set("frag_duration", kFragmentMicroseconds);
    rc = avformat_write_header(muxer_.ctx, &opts.dict);
    if (rc < 0) return rc;
    avio_flush(muxer_.ctx->pb);

    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = rate;
    frame_->nb_samples = kFramesPerPacket;
    rc = av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
    if (rc < 0) return rc;
    rc = av_frame_get_buffer(frame_, 0);
    if (rc < 0) return rc;
    return kNoErr;
  }

  // Sends one frame (nullptr: end of stream) and muxes every packet it yields;
  // bytes of a finished fragment reach the file before this returns.
  OSStatus encode(AVFrame* frame) {
    int rc = avcodec_send_frame(encoder_, frame);
    if (rc < 0) return rc;
    while ((rc = avcodec_receive_packet(encoder_, packet_)) >= 0) {
      // Timestamps start at 0 with the priming included; dispose() moves them back.
      if (packet_->pts != AV_NOPTS_VALUE) packet_->pts += priming_;
      if (packet_->dts != AV_NOPTS_VALUE) packet_->dts += priming_;
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      rc = av_write_frame(muxer_.ctx, packet_);
      av_packet_unref(packet_);
      if (rc < 0) return rc;
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) return rc;
    avio_flush(muxer_.ctx->pb);
    return muxer_.ctx->pb->error < 0 ? muxer_.ctx->pb->error : kNoErr;
  }

  OSStatus finish_fragmented() {
    if (const OSStatus st = start(); st != kNoErr) return st;
    if (fill_ > 0) {
      frame_->nb_samples = fill_;
      frame_->pts = next_pts_;
      next_pts_ += fill_;
      fill_ = 0;
      if (const OSStatus st = encode(frame_); st != kNoErr) return st;
    }
    if (const OSStatus st = encode(nullptr); st != kNoErr) return st;
    int rc = av_write_trailer(muxer_.ctx);
    if (rc < 0) return rc;
    rc = avio_closep(&muxer_.ctx->pb);
    if (rc < 0) return rc;
    return kNoErr;
  }

  void unlock() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
  }

  void release() {
    muxer_.close();
    avcodec_free_context(&encoder_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    stream_ = nullptr;
  }

  std::string path_;
  StreamDescription format_;
  StreamDescription client_{};
  bool has_client_ = false;
  FfmpegConverter converter_;
  std::int64_t bit_rate_ = 0;  // 0: the encoder's default
  OutputContext muxer_;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int fill_ = 0;
  std::int64_t next_pts_ = 0;
  std::int64_t priming_ = 0;
  bool started_ = false;
  OSStatus start_status_ = kNoErr;
  bool closed_ = false;
  int lock_fd_ = -1;
};

OSStatus FfmpegConverter::set_encode_bit_rate(std::uint32_t bits_per_second) {
  return file_.set_bit_rate(bits_per_second);
}

bool valid_utf8(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p != 0) {
    const unsigned char c = *p;
    int extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07u;
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (*p & 0x3Fu);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
}

class FfmpegAudioFileService final : public AudioFileService {
 public:
  // Failures reach callers as statuses; the libraries' own chatter would only
  // clutter standard error, which carries the host's diagnostics.
  FfmpegAudioFileService() { av_log_set_level(AV_LOG_QUIET); }

  std::expected<FileUrl, UrlFailure> file_url_from_path(const char* path) override {
    if (path == nullptr || !valid_utf8(path)) return std::unexpected(UrlFailure::kString);
    if (*path == '\0') return std::unexpected(UrlFailure::kUrl);
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected(UrlFailure::kUrl);
    return FileUrl{absolute.lexically_normal().string()};
  }

  std::expected<std::unique_ptr<ExtAudioFile>, OSStatus> create_with_url(
      const FileUrl& url, std::uint32_t file_type, const StreamDescription& format,
      bool erase) override {
    if (file_type != kAudioFileM4AType) return std::unexpected(kUnsupportedFileType);
    const double rate = format.sample_rate;
    if (format.format_id != kAudioFormatMPEG4AAC || !(rate >= 8000 && rate <= 96000) ||
        rate != std::floor(rate) || format.channels_per_frame < 1 ||
        format.channels_per_frame > 8 ||
        (format.frames_per_packet != 0 && format.frames_per_packet != kFramesPerPacket)) {
      return std::unexpected(kUnsupportedDataFormat);
    }
    if (url.path.empty()) return std::unexpected(kParamErr);
    std::error_code ec;
    if (!erase && std::filesystem::exists(url.path, ec)) return std::unexpected(kFileExists);

    OutputContext muxer;
    int rc = avformat_alloc_output_context2(&muxer.ctx, nullptr, kMuxerName, url.path.c_str());
    if (rc < 0) return std::unexpected(rc);
    // Opening truncates: the erase flag's replacement happens here.
    rc = avio_open(&muxer.ctx->pb, url.path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return std::unexpected(rc);
    AVFormatContext* ctx = muxer.ctx;
    muxer.ctx = nullptr;
    return std::make_unique<FfmpegAudioFile>(url.path, format, ctx);
  }
};

}  // namespace

AudioFileService& system_audio_file_service() {
  static FfmpegAudioFileService service;
  return service;
}

}  // namespace norvane::platform::media_file
