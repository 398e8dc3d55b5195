#include "documents.h"

#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "command_id.h"

namespace orbelix::calendar {

namespace {

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("write");
    }
    done += static_cast<std::size_t>(n);
  }
}

// Down to the drive: on Apple systems fsync stops at the drive's cache.
void syncToDisk(int fd) {
#ifdef __APPLE__
  if (::fcntl(fd, F_FULLFSYNC) == 0) return;
#endif
  if (::fsync(fd) != 0) throwErrno("fsync");
}

void syncDirectory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throwErrno("open directory");
  int result = ::fsync(fd);
  int error = errno;
  ::close(fd);
  if (result != 0) throw std::system_error(error, std::generic_category(), "fsync directory");
}

// The temporary file of a document: "." + document name + kTemporaryMarker +
// six letters or digits (mkstemp's suffix). The marker is ours, so that no
// file of the user's that merely looks like a document's copy is ever taken
// for one (".selection.json.backup").
constexpr std::string_view kTemporaryMarker = ".orbelix-tmp.";
constexpr std::size_t kTemporarySuffix = 6;

std::string temporaryTemplate(const std::filesystem::path& directory, const std::string& document) {
  return (directory / ("." + document + std::string(kTemporaryMarker) + std::string(kTemporarySuffix, 'X'))).string();
}

bool isTemporaryName(std::string_view name) {
  constexpr std::size_t kTail = kTemporaryMarker.size() + kTemporarySuffix;
  if (name.size() < 1 + kTail || name[0] != '.') return false;
  const std::string_view tail = name.substr(name.size() - kTail);
  if (!tail.starts_with(kTemporaryMarker)) return false;
  for (char c : tail.substr(kTemporaryMarker.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  const std::string_view document = name.substr(1, name.size() - 1 - kTail);
  constexpr std::string_view kExtension = ".json";
  if (document == kSelectionFile) return true;
  return document.size() > kExtension.size() && document.ends_with(kExtension) &&
         isCommandId(document.substr(0, document.size() - kExtension.size()));
}

// The file a save wrote, by device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

// The final name gets the owner-only mode, and only while it is still the
// file that was written. Whoever can write the directory could otherwise
// swap in a symlink or a hard link after the rename and have another file of
// the user's made 0600: a symlink is not followed, and any other file under
// the name is refused.
void setOwnerOnly(const std::filesystem::path& file, const FileIdentity& written) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throwErrno("open document for chmod");
  struct stat info;
  int result = ::fstat(fd, &info);
  int error = errno;
  if (result == 0 && (info.st_dev != written.device || info.st_ino != written.inode)) {
    ::close(fd);
    throw std::runtime_error("document replaced before chmod");
  }
  if (result == 0) {
    result = ::fchmod(fd, 0600);
    error = errno;
  }
  ::close(fd);
  if (result != 0) throw std::system_error(error, std::generic_category(), "chmod document");
}

}  // namespace

void clearStaleTemporaries(const std::filesystem::path& bindingDirectory) {
  DIR* directory = ::opendir(bindingDirectory.c_str());
  if (directory == nullptr) return;
  const int fd = ::dirfd(directory);
  while (const dirent* entry = ::readdir(directory)) {
    struct stat info;
    if (isTemporaryName(entry->d_name) && ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode))
      ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(directory);
}

nlohmann::json toJson(const Configuration& configuration) {
  return nlohmann::json{{"calendarIds", configuration.calendarIds}, {"targetId", configuration.targetId}};
}

Configuration configurationFromJson(const nlohmann::json& document) {
  if (!document.is_object()) throw std::runtime_error("selection is not an object");
  const auto ids = document.find("calendarIds");
  const auto target = document.find("targetId");
  if (ids == document.end() || !ids->is_array() || target == document.end() || !target->is_string())
    throw std::runtime_error("selection lacks calendarIds or targetId");
  Configuration configuration;
  for (const auto& id : *ids) {
    if (!id.is_string()) throw std::runtime_error("selection has a calendar id that is not text");
    configuration.calendarIds.push_back(id.get<std::string>());
  }
  configuration.targetId = target->get<std::string>();
  return configuration;
}

void save(const nlohmann::json& document, const std::filesystem::path& file) {
  // Throws on a text that is not valid UTF-8.
  const std::string bytes = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);

  // The temporary file is created owner-only (mkstemp: O_CREAT|O_EXCL, 0600
  // less the umask), so the document is never readable by others, not even
  // before the chmod. It is made 0600 at once: a umask without the owner's
  // read bit would otherwise leave a file that the mode step after the
  // rename cannot open.
  std::filesystem::path directory = file.parent_path();
  if (directory.empty()) directory = ".";
  std::string temporary = temporaryTemplate(directory, file.filename().string());
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) throwErrno("create temporary document");
  FileIdentity written;
  try {
    if (::fchmod(fd, 0600) != 0) throwErrno("chmod temporary document");
    struct stat info;
    if (::fstat(fd, &info) != 0) throwErrno("stat temporary document");
    written = FileIdentity{info.st_dev, info.st_ino};
    writeAll(fd, bytes);
    syncToDisk(fd);
    if (::close(fd) != 0) {
      fd = -1;
      throwErrno("close temporary document");
    }
    fd = -1;
    if (::rename(temporary.c_str(), file.c_str()) != 0) throwErrno("replace document");
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  // The document is in place from here on; the rename itself must also reach
  // the disk.
  syncDirectory(directory);
  setOwnerOnly(file, written);
}

nlohmann::json parseJsonText(const std::string& bytes) {
  // nlohmann's reader takes a NUL byte for the end of its input.
  if (bytes.find('\0') != std::string::npos) throw std::runtime_error("JSON text holds a NUL byte");
  return nlohmann::json::parse(bytes);
}

nlohmann::json readDocument(const std::filesystem::path& file) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for good,
  // with the request lock held. Regular files ignore it when reading.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throwErrno("open document");
  std::string bytes;
  try {
    struct stat info;
    if (::fstat(fd, &info) != 0) throwErrno("stat document");
    if (!S_ISREG(info.st_mode)) throw std::runtime_error("document is not a regular file");
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        throwErrno("read document");
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      if (bytes.size() > kMaxDocumentBytes) throw std::runtime_error("document too large");
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return parseJsonText(bytes);
}

Configuration readConfig(const std::filesystem::path& bindingDirectory) {
  return configurationFromJson(readDocument(bindingDirectory / kSelectionFile));
}

// A failed look is not an answer: taken for "not configured", it would have
// the parent configure again.
bool selectionPresent(const std::filesystem::path& bindingDirectory) {
  struct stat info;
  if (::lstat((bindingDirectory / kSelectionFile).c_str(), &info) == 0) return true;
  if (errno == ENOENT) return false;
  throwErrno("look for the selection");
}

// Only what was read is judged. A read that failed says nothing of the
// previous selection, and taking it for none would make a second work
// calendar.
std::optional<Configuration> readConfigTolerant(const std::filesystem::path& bindingDirectory) {
  try {
    return readConfig(bindingDirectory);
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace orbelix::calendar
