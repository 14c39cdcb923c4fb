// The program's side of the media module: the same functions as the module,
// each opening it on first use.

#include <iostream>

#include "platform/media_file/media_module.h"
#include "platform/module/embedded_module.h"

extern "C" const unsigned char norvane_module_media_begin[];
extern "C" const unsigned char norvane_module_media_end[];

namespace norvane::platform::media_file {
namespace {

// Neither statuses nor the recorder's texts can carry why a module did not
// load: it is said once on standard error.
const MediaModule* loaded() {
  auto module = media_module();
  if (module) return *module;
  static std::once_flag told;
  std::call_once(told, [&] { std::cerr << "Norvane: " << module.error() << "\n"; });
  return nullptr;
}

// The first recording opens the module, not the recorder's construction.
class DeferredService final : public AudioFileService {
 public:
  std::expected<FileUrl, UrlFailure> file_url_from_path(const char* path) override {
    const MediaModule* module = loaded();
    if (module == nullptr) return std::unexpected(UrlFailure::kUrl);
    return module->service().file_url_from_path(path);
  }

  std::expected<std::unique_ptr<ExtAudioFile>, OSStatus> create_with_url(
      const FileUrl& url, std::uint32_t file_type, const StreamDescription& format,
      bool erase) override {
    const MediaModule* module = loaded();
    if (module == nullptr) return std::unexpected(kUnsupportedFileType);
    return module->service().create_with_url(url, file_type, format, erase);
  }
};

}  // namespace

std::expected<const MediaModule*, std::string> media_module() {
  static module::EmbeddedModule module(
      {"media", norvane_module_media_begin, norvane_module_media_end}, kMediaModuleEntry);
  auto entry = module.entry();
  if (!entry) return std::unexpected(entry.error());
  return reinterpret_cast<MediaModuleEntry>(*entry)();
}

AudioFileService& system_audio_file_service() {
  static DeferredService service;
  return service;
}

std::expected<RecordedFile, std::string> inspect_recorded_file(const std::string& path) {
  auto module = media_module();
  if (!module) return std::unexpected(module.error());
  return (*module)->inspect(path);
}

std::expected<void, std::string> finish_interrupted_recording(const std::string& path,
                                                              const RecordedFile& file) {
  auto module = media_module();
  if (!module) return std::unexpected(module.error());
  return (*module)->finish(path, file);
}

}  // namespace norvane::platform::media_file
