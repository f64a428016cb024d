// A strict reader of JSON values, for checking the asciicast in tests: any
// text that is not exactly one JSON value is refused.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace recorder::testing {

struct Json {
  using Array = std::vector<Json>;
  using Object = std::map<std::string, Json>;
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<Array>,
               std::shared_ptr<Object>>
      value;

  bool isNumber() const { return std::holds_alternative<double>(value); }
  bool isString() const { return std::holds_alternative<std::string>(value); }
  bool isArray() const { return std::holds_alternative<std::shared_ptr<Array>>(value); }
  bool isObject() const { return std::holds_alternative<std::shared_ptr<Object>>(value); }
  double number() const { return std::get<double>(value); }
  const std::string& string() const { return std::get<std::string>(value); }
  const Array& array() const { return *std::get<std::shared_ptr<Array>>(value); }
  const Object& object() const { return *std::get<std::shared_ptr<Object>>(value); }
};

// The value the whole text holds, or nothing when it is not valid JSON.
// Strings come back as UTF-8 (escapes decoded, surrogate pairs joined).
std::optional<Json> parseJson(std::string_view text);

}  // namespace recorder::testing
