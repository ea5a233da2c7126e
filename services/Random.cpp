/*
 * Supplies one process-wide generator, a 64-bit Mersenne Twister seeded once, on first use, from
 * the system's entropy and the steady clock, and guarded by a mutex.
 */
#include "services/Random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace services {
namespace {

class ClockSeededRandom final : public RandomSource {
 public:
  ClockSeededRandom() {
    std::random_device device;
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::seed_seq seed{device(), device(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
    engine_.seed(seed);
  }
  double NextUniform() override {
    // The engine's state changes on every draw, so concurrent callers must take turns.
    std::lock_guard lock(mutex_);
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
  }

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

}  // namespace

RandomSource& DefaultRandom() {
  static ClockSeededRandom random;
  return random;
}

}  // namespace services
