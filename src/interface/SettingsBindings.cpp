/*
 * Turns a field name and a QVariant from the views into a changed copy of the settings, and
 * settings back into a map for the views. Two tables, one for the settings and one for their
 * character part, tie each name to a reader and a writer, and both directions go through them, so
 * a new entry becomes readable and writable at once. The binding kind selects the table and how
 * the copy is clamped. The settings passed in stay as they are, and a refused write gives no
 * result.
 */
#include "interface/SettingsBindings.h"

#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <filesystem>
#include <functional>
#include <map>

#include "core/characters/CharacterKinds.h"
#include "core/settings/SettingsKinds.h"
#include "core/support/FileUrl.h"

namespace pellowynd {
namespace {

// A duration binding may write only fields marked duration; length and other are treated alike by
// the functions below.
enum class FieldKind { length, duration, other };

// The two closures hide the member's type, so that numbers, flags, choices and the folder fit in
// one table.
template <typename Target>
struct Field {
  FieldKind kind;
  std::function<QVariant(const Target&)> read;
  std::function<bool(Target&, const QVariant&)> write;  // false: the value has the wrong type
};

template <typename Target>
using FieldTable = std::map<QString, Field<Target>>;

// Whole numbers count too, since QML passes 5 as an int and 5.5 as a double. A bool or the text
// "12" is refused, although QVariant could convert either.
bool isNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

// The member pointer is captured, not an object, so one entry serves every Target. The range is
// not checked here: the number is stored as given, and limits are left to normalized().
template <typename Target>
Field<Target> number(FieldKind kind, double Target::*member) {
  return {kind, [member](const Target& t) { return QVariant(t.*member); },
          [member](Target& t, const QVariant& v) {
            if (!isNumber(v)) return false;
            t.*member = v.toDouble();
            return true;
          }};
}

template <typename Target>
Field<Target> flag(bool Target::*member) {
  return {FieldKind::other, [member](const Target& t) { return QVariant(t.*member); },
          [member](Target& t, const QVariant& v) {
            // No conversion: the number 1 or the text "true" is refused.
            if (v.typeId() != QMetaType::Bool) return false;
            t.*member = v.toBool();
            return true;
          }};
}

// A choice read and written as its stored text, matched exactly.
template <typename Target, typename Enum>
Field<Target> choice(Enum Target::*member, std::optional<Enum> (*fromText)(std::string_view)) {
  return {FieldKind::other,
          [member](const Target& t) {
            // The text is copied by pointer and length, because a string_view need not end in a
            // zero.
            const std::string_view text = storedText(t.*member);
            return QVariant(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
          },
          [member, fromText](Target& t, const QVariant& v) {
            if (v.typeId() != QMetaType::QString) return false;
            const auto parsed = fromText(v.toString().toStdString());
            // An unknown text leaves the member as it was.
            if (!parsed) return false;
            t.*member = *parsed;
            return true;
          }};
}

// An optional folder, stored as file URL text; written from a local file URL or null.
Field<TovrelSettings> folder(std::optional<std::string> TovrelSettings::*member) {
  return {FieldKind::other,
          [member](const TovrelSettings& t) {
            return (t.*member) ? QVariant(QString::fromStdString(*(t.*member))) : QVariant();
          },
          [member](TovrelSettings& t, const QVariant& v) {
            // A null or undefined value from QML clears the folder, and this counts as a
            // successful write.
            if (v.isNull() || !v.isValid()) {
              (t.*member).reset();
              return true;
            }
            const QUrl url = v.typeId() == QMetaType::QUrl ? v.toUrl() : QUrl(v.toString());
            if (!url.isLocalFile()) return false;
            t.*member = fileUrlText(std::filesystem::path(url.toLocalFile().toStdString()));
            return true;
          }};
}

// The names are the ones the views must use, letter for letter. The table is built on the first
// call and shared from then on.
const FieldTable<TovrelSettings>& settingsFields() {
  using S = TovrelSettings;
  static const FieldTable<S> table{
      {"anchor", choice(&S::anchor, overlayAnchorFromStoredText)},
      {"horizontalOffset", number(FieldKind::length, &S::horizontalOffset)},
      {"verticalOffset", number(FieldKind::length, &S::verticalOffset)},
      {"maximumWidth", number(FieldKind::length, &S::maximumWidth)},
      {"maximumHeight", number(FieldKind::length, &S::maximumHeight)},
      {"opacity", number(FieldKind::other, &S::opacity)},
      {"clickThrough", flag(&S::clickThrough)},
      {"changeIntervalSeconds", number(FieldKind::duration, &S::changeIntervalSeconds)},
      {"suggestiveEnabled", flag(&S::suggestiveEnabled)},
      {"launchAtLogin", flag(&S::launchAtLogin)},
      {"mode", choice(&S::mode, tovrelModeFromStoredText)},
      {"automaticZAVISync", flag(&S::automaticZAVISync)},
      {"protectedDuration", number(FieldKind::duration, &S::protectedDuration)},
      {"reactionTimeout", number(FieldKind::duration, &S::reactionTimeout)},
      {"idleThreshold", number(FieldKind::duration, &S::idleThreshold)},
      {"idleTimeout", number(FieldKind::duration, &S::idleTimeout)},
      {"hoverOpacity", number(FieldKind::other, &S::hoverOpacity)},
      {"hoverFadeEnabled", flag(&S::hoverFadeEnabled)},
      {"dragEnabled", flag(&S::dragEnabled)},
      {"persistentClickThrough", flag(&S::persistentClickThrough)},
      {"goalReactionsEnabled", flag(&S::goalReactionsEnabled)},
      {"activityDismissalEnabled", flag(&S::activityDismissalEnabled)},
      {"reactionSoundsEnabled", flag(&S::reactionSoundsEnabled)},
      {"reactionSoundVolume", number(FieldKind::other, &S::reactionSoundVolume)},
      {"localAssetDirectory", folder(&S::localAssetDirectory)},
  };
  return table;
}

// "opacity", "hoverOpacity" and "hoverFadeEnabled" are also names in the settings table but stand
// for other members there, so the binding kind decides which of the two gets written.
const FieldTable<PersistentCharacterSettings>& characterFields() {
  using C = PersistentCharacterSettings;
  static const FieldTable<C> table{
      {"enabled", flag(&C::enabled)},
      {"sourceFilter", choice(&C::sourceFilter, characterSourceFilterFromStoredText)},
      {"layout", choice(&C::layout, characterLayoutFromStoredText)},
      {"scale", number(FieldKind::other, &C::scale)},
      {"opacity", number(FieldKind::other, &C::opacity)},
      {"flipped", flag(&C::flipped)},
      {"hoverFadeEnabled", flag(&C::hoverFadeEnabled)},
      {"hoverOpacity", number(FieldKind::other, &C::hoverOpacity)},
      {"reactionBehavior", choice(&C::reactionBehavior, characterReactionBehaviorFromStoredText)},
      {"rotatesFavorites", flag(&C::rotatesFavorites)},
      {"rotationInterval", number(FieldKind::duration, &C::rotationInterval)},
  };
  return table;
}

// Name and kind are checked before the writer runs, and the writers check the value before they
// assign, so the target is unchanged whenever this returns false.
template <typename Target>
bool writeField(const FieldTable<Target>& table, Target& target, const QString& field, const QVariant& value,
                std::optional<FieldKind> requiredKind) {
  const auto found = table.find(field);
  if (found == table.end()) return false;
  // With duration required, "idleTimeout" passes and "opacity" stops here, even if its value is a
  // proper number.
  if (requiredKind && found->second.kind != *requiredKind) return false;
  return found->second.write(target, value);
}

// A missing text becomes a null variant, so the views can tell it from an empty one.
QVariant optionalText(const std::optional<std::string>& text) {
  return text ? QVariant(QString::fromStdString(*text)) : QVariant();
}

// Takes any container of std::string and keeps its iteration order.
QStringList textList(const auto& texts) {
  QStringList list;
  for (const std::string& text : texts) list.append(QString::fromStdString(text));
  return list;
}

}  // namespace

std::optional<TovrelSettings> settingsAfterWrite(SettingsBindingKind kind, const TovrelSettings& current,
                                                 const QString& field, const QVariant& value) {
  TovrelSettings copy = current;
  switch (kind) {
    case SettingsBindingKind::sanitized:
    case SettingsBindingKind::duration: {
      const auto required =
          kind == SettingsBindingKind::duration ? std::optional(FieldKind::duration) : std::nullopt;
      // Both kinds normalise the whole copy afterwards, so fields other than the written one may
      // change too.
      if (!writeField(settingsFields(), copy, field, value, required)) return std::nullopt;
      return copy.normalized();
    }
    case SettingsBindingKind::direct:
      // The value comes back exactly as written, without any clamping; only its type has been
      // checked.
      if (!writeField(settingsFields(), copy, field, value, std::nullopt)) return std::nullopt;
      return copy;
    case SettingsBindingKind::character:
    case SettingsBindingKind::characterDuration: {
      const auto required =
          kind == SettingsBindingKind::characterDuration ? std::optional(FieldKind::duration) : std::nullopt;
      if (!writeField(characterFields(), copy.character, field, value, required)) return std::nullopt;
      // The character clamp alone: the rest of the copy is left for the commit to normalise.
      copy.character = copy.character.normalized();
      return copy;
    }
  }
  // Reached only with a kind that matches none of the cases, since each case returns.
  return std::nullopt;
}

QVariantMap settingsForViews(const TovrelSettings& settings) {
  QVariantMap map;
  for (const auto& [name, field] : settingsFields()) map.insert(name, field.read(settings));
  // These entries are added by hand and have no place in the table, so the views can read them but
  // a write to "selectedCharacters" is refused as an unknown name.
  map.insert("selectedCharacters", textList(settings.selectedCharacters));
  map.insert("selectedCategories", textList(settings.selectedCategories));
  // The views learn only whether a custom position is set, not where it is.
  map.insert("hasCustomPosition", settings.customPosition.has_value());

  // The character part gets a map of its own, because names found in both tables would overwrite
  // each other in a single one.
  QVariantMap character;
  for (const auto& [name, field] : characterFields()) character.insert(name, field.read(settings.character));
  character.insert("selectedID", optionalText(settings.character.selectedID));
  character.insert("favoriteIDs", textList(settings.character.favoriteIDs));
  map.insert("character", character);
  return map;
}

}  // namespace pellowynd
