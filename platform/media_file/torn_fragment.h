#pragma once

// A fragmented recording kept as written when even its rewrite cannot be
// written (a full disk): a fragment torn off mid-write makes strict decoders
// give up on the whole file.

#include <expected>
#include <string>

namespace norvane::platform::media_file {

// Cuts the file back to the end of its last whole top-level media data box,
// which needs no space. Answers whether anything was cut. Plain file I/O: the
// media module need not be loaded.
std::expected<bool, std::string> trim_torn_fragment(const std::string& path);

}  // namespace norvane::platform::media_file
