// Starts a real executable with pipes on its standard input and output, for
// the end-to-end tests: bytes go in exactly as given, and what comes out is
// captured byte for byte.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orbelix::testing {

struct ChildOptions {
  std::vector<std::string> args;               // argv[1..]
  std::map<std::string, std::string> setEnv;   // added to (or replacing in) the environment
  std::vector<std::string> unsetEnv;           // removed from the environment
  std::string workingDirectory;                // empty: the test's own
  bool stdinClosed = false;                    // start with fd 0 closed (not a pipe)
  int stdinFd = -1;                            // this descriptor of the test as fd 0 (not a pipe)
  bool stdoutFull = false;                     // fd 1 non-blocking and full: the output starts with NULs
  bool captureStderr = true;
};

struct ChildResult {
  std::string out;
  std::string err;
  int exitCode = -1;   // -1 when ended by a signal
  int signal = 0;      // the terminating signal, or 0
  bool timedOut = false;
};

// A pipe whose two ends the programs started here do not inherit (pipe2
// with O_CLOEXEC where the C library has it). False when none could be made.
bool closeOnExecPipe(int fds[2]);

// An interactive child: write, read lines, close either end, wait.
class ChildProcess {
 public:
  ChildProcess(const std::string& path, const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all bytes to the child's stdin (returns false if the pipe broke).
  bool write(const std::string& bytes);
  void closeStdin();
  // Closes the reading end of the child's stdout.
  void closeStdout();

  // Reads one line including its LF; nullopt at end of output or time-out.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until end of output or time-out; returns everything read.
  std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Bytes read from stdout but not yet handed out by readLine.
  const std::string& pending() const { return buffer_; }

  // Waits for the child to end (kills it after the time-out) and fills the
  // result; stdout is drained into result.out first unless already closed.
  ChildResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void kill(int signal);

 private:
  bool fillOnce(std::chrono::steady_clock::time_point deadline);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string buffer_;
  std::string errBuffer_;
  bool outEnded_ = false;
  bool waited_ = false;
  ChildResult result_;
};

// Runs the program with the whole input written and stdin then closed, and
// collects everything it writes.
ChildResult runProgram(const std::string& path, const std::string& input,
                       const ChildOptions& options = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A fresh temporary directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace orbelix::testing
