/*
 * A scripted fake of the audio file service. create_with_url stores a FakeFileRecord that is
 * shared by the service, the returned FakeAudioFile and its FakeConverter, so tests can read it
 * after the file object is gone. Every read or change of a record, the script or a counter happens
 * under the service's single mutex, and files() hands out copies. Each step fails with the status
 * the FakeScript gives it, and writes need a client format to be set first.
 */
#include "platform/media_file/testing/fake_audio_file_service.h"

#include <stdexcept>
#include <string>
#include <thread>

namespace norvane::platform::media_file::testing {

// Joins the successful writes in call order.
std::vector<float> FakeFileRecord::all_samples() const {
  std::vector<float> out;
  for (const auto& w : writes) out.insert(out.end(), w.begin(), w.end());
  return out;
}

class FakeConverter final : public AudioConverter {
 public:
  FakeConverter(FakeAudioFileService& service, std::shared_ptr<FakeFileRecord> record)
      : service_(service), record_(std::move(record)) {}

  OSStatus set_encode_bit_rate(std::uint32_t bits_per_second) override {
    std::lock_guard lock(service_.mutex_);
    if (service_.script_.bit_rate_status != kNoErr) return service_.script_.bit_rate_status;
    record_->bit_rate = bits_per_second;
    return kNoErr;
  }

 private:
  FakeAudioFileService& service_;
  std::shared_ptr<FakeFileRecord> record_;
};

// Holds a reference to the service, so the service must outlive every file it created.
class FakeAudioFile final : public ExtAudioFile {
 public:
  FakeAudioFile(FakeAudioFileService& service, std::shared_ptr<FakeFileRecord> record)
      : service_(service), record_(record), converter_(service, record) {}

  // Set under the lock so that a concurrent files() sees either the old record or the updated one.
  ~FakeAudioFile() override {
    std::lock_guard lock(service_.mutex_);
    record_->destroyed = true;
  }

  OSStatus set_client_data_format(const StreamDescription& client) override {
    std::lock_guard lock(service_.mutex_);
    if (service_.script_.client_format_status != kNoErr) {
      return service_.script_.client_format_status;
    }
    record_->client_format = client;
    return kNoErr;
  }

  // With no_converter, the call succeeds but hands back null, which lets tests drive a caller's
  // no-converter branch.
  OSStatus get_audio_converter(AudioConverter** converter) override {
    std::lock_guard lock(service_.mutex_);
    if (service_.script_.converter_status != kNoErr) return service_.script_.converter_status;
    *converter = service_.script_.no_converter ? nullptr : &converter_;
    return kNoErr;
  }

  // The index counts every call from 0, failed ones included. The checks run in this order: slow
  // sleep, throw, scripted failure, missing client format, then short buffer. The lock is released
  // while sleeping so other threads and files() are not blocked.
  OSStatus write(std::uint32_t frames, const void* data, std::uint32_t byte_size) override {
    std::unique_lock lock(service_.mutex_);
    const std::size_t index = service_.write_calls_++;
    if (index == service_.script_.slow_write) {
      lock.unlock();
      std::this_thread::sleep_for(service_.script_.slow_write_time);
      lock.lock();
    }
    if (service_.script_.throw_on_write) throw std::runtime_error("fake write fault");
    if (index == service_.script_.failing_write) return service_.script_.write_status;
    if (!record_->client_format) return kInvalidOperationOrder;
    const StreamDescription& c = *record_->client_format;
    // With 256 stereo float frames at 8 bytes per frame, at least 2048 bytes are needed. 2047
    // bytes returns kParamErr, and 2048 bytes yields 512 samples.
    if (std::uint64_t{frames} * c.bytes_per_frame > byte_size) return kParamErr;
    const std::size_t count = std::size_t{frames} * c.channels_per_frame;
    std::vector<float> samples(count);
    if ((c.format_flags & kAudioFormatFlagIsFloat) != 0) {
      const auto* src = static_cast<const float*>(data);
      samples.assign(src, src + count);
    } else {
      const auto* src = static_cast<const std::int16_t*>(data);
      for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(src[i]);
    }
    record_->writes.push_back(std::move(samples));
    record_->write_frames.push_back(frames);
    return kNoErr;
  }

  // Counts every call and returns the scripted status. It neither blocks later writes nor marks
  // the record destroyed.
  OSStatus dispose() override {
    std::lock_guard lock(service_.mutex_);
    ++record_->dispose_calls;
    return service_.script_.dispose_status;
  }

 private:
  FakeAudioFileService& service_;
  std::shared_ptr<FakeFileRecord> record_;
  FakeConverter converter_;
};

FakeAudioFileService::FakeAudioFileService(FakeScript script) : script_(script) {}

std::expected<FileUrl, UrlFailure> FakeAudioFileService::file_url_from_path(const char* path) {
  std::lock_guard lock(mutex_);
  // Counted even when the script makes the request fail.
  ++url_requests_;
  if (script_.url_failure) return std::unexpected(*script_.url_failure);
  return FileUrl{std::string(path)};
}

std::expected<std::unique_ptr<ExtAudioFile>, OSStatus> FakeAudioFileService::create_with_url(
    const FileUrl& url, std::uint32_t file_type, const StreamDescription& format, bool erase) {
  std::lock_guard lock(mutex_);
  // A scripted failure adds no record.
  if (script_.create_status != kNoErr) return std::unexpected(script_.create_status);
  auto record = std::make_shared<FakeFileRecord>();
  record->url = url;
  record->file_type = file_type;
  record->format = format;
  record->erase = erase;
  files_.push_back(record);
  return std::make_unique<FakeAudioFile>(*this, record);
}

std::vector<FakeFileRecord> FakeAudioFileService::files() const {
  std::lock_guard lock(mutex_);
  std::vector<FakeFileRecord> out;
  for (const auto& f : files_) out.push_back(*f);
  return out;
}

std::size_t FakeAudioFileService::write_calls() const {
  std::lock_guard lock(mutex_);
  return write_calls_;
}

std::size_t FakeAudioFileService::url_requests() const {
  std::lock_guard lock(mutex_);
  return url_requests_;
}

}  // namespace norvane::platform::media_file::testing
