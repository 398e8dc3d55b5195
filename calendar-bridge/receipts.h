// The receipts of the writing commands: one document per command id in the
// binding directory, "<command id>.json", holding a Receipt for "create" or
// a NotesReceipt for "appendNotes". Written with save() (documents.h).
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orbelix::calendar {

// The outcome record of one create command.
struct Receipt {
  std::string fingerprint;
  std::optional<std::string> eventId;  // absent while the outcome is unknown
};

// The record of one append command.
struct NotesReceipt {
  std::string fingerprint;
  std::string eventId;
  std::string expectedNotes;  // the complete notes once the append is applied
};

// The receipt file of a command id in the binding directory.
std::filesystem::path receiptPath(const std::filesystem::path& bindingDirectory, std::string_view commandId);
// Whether an entry of that name exists at all (a dangling link counts);
// throws when that cannot be told.
bool receiptPresent(const std::filesystem::path& file);

nlohmann::json toJson(const Receipt& receipt);
// Throws (not a Failure) when "fingerprint" is missing or a member has the
// wrong type; an "eventId" of null is absent.
Receipt receiptFromJson(const nlohmann::json& document);
nlohmann::json toJson(const NotesReceipt& receipt);
// Throws (not a Failure) when a member is missing or of the wrong type.
NotesReceipt notesReceiptFromJson(const nlohmann::json& document);

// The create receipt of the file; throws (not a Failure) when it is missing,
// unreadable or not a Receipt.
Receipt readReceipt(const std::filesystem::path& file);
// The notes receipt of the file, or none when there is no entry of that
// name; throws (not a Failure) when one exists but is unreadable or not a
// NotesReceipt.
std::optional<NotesReceipt> readNotesReceipt(const std::filesystem::path& file);

// Write the receipt whole, by atomic replacement, mode 0600; throw on any
// error (not a Failure).
void saveReceipt(const Receipt& receipt, const std::filesystem::path& file);
void saveReceipt(const NotesReceipt& receipt, const std::filesystem::path& file);

}  // namespace orbelix::calendar
