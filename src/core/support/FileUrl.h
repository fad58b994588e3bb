#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pellowynd {

// URL texts as the persisted documents hold them (a folder the user chose, artwork locations).

// True for a non-empty URL reference of RFC 3986's characters: a well-formed scheme when there
// is one, percent escapes of two hexadecimal digits, nothing outside ASCII, no spaces.
bool isValidUrlText(std::string_view text);

// "file://" plus the absolute path, every byte outside the path characters percent-escaped.
std::string fileUrlText(const std::filesystem::path& absolutePath);

// The path of a "file:" URL with an empty or "localhost" host; none for any other URL, a
// relative path or an escaped NUL.
std::optional<std::filesystem::path> pathFromFileUrlText(std::string_view text);

}  // namespace pellowynd
