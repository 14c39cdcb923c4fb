/*
 * Decodes an audio file with libavformat and libavcodec into interleaved floats, and also reads
 * the raw file bytes to list its top-level MPEG-4 boxes and whether 'moov' holds 'mvex'. open()
 * fills an Input with the demuxer and decoder contexts, and both decode_file and
 * first_time_after_seek start from it. Input's destructor frees whatever open reached, even after
 * a failed step. tone_power is a Goertzel filter over one buffer, and tone_windows applies it to
 * consecutive windows that do not overlap.
 */
#include "platform/media_file/testing/decoded_file.h"

#include <cmath>
#include <cstdio>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace norvane::platform::media_file::testing {
namespace {

// The libav free functions accept null pointers, so this destructor is correct after a partial
// open() or a failed allocation of dec.
struct Input {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ~Input() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }
};

std::string step_error(const char* step, int rc) {
  return std::string(step) + " " + std::to_string(rc);
}

// Refuses any file without exactly one stream, because every caller reads streams[0]. pkt_timebase
// is copied so the decoder reads packet timestamps in the stream's time base.
std::expected<void, std::string> open(Input& in, const std::string& path) {
  if (int rc = avformat_open_input(&in.fmt, path.c_str(), nullptr, nullptr); rc < 0) {
    return std::unexpected(step_error("open", rc));
  }
  if (int rc = avformat_find_stream_info(in.fmt, nullptr); rc < 0) {
    return std::unexpected(step_error("stream info", rc));
  }
  if (in.fmt->nb_streams != 1) return std::unexpected("expected one stream");
  const AVCodecParameters* par = in.fmt->streams[0]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return std::unexpected("no decoder");
  in.dec = avcodec_alloc_context3(codec);
  if (int rc = avcodec_parameters_to_context(in.dec, par); rc < 0) {
    return std::unexpected(step_error("parameters", rc));
  }
  in.dec->pkt_timebase = in.fmt->streams[0]->time_base;
  if (int rc = avcodec_open2(in.dec, codec, nullptr); rc < 0) {
    return std::unexpected(step_error("decoder", rc));
  }
  return {};
}

// Copies only planar float and packed float, and other sample formats add nothing. Both paths give
// interleaved output: a stereo frame of 2 samples appends L0 R0 L1 R1.
void append(const AVFrame* frame, std::vector<float>& out) {
  const int channels = frame->ch_layout.nb_channels;
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  for (int i = 0; i < frame->nb_samples; ++i) {
    for (int ch = 0; ch < channels; ++ch) {
      if (fmt == AV_SAMPLE_FMT_FLTP) {
        out.push_back(reinterpret_cast<const float*>(frame->extended_data[ch])[i]);
      } else if (fmt == AV_SAMPLE_FMT_FLT) {
        out.push_back(reinterpret_cast<const float*>(frame->data[0])[i * channels + ch]);
      }
    }
  }
}

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Walks top-level boxes, each a 32-bit size and a 4-character type. Size 1 means a 64-bit size
// follows and the header is 16 bytes; size 0 means the box runs to the end of the bytes. A size
// below its header ends the walk.
void scan_boxes(const std::string& bytes, DecodedFile& out) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t pos = 0;
  while (pos + 8 <= bytes.size()) {
    std::uint64_t size = be32(data + pos);
    std::string type(bytes, pos + 4, 4);
    std::size_t header = 8;
    // If size is 1 and fewer than 16 bytes remain, size stays 1, which is below the 8-byte header,
    // so the loop stops.
    if (size == 1 && pos + 16 <= bytes.size()) {
      size = (std::uint64_t{be32(data + pos + 8)} << 32) | be32(data + pos + 12);
      header = 16;
    } else if (size == 0) {
      size = bytes.size() - pos;
    }
    if (size < header) break;
    out.top_level_boxes.push_back(type);
    if (type == "moov") {
      std::size_t child = pos + header;
      // Looks one level into 'moov' only. It is bounded by both the box end and the data, and a
      // child smaller than 8 bytes stops it after its type has been checked.
      while (child + 8 <= pos + size && child + 8 <= bytes.size()) {
        const std::uint32_t child_size = be32(data + child);
        if (std::string(bytes, child + 4, 4) == "mvex") out.moov_has_mvex = true;
        if (child_size < 8) break;
        child += child_size;
      }
    }
    pos += size;
  }
}

}  // namespace

