/*
 * Checks that TempFolder removes its directory and all contents when it goes out of scope, even
 * after rights inside it were taken away. It also checks that release hands the directory out
 * unowned, while adopt and moves bring ownership back to exactly one object.
 */
#include "platform/testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempFolder, GoesWithEverythingInItEvenWhereRightsWereTakenAway) {
  fs::path kept;
  {
    TempFolder folder("norvane-temp-folder");
    ASSERT_TRUE(folder.ok());
    kept = folder.path();
    // A second folder from the same prefix gets its own path; the temporary is removed at the end
    // of the statement.
    EXPECT_NE(TempFolder("norvane-temp-folder").path(), kept);
    fs::create_directories(folder / "locked" / "inner");
    std::ofstream(folder / "locked" / "inner" / "file") << "x";
    fs::permissions(folder / "locked" / "inner", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(folder / "locked", fs::perms::none);
    // The top folder is left read-only and one subfolder has no rights at all, so removal has to
    // succeed despite unreadable and unwritable folders.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempFolder, AReleasedFolderStaysUntilAdoptedAgain) {
  fs::path kept;
  {
    TempFolder folder;
    kept = folder.release();
    EXPECT_FALSE(folder.ok());
  }
  ASSERT_TRUE(fs::is_directory(kept));
  {
    TempFolder first = TempFolder::adopt(kept);
    TempFolder moved = std::move(first);
    EXPECT_FALSE(first.ok());  // NOLINT(bugprone-use-after-move): a moved-from folder owns nothing
    EXPECT_EQ(moved.path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace norvane::testing
