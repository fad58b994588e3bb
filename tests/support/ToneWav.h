/*
 * Builds a complete WAV file in memory: the samples are made first, so that the header put in
 * front of them can state their exact byte count.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace pellowynd::testing {

// A mono 16-bit PCM WAV file of a 440 Hz tone.
inline std::string toneWav(double seconds = 0.2, int rate = 22'050) {
  const auto samples = static_cast<std::uint32_t>(seconds * rate);
  std::string data;
  for (std::uint32_t i = 0; i < samples; ++i) {
    const auto value = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    // WAV stores samples low byte first, whatever the host's byte order.
    data.push_back(static_cast<char>(value & 0xFF));
    data.push_back(static_cast<char>((value >> 8) & 0xFF));
  }
  const auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  };
  const auto le16 = [](std::uint16_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  };
  const auto rateBytes = static_cast<std::uint32_t>(rate);
  // The RIFF size leaves out the first 8 bytes, so it is 36 plus the data: the defaults give 4410
  // samples, 8820 data bytes and 8856 here.
  return "RIFF" + le32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + le32(16) + le16(1) +
         le16(1) + le32(rateBytes) + le32(rateBytes * 2) + le16(2) + le16(16) + "data" +
         le32(static_cast<std::uint32_t>(data.size())) + data;
}

}  // namespace pellowynd::testing
