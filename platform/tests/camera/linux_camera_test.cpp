/*
 * Checks the Linux camera backend against fake sysfs, dev and udev trees built in a temporary
 * folder, while open-descriptor lookups use the real /proc. The node_held_open tests use a plain
 * empty file as the device node and a NodeHolder that keeps it open from another process. They
 * expect running only while that holder has it open, never for the test's own descriptor, and
 * unavailable when the node or the process table is missing. The fixture builds five video nodes
 * with hardware links, udev capability records and by-id/by-path symlinks. Its tests then check
 * listing, stable ids, device types, discovery, run state, authorisation and access requests.
 */
#include "platform/camera/linux_camera.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <thread>

#include "platform/camera/testing/node_holder.h"
#include "platform/testing/temp_folder.h"

namespace norvane::platform::camera {
namespace {

namespace fs = std::filesystem;

using norvane::testing::TempFolder;

// Creates any missing parent folders first, so callers can write deep sysfs paths in one call; the
// temporary ofstream is flushed and closed at the end of the statement.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

using testing::NodeHolder;

TEST(NodeHeldOpen, TrueWhileAnotherProcessHoldsTheNode) {
  TempFolder dir;
  const fs::path node = dir.path() / "video0";
  write_file(node, "");
  // No process has the new file open yet, so scanning the real /proc finds no holder.
  EXPECT_EQ(node_held_open(node, "/proc"), RunningState::not_running);
  {
    NodeHolder holder(node);
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(node_held_open(node, "/proc"), RunningState::running);
    holder.release();  // the child lives on without the node
    // The answer follows the open descriptor, not merely the existence of the holding process.
    EXPECT_EQ(node_held_open(node, "/proc"), RunningState::not_running);
  }
}

TEST(NodeHeldOpen, OwnDescriptorsDoNotCount) {
  TempFolder dir;
  const fs::path node = dir.path() / "video0";
  write_file(node, "");
  // The test keeps its own descriptor open across the check and expects node_held_open to ignore
  // descriptors of the calling process.
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(node_held_open(node, "/proc"), RunningState::not_running);
  ::close(fd);
}

TEST(NodeHeldOpen, UnavailableWhenNodeOrProcessTableCannotBeRead) {
  TempFolder dir;
  const fs::path node = dir.path() / "video0";
  // The node file has not been written yet, so a missing node gives unavailable rather than
  // not_running.
  EXPECT_EQ(node_held_open(node, "/proc"), RunningState::unavailable);
  write_file(node, "");
  // With the node present, a process-table root that does not exist also gives unavailable, so
  // both inputs must be readable.
  EXPECT_EQ(node_held_open(node, dir.path() / "no-proc"), RunningState::unavailable);
}

// A small Video4Linux tree: a USB webcam with a capture node and a metadata
// node, a built-in camera, and a virtual (loopback) device.
class LinuxCameraTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = dir_.path();
    paths_.sys_root = root / "sys";
    paths_.dev_root = root / "dev";
    // The process table stays the real one because NodeHolder keeps nodes open from a real
    // process.
    paths_.proc_root = "/proc";
    paths_.udev_data_root = root / "udev";

    // Two hardware folders under one bus: removable reads "removable" for 1-2 and "fixed" for 1-5,
    // which the tests expect to become external and built-in camera types.
    const fs::path usb = root / "sys/devices/pci0000:00/usb1/1-2";
    write_file(usb / "removable", "removable\n");
    fs::create_directories(usb / "1-2:1.0");
    const fs::path internal = root / "sys/devices/pci0000:00/usb1/1-5";
    write_file(internal / "removable", "fixed\n");
    fs::create_directories(internal / "1-5:1.0");

    // Nodes 0 and 1 share the webcam's interface folder, but only node 0's udev record lists
    // :capture:. Node 1 is therefore expected to show up as node 0's linked id rather than as a
    // device of its own.
    add_node(0, "Acme Webcam: Acme Webcam\n", usb / "1-2:1.0", ":capture:");
    add_node(1, "Acme Webcam: Acme Webcam\n", usb / "1-2:1.0", ":");
    add_node(2, "Integrated Camera\n", internal / "1-5:1.0", ":capture:");
    // No device link, so the tests expect this node to be typed as a virtual camera.
    add_node(3, "Dummy video device\n", std::nullopt, ":capture:");
    add_node(10, "Second loopback\n", std::nullopt, std::nullopt);  // no udev record
    // Not camera nodes.
    fs::create_directories(paths_.sys_root / "class/video4linux/v4l-subdev0");
    fs::create_directories(paths_.sys_root / "class/video4linux/vbi0");

