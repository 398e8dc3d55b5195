#include "reply.h"

#include <system_error>

#include "calendar_store.h"

namespace orbelix::calendar {

std::string messageOf(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Failure& failure) {
    return failure.message;
  } catch (...) {
  }
  return std::string(kGenericFailureMessage);
}

std::string diagnosticDetail(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Failure& failure) {
    return failure.detail.empty() ? "refused" : "refused: " + failure.detail;
  } catch (const StoreError& store) {
    if (store.domain.empty()) return store.what();
    return store.domain + " " + std::to_string(store.code) + ": " + store.what();
  } catch (const std::system_error& system) {
    return "errno " + std::to_string(system.code().value()) + ": " + system.what();
  } catch (const nlohmann::json::exception& json) {
    return "json " + std::to_string(json.id);
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
  }
  return "unknown error";
}

namespace {

// Compact and raw UTF-8; a text that is not valid UTF-8 makes the whole
// envelope unencodable rather than being patched up.
template <typename Json>
std::optional<std::string> encode(const Json& envelope) {
  try {
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> successEnvelope(nlohmann::json data) {
  // nlohmann::json objects are ordered maps, so keys come out sorted at every
  // level ("data" before "ok").
  nlohmann::json envelope = nlohmann::json::object();
  envelope["data"] = std::move(data);  // a snapshot's data is large: moved, not copied
  envelope["ok"] = true;
  return encode(envelope);
}

std::optional<std::string> failureEnvelope(std::string_view message) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["ok"] = false;
  envelope["error"] = std::string(message);
  return encode(envelope);
}

}  // namespace orbelix::calendar
