#include "entry.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "access.h"
#include "create.h"
#include "diagnostics.h"
#include "documents.h"
#include "fields.h"
#include "notes.h"
#include "read_some.h"
#include "reply.h"
#include "snapshot.h"
#include "version_request.h"
#include "write_all.h"

namespace orbelix::calendar {

namespace {

constexpr std::size_t kMaxRequestBytes = 1048576;

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Creates the directory and its missing parents. Every directory made here
// ends with mode 0700 whatever the umask; existing ones are left as they are.
void createDirectories(const std::filesystem::path& directory) {
  std::filesystem::path prefix;
  for (const auto& part : directory) {
    prefix /= part;
    struct stat info;
    if (::stat(prefix.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) throw std::system_error(ENOTDIR, std::generic_category(), "binding directory");
      continue;
    }
    if (::mkdir(prefix.c_str(), 0700) != 0) {
      // Another process may have made it meanwhile.
      if (errno == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      throwErrno("create binding directory");
    }
    if (::chmod(prefix.c_str(), 0700) != 0) throwErrno("chmod binding directory");
  }
}

// Whether an existing lock file is one that an earlier build created under
// a umask that took the owner's bits: ours, regular, no more than 0600, and
// known by this one name (a hard link would carry the mode change to
// another file of the user's).
bool leftReadOnlyByUs(const struct stat& info) {
  const mode_t mode = info.st_mode & 07777;
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == ::geteuid() && (mode & ~0600) == 0 &&
         mode != 0600;
}

// Opens ".lock" for reading and writing, never through a symlink (that would
// create or lock a file outside the binding directory), and leaves it 0600
// whatever the umask: a lock file without the owner's write bit would make
// every later request busy. Returns -1 when it cannot be opened.
int openLockFile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (::fchmod(fd, 0600) == 0) return fd;
    ::close(fd);
    return -1;
  }
  if (errno != EEXIST) return -1;
  fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (fd < 0) {
    // Not even opened: mended by name, which never follows a symlink either.
    if (errno != EACCES || ::lstat(file.c_str(), &info) != 0 || !leftReadOnlyByUs(info) ||
        ::fchmodat(AT_FDCWD, file.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0)
      return -1;
    return ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  // Opened all the same (the owner may pass file modes, as root does).
  if (::fstat(fd, &info) == 0 && leftReadOnlyByUs(info)) ::fchmod(fd, 0600);
  return fd;
}

// The request lock: held for the life of the request, never waited for.
class RequestLock {
 public:
  explicit RequestLock(const std::filesystem::path& bindingDirectory) {
    fd_ = openLockFile(bindingDirectory / ".lock");
    // Started with a standard descriptor closed, the lock file would take
    // its number and receive the reply (or be read as the next request).
    if (fd_ >= 0 && fd_ <= STDERR_FILENO) {
      const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      ::close(fd_);
      fd_ = moved;
    }
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      release();
      throw Failure("Календарь занят другой командой", program::errnoDetail(error));
    }
  }
  ~RequestLock() { release(); }
  RequestLock(const RequestLock&) = delete;
  RequestLock& operator=(const RequestLock&) = delete;

  void release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Standard input to its end. Only the first kMaxRequestBytes + 1 bytes are
// kept: enough to tell an over-long request, without holding all of it.
std::string readRequestBytes() {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // A non-blocking standard input is waited for.
    const ssize_t n = program::readSome(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) throwErrno("read request");
    if (n == 0) break;
    std::size_t room = kMaxRequestBytes + 1 - bytes.size();
    bytes.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
  return bytes;
}

nlohmann::json parseRequest(const std::string& bytes) {
  if (bytes.size() > kMaxRequestBytes) throw Failure("Неверный запрос");
  nlohmann::json request = parseJsonText(bytes);
  // Only an object or an array is a JSON document here; a bare scalar is a
  // fragment, refused like any other unreadable input.
  if (!request.is_object() && !request.is_array()) throw std::runtime_error("request is a JSON fragment");
  if (!request.is_object()) throw Failure("Неверный запрос");
  return request;
}

// The failure reply to an error, and its diagnostic line under `operation`.
Reply failureReply(std::string_view operation, std::exception_ptr error) {
  if (program::diagnosticsEnabled()) program::diagnose(operation, diagnosticDetail(error));
  return Reply{failureEnvelope(messageOf(error)), 1};
}

// A diagnostic line names a request by its action only when it is one of
// ours: any other text came from the parent and stays out of it.
std::string_view operationOf(const nlohmann::json& request) {
  static constexpr std::string_view kActions[] = {"status",   "authorize", "list",       "configure",
                                                  "snapshot", "create",    "appendNotes"};
  const auto action = request.find("action");
  if (action == request.end() || !action->is_string()) return "request";
  const auto& name = action->get_ref<const std::string&>();
  for (std::string_view known : kActions)
    if (name == known) return known;
  return "request";
}

// Writes the envelope whole: a non-blocking standard output that is full is
// waited for until it takes the rest, so the parent never reads half a reply.
// False when it could not be written whole: the exit status is then all that
// can still tell the parent.
bool writeReply(const std::string& envelope) {
  errno = 0;  // still 0 after a write that took nothing without failing
  if (program::writeAll(STDOUT_FILENO, envelope)) return true;
  program::diagnose("reply-write", errno != 0 ? program::errnoDetail(errno) : "nothing written");
  return false;
}

}  // namespace

ReplyData run(const nlohmann::json& request, const std::filesystem::path& bindingDirectory, CalendarStore& store) {
  const std::string action = fields::string(request, "action");
  if (action == "status") return statusAction(store, bindingDirectory);
  if (action == "authorize") return authorizeAction(store);

  requireAccess(store);
  store.refreshSourcesIfNecessary();
  if (action == "list") return listAction(store);
  if (action == "configure") return configureAction(request, store, bindingDirectory);

  // Every other name, known or not, needs a readable selection whose
  // calendars all resolve.
  const Configuration configuration = readConfig(bindingDirectory);
  const std::vector<Calendar> resolved = calendars(store, configuration);
  if (action == "snapshot") return snapshotAction(request, store, resolved);
  if (action == "create") return createAction(request, bindingDirectory, configuration, resolved, store);
  if (action == "appendNotes") return appendNotesAction(request, bindingDirectory, configuration, store);
  throw Failure("Неизвестная команда календаря");
}

Reply respond(const std::string& input, const std::filesystem::path& bindingDirectory, CalendarStore& store) {
  std::string_view operation = "request";
  try {
    const nlohmann::json request = parseRequest(input);
    operation = operationOf(request);
    if (auto envelope = run(request, bindingDirectory, store).envelope()) return Reply{std::move(envelope), 0};
    program::diagnose(operation, "reply not encodable: a text is not UTF-8");
    return Reply{failureEnvelope(kGenericFailureMessage), 1};
  } catch (...) {
    return failureReply(operation, std::current_exception());
  }
}

int CalendarHelper::main(int argc, char** argv) {
  // Before the argument is taken as a binding directory: no lock, no
  // directory, no store, nothing read.
  if (program::isVersionRequest(argc, argv)) return program::printVersion("calendar-bridge");
  // A parent that has closed its end of standard output gets exit status 1
  // (the write fails with EPIPE), not a process killed by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  program::startDiagnostics("calendar-bridge");
  std::optional<RequestLock> lock;
  Reply reply;
  std::string_view step = "argument";  // what a failure here is reported under
  try {
    if (argc != 2) throw Failure("Не указан каталог привязки", std::to_string(argc - 1) + " arguments");
    step = "binding-directory";
    const std::filesystem::path bindingDirectory = std::filesystem::absolute(argv[1]);
    createDirectories(bindingDirectory);
    step = "lock";
    lock.emplace(bindingDirectory);
    clearStaleTemporaries(bindingDirectory);  // never fails
    step = "read-request";
    const std::string input = readRequestBytes();
    step = "store";
    CalendarStore& calendarStore = store();
    reply = respond(input, bindingDirectory, calendarStore);
  } catch (...) {
    reply = failureReply(step, std::current_exception());
  }
  // A failed request frees the directory before it answers, so that the
  // next one may start at once; a successful one answers first.
  if (reply.exitStatus != 0) lock.reset();
  // What was done stays done; only the status tells of a reply lost.
  const bool written = reply.envelope && writeReply(*reply.envelope);
  lock.reset();
  return written ? reply.exitStatus : 1;
}

}  // namespace orbelix::calendar
