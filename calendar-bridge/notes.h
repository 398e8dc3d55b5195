// Idempotent appending of a description to an appointment's notes.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "calendar_store.h"
#include "documents.h"

namespace orbelix::calendar {

// The record of one append command, "<command id>.json".
struct NotesReceipt {
  std::string fingerprint;
  std::string eventId;
  std::string expectedNotes;  // the complete notes once the append is applied
};

nlohmann::json toJson(const NotesReceipt& receipt);
// Throws (not a Failure) when a member is missing or of the wrong type.
NotesReceipt notesReceiptFromJson(const nlohmann::json& document);

// The new complete notes, or nullopt when this append is already applied;
// throws Failure. No side effects.
std::optional<std::string> planNotesAppend(const std::string& previous, const std::string& addition,
                                           const std::string& eventId, const std::string& fingerprint,
                                           const std::optional<NotesReceipt>& receipt);

// The "appendNotes" action: {"eventId": …}.
nlohmann::json appendNotesAction(const nlohmann::json& request, const std::filesystem::path& bindingDirectory,
                                 const Configuration& configuration, CalendarStore& store);

}  // namespace orbelix::calendar
