#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace pellowynd {

// The stored texts of an enumeration, listed in case order so that a case's value is its index.
template <class E, std::size_t N>
struct StoredTextTable {
  std::array<std::string_view, N> texts;

  constexpr std::string_view textOf(E value) const { return texts[static_cast<std::size_t>(value)]; }

  // Exact, case-sensitive match.
  constexpr std::optional<E> caseOf(std::string_view text) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (texts[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
  }
};

}  // namespace pellowynd
