// Starting the real calendar-bridge for end-to-end tests, against a stand-in
// calendar database in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "child_process.h"
#include "store_db_fake.h"

namespace orbelix::calendar::e2e {

inline const std::string kBridge = std::string(ORBELIX_BIN_DIR) + "/calendar-bridge";

inline std::string failure(const std::string& message) { return R"({"ok":false,"error":")" + message + "\"}"; }
inline const std::string kGeneric = failure("Операция календаря не завершена. Проверьте доступ и подключение iCloud");
inline const std::string kNoAccess = failure("Разрешите Orbelix доступ к календарю в настройках macOS");
inline const std::string kBusy = failure("Календарь занят другой командой");

inline unsigned modeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A temporary folder with the database "calendar.db" and the binding
// directory "binding".
struct BridgeTest : ::testing::Test {
  testing::ChildOptions options(std::vector<std::string> args, const std::string& workingDirectory = "") const {
    testing::ChildOptions o;
    o.args = std::move(args);
    o.setEnv["ORBELIX_CALENDAR_DB"] = database();
    o.workingDirectory = workingDirectory;
    return o;
  }
  testing::ChildResult bridge(const std::vector<std::string>& args, const std::string& input,
                              const std::string& workingDirectory = "") {
    testing::ChildResult result = testing::runProgram(kBridge, input, options(args, workingDirectory));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, result.out.rfind("{\"data\":", 0) == 0 ? 0 : 1) << result.out;
    return result;
  }
  // The reply to one request on the binding directory.
  std::string request(const std::string& input) { return bridge({binding()}, input).out; }

  std::string database() const { return root.file("calendar.db"); }
  std::string binding() const { return root.file("binding"); }
  std::string selectionFile() const { return binding() + "/selection.json"; }

  testing::TempDir root;
};

}  // namespace orbelix::calendar::e2e
