#pragma once

#include <filesystem>
#include <memory>

#include "platform/camera/camera.h"

namespace norvane::platform::camera {

// Where the Video4Linux backend looks; tests point these at temporary folders.
struct LinuxCameraPaths {
  std::filesystem::path sys_root = "/sys";                  // class/video4linux/videoN
  std::filesystem::path dev_root = "/dev";                  // videoN, v4l/by-id, v4l/by-path
  std::filesystem::path proc_root = "/proc";                // <pid>/fd
  std::filesystem::path udev_data_root = "/run/udev/data";  // c<major>:<minor>
};

// Device-type strings of the Linux backend.
inline constexpr std::string_view kBuiltInCamera = "builtin_camera";
inline constexpr std::string_view kExternalCamera = "external_camera";
inline constexpr std::string_view kVirtualCamera = "virtual_camera";

std::shared_ptr<CameraSystem> make_linux_camera_system(LinuxCameraPaths paths = {});

// Whether some process other than this one holds `node` open, found by reading
// the links in <proc_root>/<pid>/fd. Unavailable when the node or the process
// table cannot be examined. Processes whose descriptors this user may not read
// are skipped.
RunningState node_held_open(const std::filesystem::path& node,
                            const std::filesystem::path& proc_root);

}  // namespace norvane::platform::camera
