// Any byte string must give one of the filter's answers: no crash, no hang, no sanitizer
// report, and a turn event always carries a non-empty identifier. The two modes must also keep
// their relation: lenient mode never answers disallowed, answers as strict mode wherever strict
// mode accepts the line, and refuses only lines that strict mode refuses too.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signals/CodexTaskEventParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pellowynd::CodexTaskObservationError;
  const pellowynd::CodexTaskEventParser parser;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto strict = parser.parse(line, true);
  const auto lenient = parser.parse(line, false);
  for (const auto* outcome : {&strict, &lenient}) {
    if (*outcome && outcome->value() && outcome->value()->turnID.empty()) std::abort();
  }
  if (!lenient && lenient.error() != CodexTaskObservationError::malformedEnvelope) std::abort();
  if (!lenient && strict) std::abort();
  if (strict && !(lenient && lenient.value() == strict.value())) std::abort();
  return 0;
}
