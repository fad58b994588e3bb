#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "core/settings/TovrelSettings.h"

namespace pellowynd {

// How a control's write becomes a whole new settings value.
enum class SettingsBindingKind {
  sanitized,          // a settings field; the copy is normalised
  duration,           // a duration of the settings; the copy is normalised
  direct,             // a settings field; the copy is committed as it is (the window's lengths)
  character,          // a field of `character`; the copy's character settings are clamped
  characterDuration,  // a duration of `character`; clamped like `character`
};

// Writes `value` into a copy of `current` through the binding kind and returns the copy to commit.
// The field is the settings' JSON key ("reactionTimeout"; "opacity" of `character` for the two
// character kinds); numbers are numbers, flags are booleans, choices their stored texts. A field
// the kind does not bind, or a value of the wrong type, gives none: nothing is committed.
// `localAssetDirectory` takes a local file URL, or null for none.
std::optional<TovrelSettings> settingsAfterWrite(SettingsBindingKind kind, const TovrelSettings& current,
                                                 const QString& field, const QVariant& value);

// The settings as QML reads them: every field under its JSON key, choices as stored texts,
// `character` as a nested map, and `hasCustomPosition` for the saved reaction-panel position.
QVariantMap settingsForViews(const TovrelSettings& settings);

}  // namespace pellowynd
