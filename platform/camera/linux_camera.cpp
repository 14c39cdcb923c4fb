/*
 * Implements the camera view on Linux by reading the Video4Linux sysfs class, device nodes, udev
 * records and process descriptor tables under configurable roots. Every query calls enumerate
 * afresh, so nothing is cached and each answer reflects the folders at that moment. enumerate
 * builds one VideoNode per videoN entry, sorted by number. Each node takes its id from the v4l
 * links, its type from its parent device's path and its capture capability from udev or an ioctl,
 * and nodes that share a parent are then linked. node_held_open scans other processes' descriptors
 * to tell whether a node is in use.
 */
#include "platform/camera/linux_camera.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <system_error>
#include <thread>

namespace norvane::platform::camera {
namespace {

namespace fs = std::filesystem;

// Lets DirPtr close a directory stream when it leaves scope, on every early return too.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// A missing or unreadable file gives nullopt. Trailing whitespace is trimmed, so "fixed " compares
// equal to "fixed".
std::optional<std::string> read_first_line(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// Empty text is not all digits, so a bare "video" entry is rejected.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// One videoN entry of the video4linux class.
struct VideoNode {
  // Parsed from the entry name and used only to order the nodes numerically.
  unsigned index = 0;
  fs::path node;
  std::string hardware;  // canonical path of the parent device, empty for virtual nodes
  CameraDevice device;
};

class LinuxCameraSystem final : public CameraSystem {
 public:
  explicit LinuxCameraSystem(LinuxCameraPaths paths) : paths_(std::move(paths)) {}

  bool video_media_type_available() override {
    std::error_code ec;
    return fs::is_directory(paths_.sys_root / "class", ec);
  }

  // Answers only authorized or denied. Having no nodes counts as authorized, one node this user
  // may both read and write is enough, and anything else is denied.
  AuthorizationStatus authorization_status() override {
    const auto nodes = enumerate();
    if (nodes.empty()) return AuthorizationStatus::authorized;
    for (const auto& node : nodes) {
      if (::access(node.node.c_str(), R_OK | W_OK) == 0) return AuthorizationStatus::authorized;
    }
    return AuthorizationStatus::denied;
  }

  void request_access(std::function<void(bool granted)> completion) override {
    // Access to device nodes is granted by their permissions: there is nobody
    // to ask, so the answer is the current state, delivered on its own thread
    // like a system prompt's answer would be.
    const bool granted = authorization_status() == AuthorizationStatus::authorized;
    try {
      std::thread([completion = std::move(completion), granted] { completion(granted); }).detach();
    } catch (const std::system_error&) {
      // If no thread can be created, the answer is delivered on the caller's thread instead, so
      // the completion is still called.
      completion(granted);
    }
  }

  std::vector<CameraDevice> discovery_session_devices() override {
    std::vector<CameraDevice> out;
    for (auto& node : enumerate()) {
      // Leaves out nodes that cannot capture and virtual nodes, although video_devices still lists
      // the virtual ones.
      if (node.device.has_video_media_type && node.device.device_type != kVirtualCamera) {
        out.push_back(std::move(node.device));
      }
    }
    return out;
  }

  // Linux keeps no notion of a preferred camera.
  std::optional<CameraDevice> system_preferred_camera() override { return std::nullopt; }
  std::optional<CameraDevice> user_preferred_camera() override { return std::nullopt; }

  std::vector<CameraDevice> video_devices() override {
    std::vector<CameraDevice> out;
    for (auto& node : enumerate()) {
      if (node.device.has_video_media_type) out.push_back(std::move(node.device));
    }
    return out;
  }

  std::optional<CameraDevice> device_with_unique_id(std::string_view unique_id) override {
    for (auto& node : enumerate()) {
      // Matches any node, whatever its capture capability or type.
      if (node.device.unique_id == unique_id) return std::move(node.device);
    }
    return std::nullopt;
  }

  RunningState running_somewhere(std::string_view unique_id) override {
    for (const auto& node : enumerate()) {
      if (node.device.unique_id == unique_id) return node_held_open(node.node, paths_.proc_root);
    }
    // An id that matches no current node answers unavailable.
    return RunningState::unavailable;
  }

 private:
  std::vector<VideoNode> enumerate() {
    std::vector<VideoNode> nodes;
    const fs::path class_dir = paths_.sys_root / "class" / "video4linux";
    std::error_code ec;
    // A missing class folder or a listing error ends the loop with whatever was gathered so far,
    // possibly nothing.
    for (fs::directory_iterator it(class_dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with("video") || !all_digits(std::string_view(name).substr(5))) continue;
      VideoNode node;
      // "video12" gives index 12; all_digits has already checked the suffix.
      std::from_chars(name.data() + 5, name.data() + name.size(), node.index);
      node.node = paths_.dev_root / name;
      std::error_code link_ec;
      // A missing or broken device link leaves hardware empty, which makes the node virtual and
      // leaves it without links.
      const fs::path hardware = fs::canonical(it->path() / "device", link_ec);
      if (!link_ec) node.hardware = hardware.string();
      node.device.unique_id = stable_id(node.node);
      node.device.localized_name = read_first_line(it->path() / "name").value_or(name);
      // A name file that is missing or empty falls back to the entry name, such as "video0".
      if (node.device.localized_name.empty()) node.device.localized_name = name;
      node.device.device_type = std::string(device_type(node.hardware));
      node.device.has_video_media_type = captures_video(it->path(), node.node);
      nodes.push_back(std::move(node));
    }
    // Numeric order puts video2 before video10, which sorting by name would not.
    std::sort(nodes.begin(), nodes.end(),
              [](const VideoNode& a, const VideoNode& b) { return a.index < b.index; });
    // Nodes under the same canonical parent list each other: video0 and video1 of one camera each
    // get the other's id. A node without a parent neither gets nor gives links.
    for (auto& node : nodes) {
      if (node.hardware.empty()) continue;
      for (const auto& other : nodes) {
        if (&other != &node && other.hardware == node.hardware) {
          node.device.linked_device_ids.push_back(other.device.unique_id);
        }
      }
    }
    return nodes;
  }

  // A by-id link survives replugging into another port; a by-path link at
  // least survives renumbering of the nodes.
  std::string stable_id(const fs::path& node) const {
    std::error_code ec;
    const fs::path target = fs::canonical(node, ec);
    // A node that cannot be resolved keeps its own path as its id.
    if (ec) return node.string();
    // by-id is tried first, and by-path is used only when no by-id link resolves to the node.
    for (const char* folder : {"by-id", "by-path"}) {
      std::vector<std::string> matches;
      const fs::path dir = paths_.dev_root / "v4l" / folder;
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        if (fs::canonical(it->path(), link_ec) == target && !link_ec) {
          matches.push_back(it->path().string());
        }
      }
      // Resets the error left by a missing or unreadable folder before the next folder is listed.
      ec.clear();
      // The lexicographically smallest matching link is taken, so the choice does not depend on
      // directory order.
      if (!matches.empty()) return *std::min_element(matches.begin(), matches.end());
    }
    return node.string();
  }

  static std::string_view device_type(const std::string& hardware) {
    if (hardware.empty() || hardware.find("/virtual/") != std::string::npos) return kVirtualCamera;
    if (hardware.find("/usb") != std::string::npos) {
      // The node's parent is the USB interface; "removable" sits on the device.
      const auto removable = read_first_line(fs::path(hardware).parent_path() / "removable");
      // Only "fixed" makes a USB camera built-in; any other value, or an unreadable file, makes it
      // external.
      return removable == "fixed" ? kBuiltInCamera : kExternalCamera;
    }
    // Hardware that is neither virtual nor USB counts as built-in.
    return kBuiltInCamera;
  }

  // Capture capability, from udev's record when there is one (no need to touch
  // the device), else from VIDIOC_QUERYCAP on a read-only descriptor. Unknown
  // counts as video so that a device is not hidden by a failed query.
  bool captures_video(const fs::path& sys_dir, const fs::path& node) const {
    if (const auto dev = read_first_line(sys_dir / "dev")) {
      // The dev file holds major:minor, so "81:0" leads to the record named c81:0.
      std::ifstream udev(paths_.udev_data_root / ("c" + *dev));
      std::string line;
      while (std::getline(udev, line)) {
        constexpr std::string_view key = "E:ID_V4L_CAPABILITIES=";
        // The first capabilities line decides. Without a record or without that line, the device
        // itself is queried.
        if (line.starts_with(key)) return line.find(":capture:") != std::string::npos;
      }
    }
    struct stat st {};
    // A path that is not a character device, such as a plain file in a test folder, counts as
    // capture-capable.
    if (::stat(node.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return true;
    // Opened non-blocking so the query does not wait on a busy device.
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    v4l2_capability caps{};
    const int rc = ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
    ::close(fd);
    if (rc != 0) return true;
    const std::uint32_t flags =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
    return (flags & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
  }

  LinuxCameraPaths paths_;
};

}  // namespace

RunningState node_held_open(const fs::path& node, const fs::path& proc_root) {
  std::error_code ec;
  // Each descriptor link is compared with the node's canonical path, so opening the node through a
  // symlink still counts as holding it.
  const fs::path target = fs::canonical(node, ec);
  if (ec) return RunningState::unavailable;
  const std::string wanted = target.string();

  DirPtr proc(::opendir(proc_root.c_str()));
  if (!proc) return RunningState::unavailable;
  // Our own short capability queries must not count as use.
  const std::string self = std::to_string(::getpid());
  std::array<char, 4096> buffer{};
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string_view pid = entry->d_name;
    // Only numeric entries are processes, and this process's own id is passed over.
    if (!all_digits(pid) || pid == self) continue;
    // Processes come and go, and other users' descriptors are private: skip
    // whatever cannot be read.
    DirPtr fds(::opendir((proc_root / pid / "fd").c_str()));
    if (!fds) continue;
    while (const dirent* fd = ::readdir(fds.get())) {
      // Skips the . and .. entries.
      if (fd->d_name[0] == '.') continue;
      // readlinkat does not null-terminate the buffer, so the comparison uses the returned length.
      const ssize_t length =
          ::readlinkat(::dirfd(fds.get()), fd->d_name, buffer.data(), buffer.size());
      if (length > 0 &&
          std::string_view(buffer.data(), static_cast<std::size_t>(length)) == wanted) {
        // Stops at the first holder found.
        return RunningState::running;
      }
    }
  }
  // Answered only when no readable descriptor of any other process points at the node.
  return RunningState::not_running;
}

std::shared_ptr<CameraSystem> make_linux_camera_system(LinuxCameraPaths paths) {
  return std::make_shared<LinuxCameraSystem>(std::move(paths));
}

// Uses the default roots: /sys, /dev, /proc and /run/udev/data.
std::shared_ptr<CameraSystem> make_system_camera_system() { return make_linux_camera_system(); }

}  // namespace norvane::platform::camera
