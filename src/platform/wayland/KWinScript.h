#pragma once

#include <QDBusConnection>
#include <filesystem>

#include "core/support/Logger.h"

namespace pellowynd {

// Our KWin script, loaded into the running KWin over org.kde.KWin /Scripting for as long as this
// object lives. A script of ours left loaded by an earlier run that ended abruptly is replaced.
class KWinScript {
 public:
  static constexpr const char* kPluginName = "com.tarquelvane.Pellowynd";

  KWinScript(QDBusConnection bus, std::filesystem::path script, Logger& logger);
  ~KWinScript();
  KWinScript(const KWinScript&) = delete;
  KWinScript& operator=(const KWinScript&) = delete;

  bool loaded() const { return loaded_; }

 private:
  void unload();

  QDBusConnection bus_;
  Logger& logger_;
  bool loaded_ = false;
};

}  // namespace pellowynd