// Takes every channels-th sample starting at index: with 2 channels, index 1 yields samples 1, 3,
// 5 and so on.
std::vector<float> DecodedFile::channel(int index) const {
  std::vector<float> out;
  for (std::size_t i = static_cast<std::size_t>(index); i < samples.size();
       i += static_cast<std::size_t>(channels)) {
    out.push_back(samples[i]);
  }
  return out;
}

std::expected<DecodedFile, std::string> decode_file(const std::string& path) {
  Input in;
  if (auto opened = open(in, path); !opened) return std::unexpected(opened.error());
  DecodedFile out;
  const AVStream* st = in.fmt->streams[0];
  out.codec = avcodec_get_name(st->codecpar->codec_id);
  out.sample_rate = st->codecpar->sample_rate;
  out.channels = st->codecpar->ch_layout.nb_channels;
  out.bit_rate = st->codecpar->bit_rate;
  // Prefers the stream's duration in its own time base, and otherwise uses the container's, which
  // is in AV_TIME_BASE units.
  if (st->duration != AV_NOPTS_VALUE) {
    out.duration_seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
  } else if (in.fmt->duration != AV_NOPTS_VALUE) {
    out.duration_seconds = static_cast<double>(in.fmt->duration) / AV_TIME_BASE;
  }
  int rc = 0;
  // After each packet, every frame the decoder has ready is drained. A send failure aborts the
  // decode, and a negative read result ends the loop.
  while ((rc = av_read_frame(in.fmt, in.pkt)) >= 0) {
    rc = avcodec_send_packet(in.dec, in.pkt);
    av_packet_unref(in.pkt);
    if (rc < 0) return std::unexpected(step_error("send packet", rc));
    while (avcodec_receive_frame(in.dec, in.frame) >= 0) append(in.frame, out.samples);
  }
  // A null packet puts the decoder into draining mode, so frames it still buffers come out in the
  // loop below.
  avcodec_send_packet(in.dec, nullptr);
  while (avcodec_receive_frame(in.dec, in.frame) >= 0) append(in.frame, out.samples);

  // If the file cannot be reopened, file_bytes stays 0 and no boxes are listed.
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  out.file_bytes = static_cast<std::int64_t>(bytes.size());
  scan_boxes(bytes, out);
  return out;
}

// Converts seconds to ticks of the stream's time base and seeks backward to a point at or before
// them, then answers the first read packet's pts in seconds. With a 1/44100 time base, 2.0 s gives
// a target of 88200.
std::expected<double, std::string> first_time_after_seek(const std::string& path, double seconds) {
  Input in;
  if (auto opened = open(in, path); !opened) return std::unexpected(opened.error());
  const AVStream* st = in.fmt->streams[0];
  const auto target = static_cast<std::int64_t>(seconds / av_q2d(st->time_base));
  if (int rc = av_seek_frame(in.fmt, 0, target, AVSEEK_FLAG_BACKWARD); rc < 0) {
    return std::unexpected(step_error("seek", rc));
  }
  if (int rc = av_read_frame(in.fmt, in.pkt); rc < 0)
    return std::unexpected(step_error("read", rc));
  const double t = static_cast<double>(in.pkt->pts) * av_q2d(st->time_base);
  av_packet_unref(in.pkt);
  return t;
}

// The Goertzel recurrence is s0 = x + 2cos(w)*s1 - s2, with w = 2*pi*f/rate. The final power is
// divided by N squared so it does not grow with length. A unit sine that completes whole cycles at
// f gives about 0.25.
double tone_power(const std::vector<float>& samples, double sample_rate, double frequency) {
  const double w = 2.0 * std::numbers::pi * frequency / sample_rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0;
  double s2 = 0;
  for (float x : samples) {
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return samples.empty() ? 0 : power / static_cast<double>(samples.size() * samples.size());
}

// A window of 0 yields no windows, and a partial tail is ignored: 1000 samples in windows of 300
// give 3 windows, and the last 100 samples are unused.
ToneWindows tone_windows(const std::vector<float>& samples, double sample_rate, double frequency,
                         std::size_t window, double threshold) {
  ToneWindows counted;
  for (std::size_t at = 0; window > 0 && at + window <= samples.size(); at += window) {
    const std::vector<float> part(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                  samples.begin() + static_cast<std::ptrdiff_t>(at + window));
    ++counted.windows;
    if (tone_power(part, sample_rate, frequency) > threshold) ++counted.with_tone;
  }
  return counted;
}

}  // namespace norvane::platform::media_file::testing
