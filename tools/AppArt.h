#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ImageEncoders.h"

namespace pellowynd::tools {

// The application's own pictures: the tray and application icon (a round yellow face in a
// navy badge), as PNG at any pixel size and as SVG, and the management window's wallpaper
// (a night landscape of flat colour bands).
RgbaPicture drawAppIcon(int pixels);
std::string appIconSvg();
RgbaPicture drawWallpaper(int width, int height);

// Writes the resource files into `resources`:
//   MenuBarIcon.png (64 × 64: the tray scales it down, and it stays sharp on a dense screen),
//   TovrelWallpaper4K.png (3840 × 2160),
//   icons/hicolor/<n>x<n>/apps/com.tarquelvane.Pellowynd.png for n in 16 32 48 64 128 256,
//   icons/hicolor/scalable/apps/com.tarquelvane.Pellowynd.svg.
void writeAppArt(const std::filesystem::path& resources);

}  // namespace pellowynd::tools
