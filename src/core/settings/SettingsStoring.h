#pragma once

#include "core/support/Result.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/TovrelSettings.h"

namespace pellowynd {

// The coordinator's access to the settings file.
class SettingsStoring {
 public:
  virtual ~SettingsStoring() = default;
  virtual TovrelSettings load() = 0;
  virtual Status<SettingsSaveError> save(const TovrelSettings& settings) = 0;
};

// Serves SettingsStoring through a SettingsStore; keeps no copy of the settings.
class DefaultSettingsStore final : public SettingsStoring {
 public:
  explicit DefaultSettingsStore(SettingsStore store) : store_(std::move(store)) {}

  TovrelSettings load() override { return store_.load(); }
  Status<SettingsSaveError> save(const TovrelSettings& settings) override { return store_.save(settings); }

  const SettingsStore& store() const { return store_; }

 private:
  SettingsStore store_;
};

}  // namespace pellowynd
