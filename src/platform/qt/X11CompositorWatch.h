#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace pellowynd {

// Whether a compositing manager runs on the X screen: someone owns the selection
// _NET_WM_CM_S<screen>. Without one, a translucent window's clear pixels show black and its
// opacity is ignored, so the panels shape themselves instead. Kept current from XFixes
// selection events on Qt's own connection. On a platform other than X11, or without XFixes,
// it reports compositing and never changes, so nothing is done differently there.
class X11CompositorWatch final : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  // The process's one watch, made on first use, gone with the application.
  static X11CompositorWatch& instance();

  bool isCompositing() const { return compositing_; }
  // Qt's connection to the X server; null on another platform.
  xcb_connection_t* connection() const { return connection_; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 signals:
  void compositingChanged(bool compositing);

 private:
  X11CompositorWatch();
  ~X11CompositorWatch() override;
  void readOwner();

  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  std::uint8_t selectionNotify_ = 0;  // XFixes's first event + SelectionNotify
  bool compositing_ = true;
};

}  // namespace pellowynd
