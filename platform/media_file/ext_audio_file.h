#pragma once

// Stand-in for the extended audio file service: create an MPEG-4 audio file
// that encodes AAC, hand it interleaved PCM in a client format, set the
// encoder's bit rate, write, dispose. Statuses are plain signed numbers, 0 on
// success, so callers can print them the way they always have.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace norvane::platform::media_file {

using OSStatus = std::int32_t;

constexpr std::uint32_t fourcc(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr OSStatus kNoErr = 0;
// A call made with arguments the layer cannot accept (bad sizes, null buffers).
inline constexpr OSStatus kParamErr = -50;
// A call made in the wrong order (writing before a client format, after dispose).
inline constexpr OSStatus kInvalidOperationOrder = static_cast<OSStatus>(fourcc("op??"));
inline constexpr OSStatus kUnsupportedFileType = static_cast<OSStatus>(fourcc("typ?"));
inline constexpr OSStatus kUnsupportedDataFormat = static_cast<OSStatus>(fourcc("fmt?"));
// The file exists and the caller did not ask to replace it.
inline constexpr OSStatus kFileExists = static_cast<OSStatus>(fourcc("dup?"));
// Any other failure is the backend library's own (negative) error number.

// While it is written, a 48 kHz file takes its audio in fragments of 24 AAC
// packets (the half-second fragments, rounded up to whole packets). A
// fragment reaches the disk once the encoder has been handed this many frames
// past its end: its priming and its one packet of delay. So, from the start of
// a recording, the k-th fragment (from 1) is on disk once k * 24576 + 2048
// frames have been written.
inline constexpr std::int64_t kRecordingFragmentFrames = 24 * 1024;
inline constexpr std::int64_t kFragmentWriteLead = 2 * 1024;

inline constexpr std::uint32_t kAudioFileM4AType = fourcc("m4af");
inline constexpr std::uint32_t kAudioFormatMPEG4AAC = fourcc("aac ");
inline constexpr std::uint32_t kAudioFormatLinearPCM = fourcc("lpcm");

inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 1u << 3;

// One audio format: for the file, the encoding; for the client, the PCM
// layout of the buffers handed to write().
struct StreamDescription {
  double sample_rate = 0;
  std::uint32_t format_id = 0;
  std::uint32_t format_flags = 0;
  std::uint32_t bytes_per_packet = 0;
  std::uint32_t frames_per_packet = 0;
  std::uint32_t bytes_per_frame = 0;
  std::uint32_t channels_per_frame = 0;
  std::uint32_t bits_per_channel = 0;

  friend bool operator==(const StreamDescription&, const StreamDescription&) = default;
};

// The absolute file-system path a file is created at.
struct FileUrl {
  std::string path;
};

// Which of the two steps of turning a path into a URL failed.
enum class UrlFailure { kString, kUrl };

// The encoder behind an open file.
class AudioConverter {
 public:
  virtual ~AudioConverter() = default;
  // Bits per second for the whole stream; takes effect for the first packet.
  virtual OSStatus set_encode_bit_rate(std::uint32_t bits_per_second) = 0;
};

// One open file. Destroying it without dispose() closes it without finishing
// it, exactly as if the process had died at that moment.
class ExtAudioFile {
 public:
  virtual ~ExtAudioFile() = default;

  virtual OSStatus set_client_data_format(const StreamDescription& client) = 0;
  // The file's encoder; *converter is null (and the status kNoErr) when the
  // file has none.
  virtual OSStatus get_audio_converter(AudioConverter** converter) = 0;
  // frames frames of interleaved client samples, byte_size bytes in all.
  virtual OSStatus write(std::uint32_t frames, const void* data, std::uint32_t byte_size) = 0;
  // Encodes what is pending, finishes the file and closes it. Whatever the
  // status, the file is closed afterwards and accepts no further call.
  virtual OSStatus dispose() = 0;
};

class AudioFileService {
 public:
  virtual ~AudioFileService() = default;

  // path: a NUL-terminated UTF-8 file-system path, relative to the working
  // directory unless absolute.
  virtual std::expected<FileUrl, UrlFailure> file_url_from_path(const char* path) = 0;
  // erase: replace an existing file at the URL instead of failing.
  virtual std::expected<std::unique_ptr<ExtAudioFile>, OSStatus> create_with_url(
      const FileUrl& url, std::uint32_t file_type, const StreamDescription& format, bool erase) = 0;
};

// The real service of this platform (libavformat + libavcodec).
AudioFileService& system_audio_file_service();

}  // namespace norvane::platform::media_file
