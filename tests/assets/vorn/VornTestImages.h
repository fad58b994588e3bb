#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GifWriter.h"
#include "assets/VornCatalogService.h"
#include "platform/image/CodecImageSourceFactory.h"

namespace pellowynd::testing {

// A small two-colour GIF made by our own encoder.
inline std::string tinyGif() {
  tools::GifDocument document;
  document.width = 6;
  document.height = 4;
  document.palette = {{200, 40, 40}, {20, 20, 160}};
  document.loop = false;
  tools::GifFrame frame;
  frame.width = 6;
  frame.height = 4;
  frame.indices.assign(24, 0);
  for (std::size_t i = 0; i < frame.indices.size(); i += 3) frame.indices[i] = 1;
  frame.hasControl = false;
  document.frames.push_back(frame);
  const auto bytes = tools::encodeGif(document);
  return std::string(bytes.begin(), bytes.end());
}

// A tiny file whose canvas claims more pixels than the decode budget allows.
inline std::string gifBeyondTheDecodeBudget() {
  tools::GifDocument document;
  document.width = 60000;
  document.height = 60000;
  document.palette = {{0, 0, 0}, {255, 255, 255}};
  document.loop = false;
  tools::GifFrame frame;
  frame.width = 1;
  frame.height = 1;
  frame.indices = {1};
  frame.hasControl = false;
  document.frames.push_back(frame);
  const auto bytes = tools::encodeGif(document);
  return std::string(bytes.begin(), bytes.end());
}

// The same picture followed by filler after its trailer, `size` bytes in all: still one
// decodable image, of an exact size.
inline std::string gifOfSize(std::size_t size) {
  std::string bytes = tinyGif();
  bytes.resize(size, '\0');
  return bytes;
}

// The application's validator over the real codecs.
inline VornImageValidator realImageValidator() {
  static const CodecImageSourceFactory codecs;
  return
      [](std::span<const std::uint8_t> bytes) { return VornCatalogService::isDecodableImage(codecs, bytes); };
}

}  // namespace pellowynd::testing
