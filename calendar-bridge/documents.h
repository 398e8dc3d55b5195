// The documents of the binding directory: the selection file and the receipt
// files, all compact JSON objects written by atomic replacement, mode 0600.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orbelix::calendar {

inline constexpr const char* kSelectionFile = "selection.json";

struct Configuration {
  std::vector<std::string> calendarIds;
  std::string targetId;  // the work calendar
};

nlohmann::json toJson(const Configuration& configuration);
// Both members required, of the right types; other members ignored. Throws
// (not a Failure) otherwise.
Configuration configurationFromJson(const nlohmann::json& document);

// Writes `document` compactly to `file` by atomic replacement, then sets mode
// 0600 on the final name, never through a symlink. Throws on any error (not a
// Failure).
void save(const nlohmann::json& document, const std::filesystem::path& file);

// Parses JSON text as a whole: text with a NUL byte (which valid JSON never
// holds) is refused, where the parser alone would stop at it. Throws (not a
// Failure).
nlohmann::json parseJsonText(const std::string& bytes);

// The largest document read: the biggest real one, a notes receipt, stays
// under 1.6 MiB.
inline constexpr std::size_t kMaxDocumentBytes = 4 * 1024 * 1024;

// Removes what an interrupted save() left behind: regular files named as its
// temporary files are, "." + the selection file's or a receipt file's name +
// ".orbelix-tmp." + six letters or digits, and nothing else (the temporary
// files of older builds, which had no marker, stay). Only under the request
// lock, where no other save() can be running. Best effort.
void clearStaleTemporaries(const std::filesystem::path& bindingDirectory);

// Reads and parses a whole document; throws when missing, unreadable, not a
// regular file, over kMaxDocumentBytes or not JSON (not a Failure). Opening
// never blocks, whatever the entry is (a FIFO, a device).
nlohmann::json readDocument(const std::filesystem::path& file);

// The Configuration of "selection.json" in the binding directory; throws
// when missing, unreadable or invalid (not a Failure).
Configuration readConfig(const std::filesystem::path& bindingDirectory);
// Whether an entry named "selection.json" exists; its content is not read.
// Throws (not a Failure) when that cannot be told.
bool selectionPresent(const std::filesystem::path& bindingDirectory);
// readConfig, with a missing entry and content that is not a Configuration
// (not a regular file, too large, not JSON, wrong members) taken as "no
// previous selection"; an error of the file system throws as readConfig does.
std::optional<Configuration> readConfigTolerant(const std::filesystem::path& bindingDirectory);

}  // namespace orbelix::calendar
