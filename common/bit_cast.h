// The bit pattern of a value read as another type of the same size, as
// std::bit_cast does; the C++ library of the browser build does not have it
// yet, and both compilers have the builtin behind it.
#pragma once

namespace common {

template <typename To, typename From>
constexpr To bitCast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From), "a bit pattern keeps its size");
  return __builtin_bit_cast(To, from);
}

}  // namespace common
