#pragma once

#include <string>

namespace pellowynd::testing {

// A GIF whose logical screen is screenWidth × screenHeight and whose `frames` frames are each
// frameWidth × frameHeight. The frames carry only a clear code and an end code: the headers say
// what a test wants, nothing needs to be decoded to read them, and decoding them cannot succeed.
inline std::string syntheticGif(int screenWidth, int screenHeight, int frameWidth, int frameHeight,
                                int frames) {
  const auto le16 = [](int v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
  };
  std::string gif("GIF89a");
  gif += le16(screenWidth) + le16(screenHeight) + std::string("\x80\x00\x00", 3) + std::string(6, '\0');
  for (int i = 0; i < frames; ++i) {
    gif += '\x2c';
    gif += le16(0) + le16(0) + le16(frameWidth) + le16(frameHeight) + std::string("\x00\x02\x01\x2c\x00", 5);
  }
  return gif + "\x3b";
}

}  // namespace pellowynd::testing
