#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace pellowynd {

// The one table that maps each system symbol name the windows use to a glyph of the Material
// Icons font (Debian's fonts-material-design-icons-iconfont). QML draws a symbol as that glyph
// in `fontFamily`; a name missing from the table draws nothing rather than a wrong picture.
class SystemSymbols : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
  Q_PROPERTY(bool fontAvailable READ fontAvailable CONSTANT)

 public:
  explicit SystemSymbols(QObject* parent = nullptr);

  // The family of the icon font, loaded from the system font folders on first use.
  static QString fontFamily();
  static bool fontAvailable();

  // The glyph of a symbol name; empty for a name the table does not hold.
  Q_INVOKABLE static QString glyph(const QString& name);
  static QStringList names();
};

}  // namespace pellowynd