    fs::create_directories(paths_.dev_root / "v4l/by-id");
    fs::create_directories(paths_.dev_root / "v4l/by-path");
    // Links are relative, resolving from dev/v4l/by-id back to dev/videoN. The tests expect a
    // unique id to prefer the by-id link, then by-path, then the bare node path: video0 gets
    // by-id, video2 by-path and video3 its node.
    fs::create_symlink("../../video0", paths_.dev_root / "v4l/by-id/usb-Acme_Webcam-video-index0");
    fs::create_symlink("../../video1", paths_.dev_root / "v4l/by-id/usb-Acme_Webcam-video-index1");
    fs::create_symlink("../../video0",
                       paths_.dev_root / "v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0");
    fs::create_symlink("../../video2",
                       paths_.dev_root / "v4l/by-path/pci-0000:00:14.0-usb-0:5:1.0-video-index0");
    cameras_ = make_linux_camera_system(paths_);
  }

  // Writes sys/class/video4linux/videoN with a name and a dev file holding the pair 81:N, and
  // links device to the hardware folder when one is given. When capabilities are given it also
  // writes a udev data file named after that pair with a c prefix, carrying them in
  // ID_V4L_CAPABILITIES. The dev node itself is an empty regular file; for example, index 10 gives
  // dev content 81:10, dev/video10 and no udev file.
  void add_node(int index, std::string_view name, std::optional<fs::path> hardware,
                std::optional<std::string_view> capabilities) {
    const std::string node = "video" + std::to_string(index);
    const fs::path sys = paths_.sys_root / "class/video4linux" / node;
    write_file(sys / "name", name);
    write_file(sys / "dev", "81:" + std::to_string(index) + "\n");
    if (hardware) fs::create_symlink(*hardware, sys / "device");
    if (capabilities) {
      write_file(paths_.udev_data_root / ("c81:" + std::to_string(index)),
                 "I:1234\nE:ID_V4L_VERSION=2\nE:ID_V4L_CAPABILITIES=" + std::string(*capabilities) +
                     "\nE:ID_V4L_PRODUCT=x\n");
    }
    write_file(paths_.dev_root / node, "");
  }

  // Turns a path relative to the fake dev root into the absolute string form that unique ids take,
  // e.g. id("video3") gives <temp>/dev/video3.
  std::string id(const char* relative) const { return (paths_.dev_root / relative).string(); }

  TempFolder dir_;
  LinuxCameraPaths paths_;
  std::shared_ptr<CameraSystem> cameras_;
};

TEST_F(LinuxCameraTree, ListsCaptureNodesWithStableIdsNamesAndTypes) {
  const auto devices = cameras_->video_devices();
  // Five nodes exist, but video1's record lacks capture, which leaves four in numeric order: 0, 2,
  // 3 and 10.
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[0].unique_id, id("v4l/by-id/usb-Acme_Webcam-video-index0"));
  EXPECT_EQ(devices[0].localized_name, "Acme Webcam: Acme Webcam");
  EXPECT_EQ(devices[0].device_type, kExternalCamera);
  // The metadata node that shares video0's hardware folder appears here by its by-id link.
  EXPECT_EQ(devices[0].linked_device_ids,
            std::vector<std::string>{id("v4l/by-id/usb-Acme_Webcam-video-index1")});
  EXPECT_EQ(devices[1].unique_id, id("v4l/by-path/pci-0000:00:14.0-usb-0:5:1.0-video-index0"));
  EXPECT_EQ(devices[1].device_type, kBuiltInCamera);
  EXPECT_EQ(devices[2].unique_id, id("video3"));
  EXPECT_EQ(devices[2].device_type, kVirtualCamera);
  EXPECT_TRUE(devices[2].linked_device_ids.empty());
  // Numeric order, and unknown capabilities (plain file, no udev record) count as video.
  EXPECT_EQ(devices[3].unique_id, id("video10"));

  // Discovery keeps only the two nodes with a hardware link and drops video3 and video10.
  const auto discovered = cameras_->discovery_session_devices();
  ASSERT_EQ(discovered.size(), 2u);
  EXPECT_EQ(discovered[0].unique_id, devices[0].unique_id);
  EXPECT_EQ(discovered[1].unique_id, devices[1].unique_id);
  EXPECT_FALSE(cameras_->system_preferred_camera().has_value());
  EXPECT_FALSE(cameras_->user_preferred_camera().has_value());

  // The metadata node is not listed, yet it stays reachable by its own stable id and reports no
  // video media type.
  const auto metadata =
      cameras_->device_with_unique_id(id("v4l/by-id/usb-Acme_Webcam-video-index1"));
  ASSERT_TRUE(metadata.has_value());
  EXPECT_FALSE(metadata->has_video_media_type);
  // The bare node path of a node that has a by-id link is not accepted as its id.
  EXPECT_FALSE(cameras_->device_with_unique_id(id("video1")).has_value());
}

