#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pellowynd::bench {

// The value below which a share p (0…1) of the samples lie, by the nearest rank; 0 without
// samples. Sorts the samples in place.
inline double percentile(std::vector<double>& samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

}  // namespace pellowynd::bench
