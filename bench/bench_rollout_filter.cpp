// Throughput of the rollout privacy filter against two JSON parsers on the same lines: the
// filter must beat simdjson's DOM parse and run at least ten times nlohmann::json::parse.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "BenchOutput.h"
#include "signals/CodexTaskEventParser.h"

namespace {

// Rollout lines as Codex writes them: long messages with escapes and non-ASCII text, tool
// output, token counts and the task lines themselves. About 8 MB in all.
const std::vector<std::string>& corpus() {
  // A function-local static builds the lines once, on the first call, and every case reads the
  // same ones. The generator's seed is fixed, so the corpus is also the same from run to run and
  // the figures stay comparable.
  static const std::vector<std::string> lines = [] {
    std::mt19937 random(7);
    // Each entry must already be valid inside a JSON string, because text() output is pasted
    // between quotes without escaping. The escaped forms reach the parsers as backslash sequences,
    // the others as raw UTF-8 bytes. The surrogate pair is a single entry, so its halves can't be
    // separated.
    const std::string words[] = {"the",           "function",
                                 "returns",       "\\\"quoted\\\"",
                                 "caf\xC3\xA9",   "\\u00e9",
                                 "\\n",           "path/to/file.cpp",
                                 "\\t",           "\xE4\xB8\xAD\xE6\x96\x87",
                                 "1234",          "{braces}",
                                 "[brackets]",    "\\\\",
                                 "\\ud83d\\ude00"};
    // Adds whole words until the length is reached, so no escape is cut in half and the result may
    // run over. The longest word has 16 characters, so with its space text(600) gives 600 to 616
    // bytes.
    auto text = [&](std::size_t bytes) {
      std::string out;
      while (out.size() < bytes) {
        out += words[random() % std::size(words)];
        out += ' ';
      }
      return out;
    };
    std::vector<std::string> out;
    std::size_t total = 0;
    // The size is tested only between turns, so the corpus ends with a complete turn. A turn holds
    // at least 27,100 bytes of filler, so fewer than 300 turns reach the limit.
    for (int turn = 0; total < 8'000'000; ++turn) {
      const std::string id = "019b2c1e-7d6a-7f00-8000-" + std::to_string(100000 + turn);
      const std::string stamp = R"({"timestamp":"2026-12-17T10:00:00.123Z",)";
      out.push_back(stamp + R"("type":"event_msg","payload":{"type":"task_started","turn_id":")" + id +
                    R"(","model_context_window":258400,"collaboration_mode_kind":"default"}})");
      out.push_back(
          stamp +
          R"("type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")" +
          text(2'000) + R"("}]}})");
      out.push_back(stamp + R"("type":"event_msg","payload":{"type":"user_message","message":")" +
                    text(1'500) + R"(","images":[],"text_elements":[]}})");
      for (int call = 0; call < 3; ++call) {
        out.push_back(
            stamp +
            R"("type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"ls\"]}","call_id":"call_)" +
            std::to_string(call) + R"("}})");
        out.push_back(stamp +
                      R"("type":"response_item","payload":{"type":"function_call_output","call_id":"call_)" +
                      std::to_string(call) + R"(","output":")" + text(6'000) + R"("}})");
        out.push_back(stamp + R"("type":"event_msg","payload":{"type":"token_count","info":{}}})");
      }
      out.push_back(
          stamp +
          R"("type":"response_item","payload":{"type":"reasoning","summary":[{"type":"summary_text","text":")" +
          text(800) + R"("}],"encrypted_content":")" + std::string(3'000, 'A') + R"("}})");
      out.push_back(stamp + R"("type":"event_msg","payload":{"type":"agent_message","message":")" +
                    text(1'200) + R"("}})");
      out.push_back(
          stamp +
          R"("type":"turn_context","payload":{"cwd":"/home/user/project","approval_policy":"on-request","model":"m","effort":null,"summary":"auto"}})");
      out.push_back(stamp + R"("type":"event_msg","payload":{"type":"task_complete","turn_id":")" + id +
                    R"(","last_agent_message":")" + text(600) +
                    R"(","duration_ms":93211,"time_to_first_token_ms":812}})");
      for (std::size_t i = out.size() - 15; i < out.size(); ++i) total += out[i].size();
    }
    return out;
  }();
  return lines;
}

// Counts the lines' own bytes, without simdjson's padding. All four cases report with it, so their
// rates can be divided by each other; they call it after the timed loop.
std::size_t corpusBytes() {
  std::size_t total = 0;
  for (const auto& line : corpus()) total += line.size();
  return total;
}

