// Draws the built-in characters' stickers and wallpapers into resources/VornArtwork/.
// Deterministic, so the committed files can be remade byte for byte:
//   build/tools/pellowynd_generate_character_art resources/VornArtwork
#include <iostream>

#include "CharacterArt.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <artwork folder>\n";
    return 2;
  }
  try {
    pellowynd::tools::writeCharacterArt(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
