#pragma once

#include "platform/x11/X11Session.h"
#include "signals/AccessibilityClient.h"

namespace pellowynd {

// Window access on the X server. Trusted means connected to a server whose window manager
// speaks EWMH; elements are process ids and client windows; positions are the outer frame's
// top-left corner relative to the primary screen's top-left, y downwards, and sizes are in
// Qt's logical pixels (X11Session converts them), so the tracker's flip with the primary
// screen's height lands in the panels' space on every monitor layout and scale.
class X11AccessibilityClient final : public AccessibilityClient {
 public:
  explicit X11AccessibilityClient(X11Session& session) : session_(session) {}

  bool isProcessTrusted(bool prompt) override;
  AccessibilityElement applicationElement(std::int32_t processIdentifier) override;
  std::optional<AccessibilityValue> readAttribute(const AccessibilityElement& element,
                                                  AccessibilityAttribute attribute) override;
  std::unique_ptr<Observation> makeObservation(std::int32_t processIdentifier,
                                               const AccessibilityElement& application,
                                               std::function<void(AccessibilityEvent)> handler) override;
  bool addNotification(Observation& observation, const AccessibilityElement& element,
                       AccessibilityEvent event) override;
  void removeNotification(Observation& observation, const AccessibilityElement& element,
                          AccessibilityEvent event) override;

 private:
  class Observer;
  X11Session& session_;
};

}  // namespace pellowynd
