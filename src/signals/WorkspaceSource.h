#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellowynd {

// One running application as the desktop reports it at one moment.
struct ApplicationSnapshot {
  std::optional<std::string> bundleIdentifier;
  bool isActive = false;  // the application's own report
  std::int32_t processIdentifier = 0;

  friend bool operator==(const ApplicationSnapshot&, const ApplicationSnapshot&) = default;
};

// The desktop's list of running applications and its four application notifications.
class WorkspaceSource {
 public:
  enum class Notification { didLaunch, didTerminate, didActivate, didDeactivate };
  using Handler = std::function<void(const ApplicationSnapshot&)>;

  // Dropping a registration removes it; its handler is not called afterwards.
  class Registration {
   public:
    virtual ~Registration() = default;
  };

  virtual ~WorkspaceSource() = default;

  // Main thread. The running applications in the desktop's order, one per process id.
  virtual std::vector<ApplicationSnapshot> runningApplications() = 0;

  // Main thread. The handler runs on the main thread with the application as it reports
  // itself when the notification is handled.
  virtual std::unique_ptr<Registration> observe(Notification notification, Handler handler) = 0;
};

}  // namespace pellowynd
