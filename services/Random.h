// An injectable source of random numbers, so titles and names are exact in tests.
#pragma once

namespace services {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A uniform number in [0, 1).
  virtual double NextUniform() = 0;
};

// A generator seeded from the clock and the system's entropy; thread-safe.
RandomSource& DefaultRandom();

}  // namespace services
