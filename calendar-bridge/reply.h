// The helper's error type and its one reply envelope.
#pragma once

#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orbelix::calendar {

// A refusal by one of the helper's own checks; `message` is the complete
// sentence shown to the user, `detail` what the diagnostics add (an errno),
// never part of the reply.
struct Failure : std::exception {
  explicit Failure(std::string m, std::string d = {}) : message(std::move(m)), detail(std::move(d)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
  std::string detail;
};

// Reported for every error that is not a Failure.
inline constexpr std::string_view kGenericFailureMessage =
    "Операция календаря не завершена. Проверьте доступ и подключение iCloud";

// The message of an error: a Failure's own, the generic one for anything else.
std::string messageOf(std::exception_ptr error);

// What a diagnostic line says of an error, free of calendar content:
// "refused" for a Failure (with its detail), "<domain> <code>: <message>"
// for a StoreError, "errno <n>: <message>" for a system error, "json <id>"
// for the JSON library's (whose messages quote the request), the message of
// any other exception of ours.
std::string diagnosticDetail(std::exception_ptr error);

// {"data":…,"ok":true}: compact, keys sorted at every level, raw UTF-8.
// nullopt when the data cannot be encoded (invalid UTF-8 in a text).
std::optional<std::string> successEnvelope(nlohmann::json data);
// The "data" of a success reply as an action returns it: a JSON tree, or for
// a large reply the whole success envelope already written as it went
// (EnvelopeWriter::finish, nullopt when a text could not be encoded).
class ReplyData {
 public:
  ReplyData(nlohmann::json tree) : data_(std::move(tree)) {}
  static ReplyData written(std::optional<std::string> envelope) {
    ReplyData data{nlohmann::json()};
    data.data_ = Written{std::move(envelope)};
    return data;
  }
  // The success envelope; nullopt when the data cannot be encoded.
  std::optional<std::string> envelope() && {
    if (auto* written = std::get_if<Written>(&data_)) return std::move(written->envelope);
    return successEnvelope(std::move(std::get<nlohmann::json>(data_)));
  }

 private:
  struct Written {
    std::optional<std::string> envelope;
  };
  std::variant<nlohmann::json, Written> data_;
};

// {"ok":false,"error":…}; nullopt when the message cannot be encoded.
std::optional<std::string> failureEnvelope(std::string_view message);

}  // namespace orbelix::calendar
