#pragma once

#include <string_view>

// Who this program is: its name, version and identifier, for every area.
namespace norvane::host {

inline constexpr std::string_view kProductName = "Norvane";
inline constexpr std::string_view kVersion = NORVANE_VERSION;
inline constexpr std::string_view kBundleIdentifier = "com.norvane.desktop";
inline constexpr std::string_view kPackageDescription = "Norvane desktop application";

}  // namespace norvane::host
