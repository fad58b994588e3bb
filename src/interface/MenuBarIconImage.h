#pragma once

#include <QImage>
#include <optional>

namespace pellowynd {

// The tray picture "MenuBarIcon" from the application's resources, read once on first use and
// shared; none when it is missing or unreadable. Its logical size is 18 × 18 points (the
// file holds more pixels, so it stays sharp when the tray draws it larger).
const std::optional<QImage>& menuBarIconImage();

}  // namespace pellowynd
