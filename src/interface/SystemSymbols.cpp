/*
 * Turns symbol names into one-character strings of an icon font and finds out which font family
 * draws them. The name table and the font lookup are both process-wide statics made on first use,
 * so the class itself holds no state and its static methods work without an instance. A glyph is a
 * picture only when drawn in fontFamily(), and fontAvailable() tells whether that family was
 * found.
 */
#include "interface/SystemSymbols.h"

#include <QFontDatabase>
#include <QHash>
#include <mutex>

namespace pellowynd {
namespace {

// System symbol name -> Material Icons code point. The picture closest in meaning wins; the
// comment names the Material icon.
const QHash<QString, char32_t>& symbolTable() {
  static const QHash<QString, char32_t> table{
      {"rectangle.stack.badge.sparkles", 0xe661},         // auto_awesome_motion
      {"person.crop.square", 0xe851},                     // account_box
      {"waveform.badge.plus", 0xe03b},                    // playlist_add
      {"arrow.up.left.and.arrow.down.right", 0xf1ce},     // open_in_full
      {"point.3.connected.trianglepath.dotted", 0xe9f4},  // hub
      {"arrow.triangle.2.circlepath", 0xe627},            // sync
      {"lock.shield.fill", 0xe32a},                       // security
      {"circle.fill", 0xef4a},                            // circle
      {"circle", 0xe836},                                 // radio_button_unchecked
      {"pause.circle.fill", 0xe1a2},                      // pause_circle
      {"checkmark.circle.fill", 0xe86c},                  // check_circle
      {"exclamationmark.triangle.fill", 0xe002},          // warning
      {"waveform", 0xe1b8},                               // graphic_eq
      {"rectangle.on.rectangle", 0xe3e0},                 // filter_none
      {"eye.fill", 0xe8f4},                               // visibility
      {"checkmark.shield.fill", 0xe8e8},                  // verified_user
      {"shippingbox.fill", 0xe1a1},                       // inventory_2
      {"person.crop.circle", 0xe853},                     // account_circle
      {"photo", 0xe3f4},                                  // image
      {"exclamationmark.triangle", 0xf083},               // warning_amber
      {"photo.badge.exclamationmark", 0xe3ad},            // broken_image
  };
  return table;
}

constexpr char fontFile[] =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// The result of the single font lookup. The default family name stays in place when the lookup
// fails, so fontFamily() gives a usable name even while `available` is false.
struct IconFont {
  QString family = QStringLiteral("Material Icons");
  bool available = false;
};

const IconFont& iconFont() {
  static IconFont font;
  static std::once_flag once;
  // The lookup runs once per process. A failed attempt also returns normally and so counts as
  // done: a font installed later is not noticed until the next start.
  std::call_once(once, [] {
    // fontconfig normally knows the font already; loading the file makes it independent of that.
    if (QFontDatabase::families().contains(font.family)) {
      font.available = true;
      return;
    }
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontFile));
    // Qt gives -1 when the file is missing or cannot be loaded as a font.
    if (id < 0) return;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return;
    // The name the loaded file reports replaces the default, since text is matched to a font by
    // that name.
    font.family = families.first();
    font.available = true;
  });
  return font;
}

}  // namespace

SystemSymbols::SystemSymbols(QObject* parent) : QObject(parent) {}

QString SystemSymbols::fontFamily() {
  return iconFont().family;
}

bool SystemSymbols::fontAvailable() {
  return iconFont().available;
}

QString SystemSymbols::glyph(const QString& name) {
  const auto found = symbolTable().constFind(name);
  if (found == symbolTable().constEnd()) return {};
  const char32_t codePoint = found.value();
  // The code points in the table all fit in one UTF-16 unit; fromUcs4 would also make the
  // surrogate pair that one above 0xFFFF needs.
  return QString::fromUcs4(&codePoint, 1);
}

QStringList SystemSymbols::names() {
  // The order is that of a QHash, so it is arbitrary and callers must not rely on it.
  return symbolTable().keys();
}

}  // namespace pellowynd
