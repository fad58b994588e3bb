#include "platform/wayland/KWinScript.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace pellowynd {
namespace {

constexpr std::string_view kCategory = "wayland";
const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");

QDBusMessage scripting(const QString& method, const QVariantList& arguments) {
  auto message = QDBusMessage::createMethodCall(kKWin, QStringLiteral("/Scripting"), kScripting, method);
  message.setArguments(arguments);
  return message;
}

}  // namespace

KWinScript::KWinScript(QDBusConnection bus, std::filesystem::path script, Logger& logger)
    : bus_(std::move(bus)), logger_(logger) {
  const QString name = QString::fromLatin1(kPluginName);
  const QDBusReply<bool> wasLoaded = bus_.call(scripting(QStringLiteral("isScriptLoaded"), {name}));
  if (wasLoaded.isValid() && wasLoaded.value()) unload();
  const QDBusReply<int> id =
      bus_.call(scripting(QStringLiteral("loadScript"), {QString::fromStdString(script.string()), name}));
  if (!id.isValid() || id.value() < 0) {
    logger_.log(LogLevel::error, kCategory,
                "KWin did not load our script: " + (id.isValid() ? std::string("refused") : id.error().message().toStdString()));
    return;
  }
  loaded_ = true;
  // KWin numbers a script by the count of loaded ones, so its object path can be held by
  // another script; start() runs every loaded script that does not run yet, ours among them.
  const auto reply = bus_.call(scripting(QStringLiteral("start"), {}));
  if (reply.type() == QDBusMessage::ReplyMessage) {
    logger_.log(LogLevel::info, kCategory, "our KWin script runs");
  } else {
    logger_.log(LogLevel::error, kCategory, "KWin loaded our script but did not run it");
  }
}

KWinScript::~KWinScript() {
  if (loaded_) unload();
}

void KWinScript::unload() {
  bus_.call(scripting(QStringLiteral("unloadScript"), {QString::fromLatin1(kPluginName)}));
}

}  // namespace pellowynd