void BM_Filter(benchmark::State& state) {
  const pellowynd::CodexTaskEventParser parser;
  for (auto _ : state) {
    std::size_t turns = 0;
    for (const auto& line : corpus()) {
      const auto outcome = parser.parse(line, false);
      // SkipWithError marks the case as failed but doesn't leave the loop, so the next line tests
      // outcome again before it asks for value().
      if (!outcome) state.SkipWithError("the filter refused a corpus line");
      turns += outcome && outcome.value() ? 1 : 0;
    }
    benchmark::DoNotOptimize(turns);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpusBytes()));
}

void BM_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : corpus()) {
      // Builds a full tree for each line and frees it at the end of the pass, so the time covers
      // both. A malformed line would throw here instead of marking the case as failed.
      auto document = nlohmann::json::parse(line);
      benchmark::DoNotOptimize(document);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpusBytes()));
}

// simdjson reads past the end of its input, so it gets padded copies, made outside the timing.
const std::vector<simdjson::padded_string>& paddedCorpus() {
  static const std::vector<simdjson::padded_string> padded = [] {
    std::vector<simdjson::padded_string> out;
    for (const auto& line : corpus()) out.emplace_back(line);
    return out;
  }();
  return padded;
}

void BM_SimdjsonDom(benchmark::State& state) {
  // One parser for all lines lets simdjson reuse its buffers. The element it returns points into
  // the parser and is valid only until the next parse, so nothing may keep it past its own pass.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (const auto& line : paddedCorpus()) {
      simdjson::dom::element document;
      if (parser.parse(line).get(document) != simdjson::SUCCESS)
        state.SkipWithError("simdjson refused a line");
      benchmark::DoNotOptimize(document);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpusBytes()));
}

void BM_SimdjsonOnDemandSkipAll(benchmark::State& state) {
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    for (const auto& line : paddedCorpus()) {
      simdjson::ondemand::document document;
      if (parser.iterate(line).get(document) != simdjson::SUCCESS)
        state.SkipWithError("simdjson refused a line");
      simdjson::ondemand::object envelope;
      if (document.get_object().get(envelope) != simdjson::SUCCESS) state.SkipWithError("not an object");
      // Only the keys of the envelope are read: timestamp, type and payload add 9 + 4 + 7 = 20 per
      // line. The reported rate still counts the whole line, skipped values included.
      std::size_t keys = 0;
      for (auto field : envelope) {
        std::string_view key;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS) state.SkipWithError("bad key");
        keys += key.size();  // the value is left unread: on-demand skips it
      }
      benchmark::DoNotOptimize(keys);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpusBytes()));
}

// main looks the rates up by these function names. An argument or a fixed iteration count would
// add a suffix to the reported name, and the ratio line would then vanish without an error.
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonOnDemandSkipAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nlohmann)->Unit(benchmark::kMillisecond);

// Keeps each case's bytes per second for the ratio lines.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : benchmark::ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    // The base class prints the usual table first. The counter read below comes from
    // SetBytesProcessed; a run without it leaves no entry, and with repetitions the last run of a
    // name replaces the earlier ones.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end()) rates[run.benchmark_name()] = found->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  const auto output = pellowynd::bench::consoleOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  // The first call to corpus() is made here, so the lines are built before any timed case starts.
  std::printf("corpus: %zu lines, %.1f MB\n", corpus().size(), static_cast<double>(corpusBytes()) / 1e6);
  RatioReporter reporter(output);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto rate = [&](const char* name) {
    // A case left out by a benchmark filter has no entry. Its 0 makes the condition below skip the
    // ratio, which also rules out a division by zero.
    const auto found = reporter.rates.find(name);
    return found == reporter.rates.end() ? 0.0 : found->second;
  };
  const double filter = rate("BM_Filter");
  for (const char* yardstick : {"BM_SimdjsonDom", "BM_SimdjsonOnDemandSkipAll", "BM_Nlohmann"}) {
    if (filter > 0 && rate(yardstick) > 0) {
      std::printf("filter %.0f MB/s (10^6 bytes) vs %s %.0f MB/s: ratio filter/%s = %.2f\n", filter / 1e6,
                  yardstick, rate(yardstick) / 1e6, yardstick, filter / rate(yardstick));
    }
  }
  benchmark::Shutdown();
  return 0;
}
