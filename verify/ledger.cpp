#include "ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace orbelix::verify {

Ledger::Ledger(std::string path) : path_(std::move(path)) {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  try {
    auto doc = nlohmann::json::parse(text.str());
    for (const auto& c : doc.at("calendars")) entries_.push_back({c.at("id").get<std::string>(), c.value("purpose", "")});
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("the ledger " + path_ + " cannot be read (" + e.what() +
                             "): remove the calendars it names by hand, then the file");
  }
}

bool Ledger::record(const std::string& id, const std::string& purpose) {
  if (existedBefore(id)) return false;
  for (const auto& e : entries_)
    if (e.id == id) return true;
  entries_.push_back({id, purpose});
  write();
  return true;
}

void Ledger::forget(const std::string& id) {
  std::erase_if(entries_, [&](const LedgerEntry& e) { return e.id == id; });
  write();
}

// Written to a new file beside the ledger and renamed over it, so that a
// crash mid-write leaves the old list or the new one, whole.
void Ledger::write() const {
  if (entries_.empty()) {
    std::filesystem::remove(path_);
    return;
  }
  nlohmann::json doc = {{"calendars", nlohmann::json::array()}};
  for (const auto& e : entries_) doc["calendars"].push_back({{"id", e.id}, {"purpose", e.purpose}});
  const std::string bytes = doc.dump() + "\n";
  const std::filesystem::path target(path_);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  const std::string temporary = path_ + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write the ledger " + temporary + ": " + std::strerror(errno));
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temporary.c_str(), path_.c_str()) != 0)
    throw std::runtime_error("cannot write the ledger " + path_ + ": " + std::strerror(errno));
}

}  // namespace orbelix::verify
