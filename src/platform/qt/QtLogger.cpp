/*
 * Routes log messages to Qt logging categories made on first use and held in a mutex-guarded map,
 * and sends system warnings straight to syslog. Each level uses the matching Qt macro, so Qt's
 * category rules decide what is printed.
 */
#include "platform/qt/QtLogger.h"

#include <syslog.h>

#include <QLoggingCategory>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pellowynd {
namespace {

// Categories must outlive every message logged through them, so they are kept for the life of
// the process, one per name.
const QLoggingCategory& categoryNamed(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, std::pair<std::string, std::unique_ptr<QLoggingCategory>>> categories;
  std::lock_guard lock(mutex);
  auto it = categories.find(std::string(name));
  if (it == categories.end()) {
    std::string full = "com.tarquelvane.Pellowynd." + std::string(name);
    // QLoggingCategory keeps the name pointer, not a copy, so the full name moves into its map
    // node first and the category is built from that stored string; map nodes stay put, so the
    // pointer remains valid.
    auto entry = std::make_pair(std::move(full), std::unique_ptr<QLoggingCategory>());
    it = categories.emplace(std::string(name), std::move(entry)).first;
    it->second.second = std::make_unique<QLoggingCategory>(it->second.first.c_str());
  }
  return *it->second.second;
}

}  // namespace

void QtLogger::log(LogLevel level, std::string_view category, std::string_view message) {
  const QLoggingCategory& cat = categoryNamed(category);
  // The view need not end in a zero byte, so its length goes along.
  const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
  switch (level) {
    case LogLevel::debug:
      qCDebug(cat).noquote() << text;
      break;
    case LogLevel::info:
      qCInfo(cat).noquote() << text;
      break;
    case LogLevel::warning:
      qCWarning(cat).noquote() << text;
      break;
    case LogLevel::error:
      qCCritical(cat).noquote() << text;
      break;
  }
}

void QtLogger::systemWarning(std::string_view message) {
  ::syslog(LOG_WARNING, "%.*s", static_cast<int>(message.size()), message.data());
}

}  // namespace pellowynd
