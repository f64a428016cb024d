// Optional arguments of the console operations.
//
// Every numeric argument is a 16-bit integer and may be omitted; an omitted
// argument keeps the current value. Where an operation counts its arguments
// ("at least one must be given", "at most four"), a call is written as an
// ArgumentList: the positions as written, omitted ones empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace console {

using Argument = std::optional<std::int16_t>;

class ArgumentList {
 public:
  static constexpr std::size_t kMaxKept = 8;

  ArgumentList() = default;
  // ArgumentList{9, std::nullopt, 3} is a call with a foreground, an omitted
  // background and a border: three positions.
  ArgumentList(std::initializer_list<Argument> arguments) : size_(arguments.size()) {
    std::size_t i = 0;
    for (const Argument& a : arguments) {
      if (i == kMaxKept) break;
      values_[i++] = a;
    }
  }

  // Number of positions written, omitted ones included.
  std::size_t size() const { return size_; }
  // The argument at a position; empty when omitted or beyond the call.
  Argument operator[](std::size_t position) const {
    return position < kMaxKept ? values_[position] : Argument{};
  }
  bool anyGiven() const {
    for (const Argument& a : values_) {
      if (a) return true;
    }
    return false;
  }

 private:
  std::array<Argument, kMaxKept> values_{};
  std::size_t size_ = 0;
};

}  // namespace console
