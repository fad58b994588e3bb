#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ImageEncoders.h"
#include "ReactionArt.h"

namespace pellowynd::tools {

// The scene behind a character on its wallpaper: flat sky bands, a light, hills and scattered
// motifs, so that the wallpaper stays small in the repository.
struct CharacterScene {
  std::uint32_t skyTop = 0;
  std::uint32_t skyBottom = 0;
  std::uint32_t light = 0;  // the moon or sun
  std::vector<std::uint32_t> hills;  // far to near
  enum class Motif { stars, waves, leaves } motif = Motif::stars;
};

// One built-in character: the file name its catalog record uses, the formats of its sticker
// and wallpaper (empty: none), its drawing in 96 × 96 artwork units, and how many frames an
// animated sticker has.
struct CharacterArt {
  std::string name;
  std::string stickerExtension;    // png, webp or gif
  std::string wallpaperExtension;  // jpg, webp, png or empty
  int frames = 1;
  int delayCentiseconds = 10;
  CharacterScene scene;
  std::function<void(Canvas&, int frame)> draw;
};

std::vector<CharacterArt> builtInCharacters();
const std::vector<GifColor>& characterPalette();

// The sticker: the drawing on a clear background with a white die-cut edge, `pixels` square.
RgbaPicture drawCharacterSticker(const CharacterArt& art, int pixels);
// The wallpaper: the character standing in its scene.
RgbaPicture drawCharacterWallpaper(const CharacterArt& art, int width, int height);

// Writes <root>/stickers/<name>.<ext> (256 × 256) and
// <root>/backgrounds/wallpapers/<name>.<ext> (960 × 600) for every built-in character: the
// same paths below the resource folder that the artwork host serves below its root.
void writeCharacterArt(const std::filesystem::path& root);

}  // namespace pellowynd::tools
