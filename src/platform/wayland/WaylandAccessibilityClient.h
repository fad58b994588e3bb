#pragma once

#include <functional>

#include "platform/wayland/CompositorWindows.h"
#include "signals/AccessibilityClient.h"

namespace pellowynd {

// Window access on a Wayland session of GNOME Shell or KDE Plasma, from the compositor
// helper's reports. Trusted means a helper reports; elements are process ids and the
// compositor's window numbers. Frames arrive in the compositor's logical layout, which is the
// XWayland root's space our panels live in (times `x11Scale` where the compositor lets X11
// clients scale themselves), and leave as the X11 client does: the outer frame's top-left
// corner relative to the primary screen's top-left, y down, in Qt's logical pixels.
class WaylandAccessibilityClient final : public AccessibilityClient {
 public:
  // How many X11 pixels one logical pixel of the compositor is: the XWayland root's size over
  // the compositor's logical layout. 1 where either is unknown or where they disagree (the
  // root is the layout itself then, or being changed).
  static double xwaylandScale(Size x11Root, std::optional<Size> logicalLayout);

  explicit WaylandAccessibilityClient(CompositorWindows& windows, std::function<double()> x11Scale = [] { return 1.0; })
      : windows_(windows), x11Scale_(std::move(x11Scale)) {}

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
  CompositorWindows& windows_;
  std::function<double()> x11Scale_;
};

}  // namespace pellowynd
