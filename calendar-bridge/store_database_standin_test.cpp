#include "store_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"

namespace orbelix::calendar {
namespace {

// Root may write any file, so the check runs in a child that has given up
// root, on a folder of its own.
TEST(StoreDatabase, AFileThatCannotBeOpenedForWritingIsAnErrorAtOpen) {
  testing::TempDir dir;
  const std::string path = dir.file("calendar.db");
  Database::Open(path);  // created and seeded
  ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::chown(dir.path().c_str(), 65534, 65534) != 0 || ::chown(path.c_str(), 65534, 65534) != 0 ||
                             ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    int status = 1;
    try {
      Database::Open(path);
    } catch (const StoreError&) {
      status = 0;
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened read-only without an error; 2: could not give up root";
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_NO_THROW(Database::Open(path));
}

}  // namespace
}  // namespace orbelix::calendar
