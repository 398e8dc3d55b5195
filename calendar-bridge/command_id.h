// The command id of a writing command ("create", "appendNotes") and the link
// that the appointment of a create command carries.
#pragma once

#include <string>
#include <string_view>

namespace orbelix::calendar {

// A UUID in its standard 8-4-4-4-12 text form, either letter case.
bool isCommandId(std::string_view text);
// "orbelix-calendar://command/<command id>"
std::string commandLink(std::string_view commandId);

}  // namespace orbelix::calendar
