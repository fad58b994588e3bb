#pragma once

#include <QString>
#include <QVariantMap>
#include <set>

#include "interface/SettingsBindings.h"

namespace pellowynd::testing {

// The settings as the views read them, flattened to "field" and "character.field".
inline QVariantMap flatSettings(const TovrelSettings& settings) {
  QVariantMap result;
  const QVariantMap map = settingsForViews(settings);
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it.key() == "character") {
      const QVariantMap character = it.value().toMap();
      for (auto c = character.begin(); c != character.end(); ++c)
        result.insert("character." + c.key(), c.value());
    } else {
      result.insert(it.key(), it.value());
    }
  }
  return result;
}

// The flattened fields whose values differ between two settings values.
inline std::set<QString> changedFields(const TovrelSettings& before, const TovrelSettings& after) {
  const QVariantMap a = flatSettings(before);
  const QVariantMap b = flatSettings(after);
  std::set<QString> changed;
  for (auto it = a.begin(); it != a.end(); ++it)
    if (b.value(it.key()) != it.value()) changed.insert(it.key());
  return changed;
}

}  // namespace pellowynd::testing
