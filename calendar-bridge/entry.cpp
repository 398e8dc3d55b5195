#include "entry.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "access.h"
#include "create.h"
#include "documents.h"
#include "fields.h"
#include "notes.h"
#include "reply.h"
#include "snapshot.h"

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

// The request lock: held for the life of the request, never waited for.
class RequestLock {
 public:
  explicit RequestLock(const std::filesystem::path& bindingDirectory) {
    const auto file = bindingDirectory / ".lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Started with a standard descriptor closed, the lock file would take
    // its number and receive the reply (or be read as the next request).
    if (fd_ >= 0 && fd_ <= STDERR_FILENO) {
      const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      ::close(fd_);
      fd_ = moved;
    }
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      release();
      throw Failure("Календарь занят другой командой");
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
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("read request");
    }
    if (n == 0) break;
    std::size_t room = kMaxRequestBytes + 1 - bytes.size();
    bytes.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
  return bytes;
}

nlohmann::json parseRequest(const std::string& bytes) {
  if (bytes.size() > kMaxRequestBytes) throw Failure("Неверный запрос");
  nlohmann::json request = nlohmann::json::parse(bytes);
  // Only an object or an array is a JSON document here; a bare scalar is a
  // fragment, refused like any other unreadable input.
  if (!request.is_object() && !request.is_array()) throw std::runtime_error("request is a JSON fragment");
  if (!request.is_object()) throw Failure("Неверный запрос");
  return request;
}

Reply failureReply(std::exception_ptr error) { return Reply{failureEnvelope(messageOf(error)), 1}; }

void writeReply(const std::string& envelope) {
  std::size_t done = 0;
  while (done < envelope.size()) {
    ssize_t n = ::write(STDOUT_FILENO, envelope.data() + done, envelope.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody to tell
    done += static_cast<std::size_t>(n);
  }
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
  try {
    if (auto envelope = run(parseRequest(input), bindingDirectory, store).envelope())
      return Reply{std::move(envelope), 0};
    return Reply{failureEnvelope(kGenericFailureMessage), 1};
  } catch (...) {
    return failureReply(std::current_exception());
  }
}

int CalendarHelper::main(int argc, char** argv) {
  std::optional<RequestLock> lock;
  Reply reply;
  try {
    if (argc != 2) throw Failure("Не указан каталог привязки");
    const std::filesystem::path bindingDirectory = std::filesystem::absolute(argv[1]);
    createDirectories(bindingDirectory);
    lock.emplace(bindingDirectory);
    const std::string input = readRequestBytes();
    reply = respond(input, bindingDirectory, store());
  } catch (...) {
    reply = failureReply(std::current_exception());
  }
  // A failed request frees the directory before it answers, so that the
  // next one may start at once; a successful one answers first.
  if (reply.exitStatus != 0) lock.reset();
  if (reply.envelope) writeReply(*reply.envelope);
  lock.reset();
  return reply.exitStatus;
}

}  // namespace orbelix::calendar
