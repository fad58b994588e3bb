#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellowynd::utf8 {

// Decodes one scalar value at `pos` of strict UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF). Returns the number of bytes used, or 0 for an invalid sequence.
std::size_t decode(const unsigned char* bytes, std::size_t pos, std::size_t size, char32_t& out);

void append(std::string& out, char32_t scalar);

// The text with every invalid sequence replaced by U+FFFD: each maximal subpart of an
// ill-formed sequence (a truncated sequence counts once) becomes one replacement.
std::string toValid(std::string_view bytes);

}  // namespace pellowynd::utf8
