#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pellowynd::bench {

// How a reporter that the program makes itself prints. Google Benchmark applies
// --benchmark_color only to the reporter it makes, and one made by the program colours always,
// even into a pipe. Here colour is used as the flag asks, and with the default ("auto") only
// on a terminal that shows it, so that a script reads plain lines. Read before
// benchmark::Initialize, which removes the flag from argv.
inline benchmark::ConsoleReporter::OutputOptions consoleOptions(int argc, char** argv) {
  std::string_view wanted = "auto";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--benchmark_color=")) wanted = argument.substr(18);
  }
  bool colour = false;
  if (wanted == "true" || wanted == "yes" || wanted == "1") {
    colour = true;
  } else if (wanted == "auto") {
    const char* term = std::getenv("TERM");
    colour = isatty(fileno(stdout)) && !std::getenv("NO_COLOR") && term && std::string_view(term) != "dumb";
  }
  return colour ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

}  // namespace pellowynd::bench
