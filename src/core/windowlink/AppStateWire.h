#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/state/AppState.h"

namespace pellowynd {

// AppState as it travels to the window program: each published value under its own name,
// absent values as null, dates as milliseconds since the epoch, choices as their stored texts,
// settings and character records in their document form.
std::string_view appStateFieldName(AppStateField field);
std::optional<AppStateField> appStateFieldFromName(std::string_view name);

// The value of one field; null for a settings value that cannot be encoded (never stored).
nlohmann::json appStateFieldValue(const AppState& state, AppStateField field);

// Assigns `value` to the field through its setter (so subscribers hear of it); false, and
// nothing assigned, when the value does not have the field's form.
bool applyAppStateField(AppState& state, AppStateField field, const nlohmann::json& value);

// Everything the windows show: the fixed values and every published value.
nlohmann::json appStateSnapshot(const AppState& state);

// A state made from a snapshot; none when any part of it is missing or malformed.
std::unique_ptr<AppState> appStateFromSnapshot(const nlohmann::json& snapshot);

}  // namespace pellowynd
