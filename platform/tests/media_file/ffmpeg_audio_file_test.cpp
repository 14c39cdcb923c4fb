/*
 * Tests the AAC-in-M4A writer obtained from system_audio_file_service. Each file is created with
 * an AAC stream description, given a float or 16-bit interleaved stereo client format and a bit
 * rate on its converter, fed frames, disposed and then decoded with the decoded_file helpers. The
 * checks cover codec, rate, channels, bit rate and exact duration, tone content per channel, and
 * box layout with the index ahead of the data. They also cover seeking, what a file left without
 * dispose still plays, the points at which fragments grow the file, and refusals of bad formats,
 * call orders and paths.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "platform/media_file/ext_audio_file.h"
#include "platform/media_file/testing/decoded_file.h"
#include "platform/testing/temp_folder.h"

namespace norvane::platform::media_file {
namespace {

namespace fs = std::filesystem;
using testing::decode_file;
using testing::DecodedFile;
using testing::tone_power;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// One AAC packet of 1024 frames, about 21.3 ms at 48 kHz, used as a seek tolerance.
constexpr double kOneAacFrame = 1024.0 / kRate;

// The file's stream is AAC at 48 kHz stereo with 1024 frames per packet; the byte and bit fields
// keep their defaults.
StreamDescription aac_format() {
  StreamDescription f;
  f.sample_rate = kRate;
  f.format_id = kAudioFormatMPEG4AAC;
  f.frames_per_packet = 1024;
  f.channels_per_frame = kChannels;
  return f;
}

// Packed interleaved PCM as the caller writes it. Float stereo gives 8 bytes per frame and per
// packet, and 16-bit stereo gives 4.
StreamDescription client_format(bool is_float) {
  StreamDescription c;
  c.sample_rate = kRate;
  c.format_id = kAudioFormatLinearPCM;
  c.format_flags = kAudioFormatFlagIsPacked |
                   (is_float ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger);
  c.frames_per_packet = 1;
  c.channels_per_frame = kChannels;
  c.bits_per_channel = is_float ? 32 : 16;
  c.bytes_per_frame = (is_float ? 4 : 2) * kChannels;
  c.bytes_per_packet = c.bytes_per_frame;
  return c;
}

// 440 Hz on the left, 1 kHz on the right, at half scale.
std::vector<float> two_tones(std::int64_t frames, std::int64_t first_frame = 0) {
  std::vector<float> out(static_cast<std::size_t>(frames * kChannels));
  for (std::int64_t i = 0; i < frames; ++i) {
    // Time comes from the absolute frame index, so a call with first_frame continues the same
    // waves without a phase jump.
    const double t = static_cast<double>(first_frame + i) / kRate;
    out[static_cast<std::size_t>(2 * i)] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t));
    out[static_cast<std::size_t>(2 * i + 1)] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * t));
  }
  return out;
}

class MediaFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test before any file work if the temporary folder could not be made.
    ASSERT_TRUE(folder_.ok());
    dir_ = folder_.path();
  }

  // Runs the three set-up steps in the order the writer checks: create with erase, then set the
  // client format, then set the bit rate on the converter before any write. The ordering test
  // shows that a bit rate set after writing is refused.
  std::unique_ptr<ExtAudioFile> create(const std::string& name, bool is_float = true,
                                       std::uint32_t bit_rate = 256000) {
    auto url = service().file_url_from_path((dir_ / name).c_str());
    EXPECT_TRUE(url.has_value());
    auto file = service().create_with_url(*url, kAudioFileM4AType, aac_format(), true);
    EXPECT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ((*file)->set_client_data_format(client_format(is_float)), kNoErr);
    AudioConverter* converter = nullptr;
    EXPECT_EQ((*file)->get_audio_converter(&converter), kNoErr);
    EXPECT_NE(converter, nullptr);
    EXPECT_EQ(converter->set_encode_bit_rate(bit_rate), kNoErr);
    return std::move(*file);
  }

  // Writes `samples` in uneven pieces, as a writer thread would.
  static void write_in_pieces(ExtAudioFile& file, const std::vector<float>& samples,
                              bool is_float) {
    const std::size_t frames = samples.size() / kChannels;
    std::size_t done = 0;
    // Piece sizes cycle 777, 4096, 1, so writes straddle packet boundaries and include
    // single-frame writes; for example, 2000 frames go as 777 and then 1223.
    std::size_t piece = 777;
    while (done < frames) {
      const std::size_t n = std::min(piece, frames - done);
      const float* src = samples.data() + done * kChannels;
      OSStatus st;
      if (is_float) {
        st = file.write(static_cast<std::uint32_t>(n), src,
                        static_cast<std::uint32_t>(n * kChannels * sizeof(float)));
      } else {
        std::vector<std::int16_t> ints(n * kChannels);
        for (std::size_t i = 0; i < ints.size(); ++i) {
          // Scaled by 32767 and rounded to nearest; the 0.5-amplitude tones stay well inside the
          // int16 range.
          ints[i] = static_cast<std::int16_t>(std::lround(src[i] * 32767.0f));
        }
        st = file.write(static_cast<std::uint32_t>(n), ints.data(),
                        static_cast<std::uint32_t>(ints.size() * sizeof(std::int16_t)));
      }
      // An ASSERT in this void helper only returns from the helper; the calling test carries on.
      ASSERT_EQ(st, kNoErr);
      done += n;
      piece = piece == 777 ? 4096 : (piece == 4096 ? 1 : 777);
    }
  }

  static AudioFileService& service() { return system_audio_file_service(); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  norvane::testing::TempFolder folder_{"norvane-media-file"};
  fs::path dir_;
};

void expect_two_tones(const DecodedFile& decoded) {
  // A window well inside the recording, away from the encoder's edges.
  const auto middle = [&](int ch) {
    auto samples = decoded.channel(ch);
    // Half a second starting a quarter of the way in: if 108345 frames decode, the window covers
    // 27086 to 51086.
    const std::size_t from = samples.size() / 4;
    return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(from),
                              samples.begin() + static_cast<std::ptrdiff_t>(from + kRate / 2));
  };
  const auto left = middle(0);
  const auto right = middle(1);
  // Each channel must hold its own tone at over 100 times the power of the other, so a swap or mix
  // of channels fails.
  EXPECT_GT(tone_power(left, kRate, 440), 100 * tone_power(left, kRate, 1000));
  EXPECT_GT(tone_power(right, kRate, 1000), 100 * tone_power(right, kRate, 440));
  // About the amplitude that went in (0.5 → power 0.0625).
  EXPECT_NEAR(tone_power(left, kRate, 440), 0.0625, 0.02);
  EXPECT_NEAR(tone_power(right, kRate, 1000), 0.0625, 0.02);
}

TEST_F(MediaFileTest, DisposedFileDecodesToWhatWasWritten) {
  for (const bool is_float : {true, false}) {
    SCOPED_TRACE(is_float ? "float client" : "16-bit client");
    // 108345 frames, 45 frames past 105 whole packets.
    const std::int64_t frames = 2 * kRate + 12345;  // not a multiple of 1024
    const std::vector<float> input = two_tones(frames);
    auto file = create("tones.m4a", is_float);
    write_in_pieces(*file, input, is_float);
    ASSERT_EQ(file->dispose(), kNoErr);
    // No .finishing file may remain once dispose returns.
    EXPECT_FALSE(fs::exists(path("tones.m4a.finishing")));

    auto decoded = decode_file(path("tones.m4a"));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->codec, "aac");
    EXPECT_EQ(decoded->sample_rate, kRate);
    EXPECT_EQ(decoded->channels, kChannels);
    // Within 10% of the 256000 bit/s set in create.
    EXPECT_NEAR(decoded->bit_rate, 256000, 256000 * 0.1);
    // Seconds of audio fed: 108345 / 48000 ≈ 2.257 s.
    const double fed = static_cast<double>(frames) / kRate;
    // The index gives the exact length: priming and the last packet's padding
    // are trimmed by the edit list.
    EXPECT_NEAR(decoded->duration_seconds, fed, 1.0 / kRate);
    // The decoded frame count may differ by up to one packet.
    EXPECT_NEAR(static_cast<double>(decoded->frames()), static_cast<double>(frames), 1024);
    // The bytes on disk match the rate asked for.
    EXPECT_NEAR(static_cast<double>(decoded->file_bytes) * 8 / fed, 256000, 256000 * 0.15);
    expect_two_tones(*decoded);
  }
}

TEST_F(MediaFileTest, DisposedFileIsAnOrdinaryIndexedFileThatSeeks) {
  auto file = create("indexed.m4a");
  write_in_pieces(*file, two_tones(3 * kRate), true);
  ASSERT_EQ(file->dispose(), kNoErr);

  auto decoded = decode_file(path("indexed.m4a"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // No mvex in the index and no moof boxes: after dispose the file is not fragmented.
  EXPECT_FALSE(decoded->moov_has_mvex);
  const auto& boxes = decoded->top_level_boxes;
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
  ASSERT_EQ(boxes.front(), "ftyp");
  // Index in front of the data, so players can start before reading it all.
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat);

  // Seeking to 2 s must land within two AAC packets, about 43 ms.
  auto t = testing::first_time_after_seek(path("indexed.m4a"), 2.0);
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_NEAR(*t, 2.0, 2 * kOneAacFrame);
}

TEST_F(MediaFileTest, FileLeftWithoutDisposePlaysUpToAboutTheLastHalfSecond) {
  const std::int64_t frames = 3 * kRate + 500;
  {
    auto file = create("abandoned.m4a");
    write_in_pieces(*file, two_tones(frames), true);
    // Destroyed without dispose: what a dying process leaves behind.
  }
  auto decoded = decode_file(path("abandoned.m4a"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // Without dispose the file is still fragmented, with mvex inside moov.
  EXPECT_TRUE(decoded->moov_has_mvex);
  // At most half a second plus two packets may be lost: of 144500 frames, at least 144500 − 24000
  // − 2048 = 118452 must decode.
  EXPECT_GE(static_cast<double>(decoded->frames()), static_cast<double>(frames - kRate / 2 - 2048));
  expect_two_tones(*decoded);
}

// The recording writer wakes by these points: each fragment reaches the disk
// with the write that hands over its last needed frame.
TEST_F(MediaFileTest, FragmentsReachTheDiskAtTheAnnouncedPoints) {
  auto file = create("paced.m4a");
  const auto samples = two_tones(5 * kRecordingFragmentFrames);
  std::vector<std::int64_t> grew_at;
  std::uintmax_t size = 0;
  // Writes 512 frames at a time and records the frame count after each write that changed the file
  // size. Growth from the first write is left out by the frames > 0 test.
  for (std::int64_t frames = 0; frames < 5 * kRecordingFragmentFrames; frames += 512) {
    ASSERT_EQ(
        file->write(512, samples.data() + frames * kChannels, 512 * kChannels * sizeof(float)),
        kNoErr);
    const auto now = fs::file_size(path("paced.m4a"));
    if (now != size && frames > 0) grew_at.push_back(frames + 512);
    size = now;
  }
  std::vector<std::int64_t> announced;
  for (std::int64_t k = 1; k <= 4; ++k) {
    // Growth is expected just after k fragments plus kFragmentWriteLead frames, for k = 1 to 4.
    // Because growth is only seen at write ends, each point must fall on a multiple of 512. The
    // fifth point lies past the last write.
    announced.push_back(k * kRecordingFragmentFrames + kFragmentWriteLead);
  }
  EXPECT_EQ(grew_at, announced);
}

TEST_F(MediaFileTest, ShortRecordingsStillMakeValidFiles) {
  // One frame, and just under and just over one 1024-frame packet.
  for (const std::int64_t frames : {1, 1023, 1025}) {
    auto file = create("short.m4a");
    write_in_pieces(*file, two_tones(frames), true);
    ASSERT_EQ(file->dispose(), kNoErr);
    auto decoded = decode_file(path("short.m4a"));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->codec, "aac");
    EXPECT_NEAR(decoded->duration_seconds, static_cast<double>(frames) / kRate, 1.0 / kRate);
    // Even tiny files end up unfragmented.
    EXPECT_FALSE(decoded->moov_has_mvex);
  }
}

TEST_F(MediaFileTest, EraseReplacesAnExistingFileOtherwiseItIsKept) {
  { std::ofstream(path("old.m4a")) << "not audio"; }
  auto url = service().file_url_from_path(path("old.m4a").c_str());
  ASSERT_TRUE(url.has_value());
  // With erase false, an existing path is refused with kFileExists and its 9 bytes stay untouched.
  auto kept = service().create_with_url(*url, kAudioFileM4AType, aac_format(), false);
  ASSERT_FALSE(kept.has_value());
  EXPECT_EQ(kept.error(), kFileExists);
  EXPECT_EQ(fs::file_size(path("old.m4a")), 9u);

  // A private file stays private, through the rewrite at dispose too.
  fs::permissions(path("old.m4a"), fs::perms(0600));
  auto file = create("old.m4a");
  write_in_pieces(*file, two_tones(kRate), true);
  ASSERT_EQ(file->dispose(), kNoErr);
  auto decoded = decode_file(path("old.m4a"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->codec, "aac");
  // Mode 0600 survives both the create with erase and the rewrite at dispose.
  EXPECT_EQ(fs::status(path("old.m4a")).permissions(), fs::perms(0600));
}

TEST_F(MediaFileTest, RefusesWhatItCannotWrite) {
  auto url = service().file_url_from_path(path("x.m4a").c_str());
  ASSERT_TRUE(url.has_value());
  StreamDescription mono_zero = aac_format();
  mono_zero.channels_per_frame = 0;
  StreamDescription pcm_file = aac_format();
  pcm_file.format_id = kAudioFormatLinearPCM;

  struct Case {
    const char* name;
    std::uint32_t type;
    StreamDescription format;
    OSStatus status;
  };
  // Only the M4A file type is accepted, and only AAC data with at least one channel.
  for (const Case& c : {Case{"wave type", fourcc("WAVE"), aac_format(), kUnsupportedFileType},
                        Case{"no channels", kAudioFileM4AType, mono_zero, kUnsupportedDataFormat},
                        Case{"pcm in m4a", kAudioFileM4AType, pcm_file, kUnsupportedDataFormat}}) {
    SCOPED_TRACE(c.name);
    auto file = service().create_with_url(*url, c.type, c.format, true);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), c.status);
  }

  // A folder that does not exist: the library's own "no such file" number.
  auto missing = service().file_url_from_path(path("no/such/dir/x.m4a").c_str());
  ASSERT_TRUE(missing.has_value());
  auto file = service().create_with_url(*missing, kAudioFileM4AType, aac_format(), true);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), -ENOENT);
}

TEST_F(MediaFileTest, ClientFormatAndCallOrderAreChecked) {
  auto url = service().file_url_from_path(path("order.m4a").c_str());
  ASSERT_TRUE(url.has_value());
  auto file = service().create_with_url(*url, kAudioFileM4AType, aac_format(), true);
  ASSERT_TRUE(file.has_value());
  const float frame[2] = {0.1f, 0.2f};
  // Writing before a client format is set is an order error.
  EXPECT_EQ((*file)->write(1, frame, sizeof frame), kInvalidOperationOrder);

  StreamDescription mono = client_format(true);
  mono.channels_per_frame = 1;
  mono.bytes_per_frame = mono.bytes_per_packet = 4;
  StreamDescription rate = client_format(true);
  rate.sample_rate = 44100;
  StreamDescription int24 = client_format(false);
  int24.bits_per_channel = 24;
  // Mono, 44.1 kHz and 24-bit clients are all refused: the client must match the file's rate and
  // channel count and use 16-bit integer or 32-bit float samples.
  for (const auto& bad : {mono, rate, int24}) {
    EXPECT_EQ((*file)->set_client_data_format(bad), kUnsupportedDataFormat);
  }
  ASSERT_EQ((*file)->set_client_data_format(client_format(true)), kNoErr);
  EXPECT_EQ((*file)->write(1, frame, 4), kParamErr);  // fewer bytes than one frame
  EXPECT_EQ((*file)->write(1, nullptr, 8), kParamErr);
  // A zero-frame write with no data succeeds.
  EXPECT_EQ((*file)->write(0, nullptr, 0), kNoErr);
  ASSERT_EQ((*file)->write(1, frame, sizeof frame), kNoErr);

  AudioConverter* converter = nullptr;
  ASSERT_EQ((*file)->get_audio_converter(&converter), kNoErr);
  EXPECT_EQ(converter->set_encode_bit_rate(128000), kInvalidOperationOrder);  // already encoding
  // The client format cannot change once writing has started.
  EXPECT_EQ((*file)->set_client_data_format(client_format(false)), kInvalidOperationOrder);

  ASSERT_EQ((*file)->dispose(), kNoErr);
  // A second dispose, and any write after dispose, are order errors.
  EXPECT_EQ((*file)->dispose(), kInvalidOperationOrder);
  EXPECT_EQ((*file)->write(1, frame, sizeof frame), kInvalidOperationOrder);
}

TEST_F(MediaFileTest, PathsBecomeAbsoluteUrls) {
  auto relative = service().file_url_from_path("rec.m4a");
  ASSERT_TRUE(relative.has_value());
  // A relative path is resolved against the current working directory.
  EXPECT_EQ(relative->path, (fs::current_path() / "rec.m4a").string());
  // Dot and dot-dot segments are removed from the returned path.
  EXPECT_EQ(service().file_url_from_path("/a/./b/../c.m4a")->path, "/a/c.m4a");

  // An empty path fails as kUrl, which is distinct from the kString failure below.
  EXPECT_EQ(service().file_url_from_path("").error(), UrlFailure::kUrl);
  // Each of these byte sequences must be refused as a kString failure, while the accented UTF-8
  // name after the loop is accepted.
  for (const char* bad :
       {"/tmp/\xff.m4a", "/tmp/\xc3(.m4a", "/tmp/\xed\xa0\x80.m4a", "/tmp/\xc0\xaf.m4a"}) {
    EXPECT_EQ(service().file_url_from_path(bad).error(), UrlFailure::kString) << bad;
  }
  EXPECT_TRUE(service().file_url_from_path("/tmp/enregistrement-é.m4a").has_value());
}

}  // namespace
}  // namespace norvane::platform::media_file
