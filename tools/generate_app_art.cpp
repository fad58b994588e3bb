// Draws the application's icons and the management window's wallpaper into resources/.
// Deterministic, so the committed files can be remade byte for byte:
//   build/tools/pellowynd_generate_app_art resources
#include <iostream>

#include "AppArt.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <resources folder>\n";
    return 2;
  }
  try {
    pellowynd::tools::writeAppArt(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
