// Idempotent creation of interview appointments, keyed by a command id.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar_store.h"
#include "documents.h"

namespace orbelix::calendar {

// The outcome record of one create command, "<command id>.json".
struct Receipt {
  std::string fingerprint;
  std::optional<std::string> eventId;  // absent while the outcome is unknown
};

// A UUID in its standard 8-4-4-4-12 text form, either letter case.
bool isCommandId(std::string_view text);
// "orbelix-calendar://command/<command id>"
std::string commandLink(std::string_view commandId);
// The receipt file of a command id in the binding directory.
std::filesystem::path receiptPath(const std::filesystem::path& bindingDirectory, std::string_view commandId);
// Whether an entry of that name exists at all (a dangling link counts);
// throws when that cannot be told.
bool receiptPresent(const std::filesystem::path& file);

nlohmann::json toJson(const Receipt& receipt);
// Throws (not a Failure) when "fingerprint" is missing or a member has the
// wrong type; an "eventId" of null is absent.
Receipt receiptFromJson(const nlohmann::json& document);

// The "create" action: {"eventId": …}.
nlohmann::json createAction(const nlohmann::json& request, const std::filesystem::path& bindingDirectory,
                            const Configuration& configuration, const std::vector<Calendar>& calendars,
                            CalendarStore& store);

}  // namespace orbelix::calendar
