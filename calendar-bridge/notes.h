// Idempotent appending of a description to an appointment's notes.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "calendar_store.h"
#include "documents.h"
#include "receipts.h"

namespace orbelix::calendar {

// The new complete notes, or nullopt when this append is already applied;
// throws Failure. No side effects.
std::optional<std::string> planNotesAppend(const std::string& previous, const std::string& addition,
                                           const std::string& eventId, const std::string& fingerprint,
                                           const std::optional<NotesReceipt>& receipt);

// The "appendNotes" action: {"eventId": …}.
nlohmann::json appendNotesAction(const nlohmann::json& request, const std::filesystem::path& bindingDirectory,
                                 const Configuration& configuration, CalendarStore& store);

}  // namespace orbelix::calendar
