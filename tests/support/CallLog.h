#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pellowynd::testing {

// The calls that a set of fakes received, in order, as "<fake>.<operation>[(<argument>)]".
// Fakes made with the same log interleave their calls, so that a test can assert the order in
// which the coordinator reached several services.
class CallLog {
 public:
  void add(std::string call) { calls_.push_back(std::move(call)); }
  const std::vector<std::string>& calls() const { return calls_; }
  void clear() { calls_.clear(); }
  // The recorded calls whose text starts with `prefix`, in order.
  std::vector<std::string> startingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& call : calls_) {
      if (call.starts_with(prefix)) found.push_back(call);
    }
    return found;
  }

 private:
  std::vector<std::string> calls_;
};

// The base of every fake: a name and a log, shared or its own.
class RecordingFake {
 public:
  explicit RecordingFake(std::string name, std::shared_ptr<CallLog> log = nullptr)
      : name_(std::move(name)), log_(log ? std::move(log) : std::make_shared<CallLog>()) {}

  const std::shared_ptr<CallLog>& log() const { return log_; }
  // This fake's own calls, without its name.
  std::vector<std::string> calls() const {
    std::vector<std::string> own;
    for (const auto& call : log_->startingWith(name_ + ".")) own.push_back(call.substr(name_.size() + 1));
    return own;
  }

 protected:
  void record(const std::string& operation) const { log_->add(name_ + "." + operation); }

 private:
  std::string name_;
  std::shared_ptr<CallLog> log_;
};

}  // namespace pellowynd::testing
