// Checks the Debian package that CPack built from this tree (the
// deb_package_build test builds it first): its control fields, its files,
// what the packaged program and manual say, lintian's verdict, and a real
// install and removal with dpkg in a throwaway root.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "packaging/tests/command.h"

namespace fs = std::filesystem;
using norvane::packaging::run_command;

namespace {

constexpr const char* kVersion = NORVANE_VERSION;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The one package of this version in the package folder.
fs::path built_package() {
  const std::string prefix = std::string("norvane_") + kVersion + "_";
  for (const auto& entry : fs::directory_iterator(NORVANE_PACKAGE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".deb")) return entry.path();
  }
  return {};
}

std::string field(const fs::path& deb, const std::string& name) {
  auto result = run_command({"dpkg-deb", "--field", deb.string(), name});
  std::string value = result.out;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

class DebPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    deb_ = built_package();
    ASSERT_FALSE(deb_.empty()) << "no norvane_" << kVersion << "_*.deb in " << NORVANE_PACKAGE_DIR;
    char pattern[] = "/tmp/norvane-deb-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (!scratch_.empty()) fs::remove_all(scratch_, ec);
  }

  fs::path extract() {
    const fs::path tree = scratch_ / "tree";
    auto result = run_command({"dpkg-deb", "--extract", deb_.string(), tree.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return tree;
  }

  fs::path deb_;
  fs::path scratch_;
};

TEST_F(DebPackage, ControlFieldsCarryTheProjectVersionAndEveryRuntimeDependency) {
  EXPECT_EQ(field(deb_, "Package"), "norvane");
  EXPECT_EQ(field(deb_, "Version"), kVersion);
  EXPECT_EQ(field(deb_, "Architecture") + "\n", run_command({"dpkg", "--print-architecture"}).out);
  EXPECT_TRUE(contains(field(deb_, "Maintainer"), "<")) << "Maintainer needs an address";
  EXPECT_FALSE(field(deb_, "Description").empty());

  // Linked libraries (found by dpkg-shlibdeps) and the packages the program
  // needs without linking them.
  const std::string depends = field(deb_, "Depends");
  for (const char* package :
       {"libwebkit2gtk-4.1-0", "libgtk-3-0", "libpulse0", "libavformat", "libavcodec", "libsodium",
        "libcurl", "libnotify4", "libstdc++6", "gstreamer1.0-plugins-base",
        "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "xdg-utils", "desktop-file-utils",
        "hicolor-icon-theme"}) {
    EXPECT_TRUE(contains(depends, package)) << package << " missing from Depends: " << depends;
  }

  // Every dependency, versions included, is something apt can satisfy here.
  auto apt = run_command({"apt-get", "install", "--simulate", "--no-install-recommends", "--quiet",
                          "--quiet", deb_.string()});
  EXPECT_EQ(apt.status, 0) << apt.out << apt.err;
}

TEST_F(DebPackage, HoldsTheProgramEntryIconManualAndDocumentationOnly) {
  auto listing = run_command({"dpkg-deb", "--contents", deb_.string()});
  ASSERT_EQ(listing.status, 0) << listing.err;

  std::set<std::string> files;
  for (const auto& line : lines_of(listing.out)) {
    // -rwxr-xr-x root/root  123 2024-01-01 00:00 ./usr/bin/norvane
    std::istringstream in(line);
    std::string mode, owner, size, date, time, path;
    in >> mode >> owner >> size >> date >> time >> path;
    EXPECT_EQ(owner, "root/root") << line;
    if (mode.starts_with("d")) continue;
    files.insert(path);
    EXPECT_EQ(mode, path == "./usr/bin/norvane" ? "-rwxr-xr-x" : "-rw-r--r--") << line;
  }
  const std::set<std::string> expected = {
      "./usr/bin/norvane",
      "./usr/share/applications/norvane.desktop",
      "./usr/share/icons/hicolor/scalable/apps/norvane.svg",
      "./usr/share/man/man1/norvane.1.gz",
      "./usr/share/doc/norvane/copyright",
      "./usr/share/doc/norvane/changelog.gz",
  };
  EXPECT_EQ(files, expected);

  // No maintainer script: dpkg keeps the record of a removed package that has
  // one until it is purged. The caches are refreshed by the system's triggers.
  const fs::path control = scratch_ / "control";
  ASSERT_EQ(run_command({"dpkg-deb", "--control", deb_.string(), control.string()}).status, 0);
  std::set<std::string> control_files;
  for (const auto& entry : fs::directory_iterator(control)) {
    control_files.insert(entry.path().filename().string());
  }
  EXPECT_EQ(control_files, (std::set<std::string>{"control", "md5sums"}));
}

TEST_F(DebPackage, PackagedProgramDesktopEntryAndManualAreTheRightOnes) {
  const fs::path tree = extract();

  auto version = run_command({(tree / "usr/bin/norvane").string(), "--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, std::string("Norvane ") + kVersion + "\n");

  const fs::path entry = tree / "usr/share/applications/norvane.desktop";
  const auto entry_lines = lines_of(read_file(entry));
  for (const char* line :
       {"Exec=norvane %u", "Icon=norvane", "MimeType=x-scheme-handler/norvane;"}) {
    EXPECT_NE(std::find(entry_lines.begin(), entry_lines.end(), line), entry_lines.end()) << line;
  }
  auto validate = run_command({"desktop-file-validate", entry.string()});
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;

  // The manual renders without groff warnings and covers both commands.
  auto manual = run_command(
      {"man", "--warnings", "--local-file", (tree / "usr/share/man/man1/norvane.1.gz").string()},
      {{"LC_ALL", "C"}, {"MANWIDTH", "80"}, {"MANPAGER", "cat"}});
  EXPECT_EQ(manual.status, 0) << manual.err;
  EXPECT_EQ(manual.err, "");
  for (const char* text : {"norvane record [--system-audio] [--seconds N]", "norvane --version",
                           "norvane:// links", "EXIT STATUS"}) {
    EXPECT_TRUE(contains(manual.out, text)) << text << " not in the manual:\n" << manual.out;
  }
  EXPECT_TRUE(contains(manual.out, std::string("Norvane ") + kVersion));
}

TEST_F(DebPackage, LintianReportsNoError) {
  auto lintian =
      run_command({"lintian", "--fail-on", "error", "--no-tag-display-limit", deb_.string()});
  EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
  for (const auto& line : lines_of(lintian.out)) EXPECT_FALSE(line.starts_with("E: ")) << line;
}

// What desktop-file-utils and hicolor-icon-theme do on a desktop system: a
// file trigger on their folders that rebuilds the desktop database and the
// icon cache whenever a package adds or removes files there. Built as a tiny
// package so that dpkg runs it in the throwaway root exactly as it would.
fs::path build_desktop_caches_package(const fs::path& dir) {
  const fs::path tree = dir / "desktop-caches";
  fs::create_directories(tree / "DEBIAN");
  fs::create_directories(tree / "usr/share/applications");
  fs::create_directories(tree / "usr/share/icons/hicolor");
  fs::copy_file("/usr/share/icons/hicolor/index.theme",
                tree / "usr/share/icons/hicolor/index.theme");
  std::ofstream(tree / "DEBIAN/control")
      << "Package: desktop-caches\nVersion: 1\nArchitecture: all\n"
         "Maintainer: Norvane tests <tests@norvane.com>\nDescription: desktop cache triggers\n";
  std::ofstream(tree / "DEBIAN/triggers")
      << "interest-noawait /usr/share/applications\ninterest-noawait /usr/share/icons/hicolor\n";
  const fs::path postinst = tree / "DEBIAN/postinst";
  std::ofstream(postinst) << "#!/bin/sh\nset -e\n"
                             "update-desktop-database -q \"$DPKG_ROOT/usr/share/applications\"\n"
                             "gtk-update-icon-cache -q -f \"$DPKG_ROOT/usr/share/icons/hicolor\"\n";
  fs::permissions(postinst, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  const fs::path deb = dir / "desktop-caches.deb";
  auto built =
      run_command({"dpkg-deb", "--root-owner-group", "--build", tree.string(), deb.string()});
  EXPECT_EQ(built.status, 0) << built.err;
  return deb;
}

// dpkg installs into an empty root of its own and runs the scripts outside a
// chroot, on that root.
TEST_F(DebPackage, InstallsIntoAFreshRootAndRemovesWithoutTrace) {
  const fs::path root = scratch_ / "root";
  fs::create_directories(root / "var/lib/dpkg/info");
  fs::create_directories(root / "var/lib/dpkg/updates");
  std::ofstream(root / "var/lib/dpkg/status").close();
  const fs::path admin = root / "var/lib/dpkg";

  std::vector<std::string> dpkg = {"dpkg", "--root=" + root.string(), "--log=/dev/null",
                                   "--force-script-chrootless", "--force-depends"};
  if (::geteuid() != 0) dpkg.push_back("--force-not-root");
  const auto dpkg_with = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = dpkg;
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv);
  };
  // xdg-mime without a desktop session reads the desktop database of the
  // data folders it is given, and nothing of the user running the test.
  const auto default_handler = [&] {
    return run_command({"xdg-mime", "query", "default", "x-scheme-handler/norvane"},
                       {{"XDG_DATA_DIRS", (root / "usr/share").string()},
                        {"XDG_DATA_HOME", (root / "home/share").string()},
                        {"XDG_CONFIG_HOME", (root / "home/config").string()},
                        {"XDG_CONFIG_DIRS", (root / "etc/xdg").string()},
                        {"XDG_CURRENT_DESKTOP", std::nullopt},
                        {"DESKTOP_SESSION", std::nullopt},
                        {"KDE_FULL_SESSION", std::nullopt},
                        {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
                        {"DISPLAY", std::nullopt}})
        .out;
  };

  auto caches = dpkg_with({"--install", build_desktop_caches_package(scratch_).string()});
  ASSERT_EQ(caches.status, 0) << caches.out << caches.err;

  auto install = dpkg_with({"--install", deb_.string()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  EXPECT_TRUE(fs::exists(root / "usr/bin/norvane"));
  EXPECT_TRUE(contains(read_file(root / "usr/share/applications/mimeinfo.cache"),
                       "x-scheme-handler/norvane=norvane.desktop;"));
  EXPECT_EQ(default_handler(), "norvane.desktop\n");
  EXPECT_TRUE(contains(read_file(root / "usr/share/icons/hicolor/icon-theme.cache"), "norvane"));

  auto remove = dpkg_with({"--remove", "norvane"});
  ASSERT_EQ(remove.status, 0) << remove.out << remove.err;
  EXPECT_EQ(default_handler(), "");
  std::vector<std::string> traces;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().string().starts_with(admin.string())) continue;
    if (contains(fs::relative(entry.path(), root).string(), "norvane") ||
        (entry.is_regular_file() && contains(read_file(entry.path()), "norvane"))) {
      traces.push_back(entry.path().string());
    }
  }
  EXPECT_EQ(traces, std::vector<std::string>{});
  // Removed, not merely deconfigured: dpkg keeps no record to purge later.
  auto record = run_command({"dpkg-query", "--admindir=" + admin.string(), "--show", "norvane"});
  EXPECT_NE(record.status, 0) << "dpkg still lists the package: " << record.out;
  for (const auto& entry : fs::directory_iterator(admin / "info")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("norvane")) << entry.path();
  }
}

}  // namespace
