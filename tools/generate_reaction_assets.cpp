// Draws the built-in reaction assets: one folder per reaction category, each holding animated
// GIFs (and a few still PNGs) of our own cartoon face. Deterministic, so the committed files
// can be remade byte for byte:
//   build/tools/pellowynd_generate_reaction_assets resources/ZAVI
#include <iostream>

#include "ReactionArt.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <output folder>\n";
    return 2;
  }
  try {
    pellowynd::tools::writeReactionAssets(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
