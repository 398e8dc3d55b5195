// The kit's record of the calendars it created, kept in a file that outlives
// the run: each identifier is written the moment the kit learns it, so that a
// run that crashes or is killed leaves the next run the list to remove.
// Calendars are only ever named by identifier, never by title, and one that
// was present before the run began is never taken for the kit's.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace orbelix::verify {

struct LedgerEntry {
  std::string id;
  std::string purpose;  // "fixture B", "work calendar made by configure", ...
};

class Ledger {
 public:
  // Reads the file at `path` when there is one (an unreadable file throws:
  // the kit does not start without knowing what it left).
  explicit Ledger(std::string path);

  const std::vector<LedgerEntry>& entries() const { return entries_; }

  // The calendars present before the run (set once, before anything is made).
  void setBefore(std::set<std::string> ids) { before_ = std::move(ids); beforeKnown_ = true; }
  bool beforeKnown() const { return beforeKnown_; }
  bool existedBefore(const std::string& id) const { return before_.count(id) != 0; }

  // Records a calendar the kit created and rewrites the file at once. A
  // calendar that existed before the run is refused (returns false).
  bool record(const std::string& id, const std::string& purpose);
  // Drops a calendar that is gone and rewrites the file (removed when empty).
  void forget(const std::string& id);

 private:
  void write() const;
  std::string path_;
  std::vector<LedgerEntry> entries_;
  std::set<std::string> before_;
  bool beforeKnown_ = false;
};

}  // namespace orbelix::verify
