#include "platform/media_file/rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/media_file/ffmpeg_handles.h"

namespace norvane::platform::media_file {
namespace {

// The rewritten file replaces the recording: it gets the recording's
// permissions before its first byte (opening it later truncates and keeps them).
// A stale copy (or anything planted under that name) is removed first, never
// followed: the new file is created afresh.
void keep_mode_of(const std::string& original, const std::string& replacement) {
  struct stat info {};
  if (::stat(original.c_str(), &info) != 0) return;
  const mode_t mode = info.st_mode & 0777;
  ::unlink(replacement.c_str());
  const int fd =
      ::open(replacement.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return;
  ::fchmod(fd, mode);
  ::close(fd);
}

// Writes the whole file to disk before it replaces the fragmented one.
OSStatus sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return AVERROR(errno);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  return rc == 0 ? kNoErr : AVERROR(err);
}

// Copies the packets of a fragmented recording of `frames` frames into an
// ordinary MPEG-4 audio file. The recording's timestamps start at 0 with the
// encoder's priming included; moving them back by the priming lets the muxer write an edit list,
// so players skip the priming and report the exact duration.
// `cut_short`: the file was cut off mid-write (the process died); the packets
// up to the first that does not read whole are kept, the rest dropped.
OSStatus remux_unfragmented(const std::string& from, const std::string& to, std::int64_t priming,
                            std::int64_t frames, bool cut_short) {
  InputContext in;
  int rc = avformat_open_input(&in.ctx, from.c_str(), nullptr, nullptr);
  if (rc < 0) return rc;
  if (in.ctx->nb_streams != 1) return kUnsupportedDataFormat;
  const AVStream* in_stream = in.ctx->streams[0];

  OutputContext out;
  rc = avformat_alloc_output_context2(&out.ctx, nullptr, kMuxerName, to.c_str());
  if (rc < 0) return rc;
  AVStream* out_stream = avformat_new_stream(out.ctx, nullptr);
  if (out_stream == nullptr) return AVERROR(ENOMEM);
  rc = avcodec_parameters_copy(out_stream->codecpar, in_stream->codecpar);
  if (rc < 0) return rc;
  out_stream->codecpar->codec_tag = 0;
  if (out_stream->codecpar->frame_size == 0) out_stream->codecpar->frame_size = kFramesPerPacket;
  out_stream->time_base = in_stream->time_base;
  rc = avio_open(&out.ctx->pb, to.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return rc;
  Dict opts;
  opts.set("movflags", "+faststart");
  // Edit list and durations to the sample rather than the default millisecond.
  opts.set("movie_timescale", std::to_string(in_stream->codecpar->sample_rate).c_str());
  rc = avformat_write_header(out.ctx, &opts.dict);
  if (rc < 0) return rc;

  const AVRational samples{1, in_stream->codecpar->sample_rate};
  const std::int64_t shift = av_rescale_q(priming, samples, in_stream->time_base);
  // Where the audio fed in ends. A fragmented file does not keep the short
  // last packet's exact length, so the last packet is cut to end there.
  const std::int64_t end = av_rescale_q(frames, samples, in_stream->time_base);
  Packet packet;
  Packet pending;
  if (packet.pkt == nullptr || pending.pkt == nullptr) return AVERROR(ENOMEM);
  bool have_pending = false;
  const auto write_pending = [&]() {
    av_packet_rescale_ts(pending.pkt, in_stream->time_base, out_stream->time_base);
    pending.pkt->stream_index = 0;
    pending.pkt->pos = -1;
    const int written = av_write_frame(out.ctx, pending.pkt);
    av_packet_unref(pending.pkt);
    return written;
  };
  while ((rc = av_read_frame(in.ctx, packet.pkt)) >= 0) {
    if (cut_short && (packet.pkt->flags & AV_PKT_FLAG_CORRUPT) != 0) {
      av_packet_unref(packet.pkt);
      rc = AVERROR_EOF;
      break;
    }
    if (packet.pkt->pts != AV_NOPTS_VALUE) packet.pkt->pts -= shift;
    if (packet.pkt->dts != AV_NOPTS_VALUE) packet.pkt->dts -= shift;
    if (have_pending) {
      if (const int written = write_pending(); written < 0) return written;
    }
    av_packet_move_ref(pending.pkt, packet.pkt);
    have_pending = true;
  }
  if (cut_short) rc = AVERROR_EOF;
  if (rc != AVERROR_EOF) return rc;
  if (have_pending) {
    if (pending.pkt->pts != AV_NOPTS_VALUE && end > pending.pkt->pts) {
      pending.pkt->duration = end - pending.pkt->pts;
    }
    if (const int written = write_pending(); written < 0) return written;
  }
  if (rc != AVERROR_EOF) return rc;
  rc = av_write_trailer(out.ctx);
  if (rc < 0) return rc;
  rc = avio_closep(&out.ctx->pb);
  if (rc < 0) return rc;
  return kNoErr;
}

}  // namespace

OSStatus rewrite_unfragmented(const std::string& path, std::int64_t priming, std::int64_t frames,
                              bool cut_short) {
  const std::string finishing = path + kFinishingSuffix;
  keep_mode_of(path, finishing);
  OSStatus status = remux_unfragmented(path, finishing, priming, frames, cut_short);
  if (status == kNoErr) status = sync_file(finishing);
  if (status == kNoErr && std::rename(finishing.c_str(), path.c_str()) != 0) {
    status = AVERROR(errno);
  }
  if (status != kNoErr) ::unlink(finishing.c_str());
  return status;
}

}  // namespace norvane::platform::media_file
