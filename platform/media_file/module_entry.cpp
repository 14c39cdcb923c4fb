// The one symbol the media module exports.

#include "platform/media_file/media_module.h"

// C linkage and default visibility let the loader find this function by name; every call returns
// the same static table of the three module functions.
extern "C" __attribute__((visibility("default"))) const norvane::platform::media_file::MediaModule*
norvane_media_module() {
  namespace mf = norvane::platform::media_file;
  static const mf::MediaModule module{&mf::system_audio_file_service, &mf::inspect_recorded_file,
                                      &mf::finish_interrupted_recording};
  return &module;
}
