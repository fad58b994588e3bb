#pragma once

#include <string>
#include <string_view>

namespace pellowynd {

// The generic failure texts both asset services show, so that their wording cannot drift apart.

// "The operation couldn't be completed. (<reason>.)"
std::string incompleteOperationDescription(std::string_view reason);

// The same for a numbered case of an error domain: "(<domain> error <code>.)".
std::string codedFailureDescription(std::string_view domain, int code);

inline constexpr std::string_view kCancelledOperationDescription = "The operation was cancelled.";

}  // namespace pellowynd
