/*
 * Keeps settings in memory: a successful save() becomes the next load() and is also added to a
 * history, where a test can check each step.
 */
#pragma once

#include <optional>
#include <vector>

#include "core/settings/SettingsStoring.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// load() gives `stored`; save() stores the value unless `saveFailure` is set.
class FakeSettingsStore final : public SettingsStoring, public RecordingFake {
 public:
  explicit FakeSettingsStore(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("store", std::move(log)) {}

  TovrelSettings stored = TovrelSettings{};
  std::optional<SettingsSaveError> saveFailure;
  std::vector<TovrelSettings> saved;

  TovrelSettings load() override {
    record("load");
    return stored;
  }
  Status<SettingsSaveError> save(const TovrelSettings& settings) override {
    record("save");
    // A failed save is logged but changes neither `stored` nor `saved`, and saves go on failing
    // until the test clears saveFailure.
    if (saveFailure) return fail(*saveFailure);
    stored = settings;
    saved.push_back(settings);
    return Unit{};
  }
};

}  // namespace pellowynd::testing