TEST_F(LinuxCameraTree, RunningSomewhereFollowsTheDeviceNode) {
  const std::string webcam = id("v4l/by-id/usb-Acme_Webcam-video-index0");
  EXPECT_EQ(cameras_->running_somewhere(webcam), RunningState::not_running);
  {
    NodeHolder holder(paths_.dev_root / "video0");
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(cameras_->running_somewhere(webcam), RunningState::running);
    // Holding video0 leaves video3 unaffected; each id resolves to its own node.
    EXPECT_EQ(cameras_->running_somewhere(id("video3")), RunningState::not_running);
  }
  EXPECT_EQ(cameras_->running_somewhere(webcam), RunningState::not_running);
  // An id that names no node gives unavailable.
  EXPECT_EQ(cameras_->running_somewhere("/dev/video99"), RunningState::unavailable);
  // Removing the dev node of a listed device also gives unavailable, matching node_held_open on a
  // missing path.
  fs::remove(paths_.dev_root / "video3");
  EXPECT_EQ(cameras_->running_somewhere(id("video3")), RunningState::unavailable);
}

TEST_F(LinuxCameraTree, AuthorisationAndAccessAnswer) {
  EXPECT_TRUE(cameras_->video_media_type_available());
  EXPECT_EQ(cameras_->authorization_status(), AuthorizationStatus::authorized);

  std::latch answered(1);
  std::atomic<bool> granted = false;
  std::atomic<std::thread::id> thread;
  // The callback is expected on another thread, so the test blocks on a latch and stores the
  // caller's thread id in an atomic to compare once it returns.
  cameras_->request_access([&](bool value) {
    granted = value;
    thread = std::this_thread::get_id();
    answered.count_down();
  });
  answered.wait();
  EXPECT_TRUE(granted);
  EXPECT_NE(thread.load(), std::this_thread::get_id());
}

TEST_F(LinuxCameraTree, DeniedWhenNoNodeCanBeOpened) {
  // Every node is left readable by its owner only, and the test expects that to count as no
  // openable node; root bypasses these permission bits.
  if (::geteuid() == 0) GTEST_SKIP() << "root may open any node";
  for (int index : {0, 1, 2, 3, 10}) {
    fs::permissions(paths_.dev_root / ("video" + std::to_string(index)), fs::perms::owner_read);
  }
  EXPECT_EQ(cameras_->authorization_status(), AuthorizationStatus::denied);
}

TEST(LinuxCameraSystem, NoVideoSubsystemMeansNoDevicesButAuthorised) {
  TempFolder dir;
  // A sys/class folder with no video4linux child gives no devices, yet video is still reported
  // available and authorised.
  fs::create_directories(dir.path() / "sys/class");
  auto cameras = make_linux_camera_system(
      {dir.path() / "sys", dir.path() / "dev", "/proc", dir.path() / "udev"});
  EXPECT_TRUE(cameras->video_media_type_available());
  EXPECT_EQ(cameras->authorization_status(), AuthorizationStatus::authorized);
  EXPECT_TRUE(cameras->video_devices().empty());

  auto no_sysfs = make_linux_camera_system(
      {dir.path() / "nothing", dir.path() / "dev", "/proc", dir.path() / "udev"});
  // Only a missing sysfs root makes the video media type unavailable.
  EXPECT_FALSE(no_sysfs->video_media_type_available());
}

}  // namespace
}  // namespace norvane::platform::camera
