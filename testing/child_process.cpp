#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orbelix::testing {
namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

std::vector<std::string> buildEnvironment(const ChildOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& name : options.unsetEnv) env.erase(name);
  for (const auto& [name, value] : options.setEnv) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

// Apple's C library has no pipe2, so there the flag is set right after; the
// tests start their children from one thread, so no fork comes in between.
bool closeOnExecPipe(int fds[2]) {
#ifdef __APPLE__
  if (::pipe(fds) != 0) return false;
  if (::fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0) return true;
  ::close(fds[0]);
  ::close(fds[1]);
  return false;
#else
  return ::pipe2(fds, O_CLOEXEC) == 0;
#endif
}

ChildProcess::ChildProcess(const std::string& path, const ChildOptions& options) {
  // Writing to a child that has exited must fail with EPIPE, not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2], errPipe[2];
  if (!closeOnExecPipe(inPipe) || !closeOnExecPipe(outPipe) || !closeOnExecPipe(errPipe))
    throw std::runtime_error("pipe failed");

  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = buildEnvironment(options);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // What fills a full standard output, made before the fork: the child only
  // writes it.
  const std::string filler(options.stdoutFull ? 65536 : 0, '\0');

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (options.stdinFd >= 0) {
      dup2(options.stdinFd, 0);
    } else if (options.stdinClosed) {
      close(0);
    } else {
      dup2(inPipe[0], 0);
    }
    dup2(outPipe[1], 1);
    if (options.stdoutFull) {
      // The program starts with a full pipe that only a slow reader drains.
      fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
      while (::write(1, filler.data(), filler.size()) > 0) {
      }
    }
    if (options.captureStderr) dup2(errPipe[1], 2);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(127);
    signal(SIGPIPE, SIG_DFL);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  if (options.stdinClosed || options.stdinFd >= 0) closeStdin();
  fcntl(out_, F_SETFL, O_NONBLOCK);
  fcntl(err_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (!waited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

bool ChildProcess::write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::closeStdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void ChildProcess::closeStdout() {
  if (out_ >= 0) close(out_);
  out_ = -1;
  outEnded_ = true;
}

// Waits for stdout (and drains stderr) until something arrives or the deadline.
bool ChildProcess::fillOnce(Clock::time_point deadline) {
  if (outEnded_) return false;
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  int n = poll(fds, err_ >= 0 ? 2 : 1, remainingMs(deadline));
  if (n <= 0) return false;
  char chunk[65536];
  if (err_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
    ssize_t r = read(err_, chunk, sizeof chunk);
    if (r > 0) errBuffer_.append(chunk, static_cast<size_t>(r));
    if (r == 0) {
      close(err_);
      err_ = -1;
    }
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    ssize_t r = read(out_, chunk, sizeof chunk);
    if (r > 0) {
      buffer_.append(chunk, static_cast<size_t>(r));
      return true;
    }
    if (r == 0) outEnded_ = true;
  }
  return !outEnded_;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf + 1);
      buffer_.erase(0, lf + 1);
      return line;
    }
    if (outEnded_ || Clock::now() >= deadline) return std::nullopt;
    fillOnce(deadline);
  }
}

std::string ChildProcess::readAll(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!outEnded_ && Clock::now() < deadline) fillOnce(deadline);
  std::string all;
  all.swap(buffer_);
  return all;
}

ChildResult ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (waited_) return result_;
  auto deadline = Clock::now() + timeout;
  std::string out = readAll(timeout);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (Clock::now() >= deadline) {
      result_.timedOut = true;
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(1000);
  }
  waited_ = true;
  // Collect whatever stderr is left.
  while (err_ >= 0) {
    char chunk[4096];
    ssize_t r = read(err_, chunk, sizeof chunk);
    if (r > 0) {
      errBuffer_.append(chunk, static_cast<size_t>(r));
    } else {
      break;
    }
  }
  result_.out = out;
  result_.err = errBuffer_;
  if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return result_;
}

void ChildProcess::kill(int signal) { ::kill(pid_, signal); }

ChildResult runProgram(const std::string& path, const std::string& input, const ChildOptions& options,
                       std::chrono::milliseconds timeout) {
  ChildProcess child(path, options);
  // Write from a helper process so that a large input cannot dead-lock
  // against a full stdout pipe.
  if (!options.stdinClosed) {
    if (input.size() <= 65536) {
      child.write(input);
    } else {
      pid_t writer = fork();
      if (writer == 0) {
        child.write(input);
        _exit(0);
      }
      child.closeStdin();
      ChildResult r = child.wait(timeout);
      waitpid(writer, nullptr, 0);
      return r;
    }
    child.closeStdin();
  }
  return child.wait(timeout);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orbelix-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make read-only folders; make them writable again so they can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace orbelix::testing
