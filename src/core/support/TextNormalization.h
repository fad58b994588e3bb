#pragma once

#include <string>
#include <string_view>

namespace pellowynd {

// Unicode-aware text clean-up for ids and tags typed by people: sidecars, folders and
// settings. Input is UTF-8. Trimming stops at a malformed sequence; lower-casing turns one
// into U+FFFD.

// Removes leading and trailing white space and line breaks (every Unicode White_Space code
// point, including U+0085 and U+2028).
std::string trimmedWhitespace(std::string_view text);

// Full Unicode lower-casing, independent of the user's locale.
std::string lowercased(std::string_view text);

// Canonical composition (NFC), so that canonically equivalent texts compare equal byte for byte
// and byte order is the order of their Unicode scalar values.
std::string canonicalComposed(std::string_view text);

}  // namespace pellowynd
