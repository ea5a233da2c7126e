// A clock and a random source that say what the test tells them to.
#pragma once

#include <ctime>
#include <deque>

#include "services/Clock.h"
#include "services/Random.h"

namespace quelm::test {

class FixedClock final : public services::Clock {
 public:
  std::time_t Now() override { return now; }
  std::time_t now = 0;
};

// Gives the values in order; the last one repeats.
class ScriptedRandom final : public services::RandomSource {
 public:
  explicit ScriptedRandom(std::deque<double> v) : values(std::move(v)) {}
  double NextUniform() override {
    const double v = values.front();
    if (values.size() > 1) values.pop_front();
    return v;
  }
  std::deque<double> values;
};

}  // namespace quelm::test
