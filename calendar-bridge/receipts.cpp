#include "receipts.h"

#include <system_error>

#include "documents.h"

namespace orbelix::calendar {

std::filesystem::path receiptPath(const std::filesystem::path& bindingDirectory, std::string_view commandId) {
  return bindingDirectory / (std::string(commandId) + ".json");
}

bool receiptPresent(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  if (error && error != std::errc::no_such_file_or_directory)
    throw std::filesystem::filesystem_error("receipt", file, error);
  return std::filesystem::exists(status);
}

nlohmann::json toJson(const Receipt& receipt) {
  nlohmann::json document = {{"fingerprint", receipt.fingerprint}};
  if (receipt.eventId) document["eventId"] = *receipt.eventId;
  return document;
}

Receipt receiptFromJson(const nlohmann::json& document) {
  // at() and get() throw on a missing member or a wrong type; members of
  // other records (a notes receipt's "expectedNotes") are ignored.
  Receipt receipt;
  receipt.fingerprint = document.at("fingerprint").get<std::string>();
  const auto eventId = document.find("eventId");
  if (eventId != document.end() && !eventId->is_null()) receipt.eventId = eventId->get<std::string>();
  return receipt;
}

nlohmann::json toJson(const NotesReceipt& receipt) {
  return {{"fingerprint", receipt.fingerprint},
          {"eventId", receipt.eventId},
          {"expectedNotes", receipt.expectedNotes}};
}

NotesReceipt notesReceiptFromJson(const nlohmann::json& document) {
  // at() and get() throw on a missing member or a wrong type, so a create
  // receipt (no "expectedNotes") is not a notes receipt.
  NotesReceipt receipt;
  receipt.fingerprint = document.at("fingerprint").get<std::string>();
  receipt.eventId = document.at("eventId").get<std::string>();
  receipt.expectedNotes = document.at("expectedNotes").get<std::string>();
  return receipt;
}

Receipt readReceipt(const std::filesystem::path& file) { return receiptFromJson(readDocument(file)); }

// An entry that exists but cannot be read or decoded is an error, not "no
// receipt".
std::optional<NotesReceipt> readNotesReceipt(const std::filesystem::path& file) {
  if (!receiptPresent(file)) return std::nullopt;
  return notesReceiptFromJson(readDocument(file));
}

void saveReceipt(const Receipt& receipt, const std::filesystem::path& file) { save(toJson(receipt), file); }

void saveReceipt(const NotesReceipt& receipt, const std::filesystem::path& file) { save(toJson(receipt), file); }

}  // namespace orbelix::calendar
