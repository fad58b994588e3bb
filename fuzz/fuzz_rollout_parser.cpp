// Any byte string must give one of the filter's three answers: no crash, no hang, no
// sanitizer report, and a turn event always carries a non-empty identifier.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signals/CodexTaskEventParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pellowynd::CodexTaskEventParser parser;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  for (bool strict : {false, true}) {
    const auto outcome = parser.parse(line, strict);
    if (outcome && outcome.value() && outcome.value()->turnID.empty()) std::abort();
  }
  return 0;
}
