// An injectable clock, so report dates are exact in tests.
#pragma once

#include <ctime>
#include <string>

namespace services {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::time_t Now() = 0;
};

// The system's clock.
Clock& SystemClock();

// The date in a long form and the time, in the user's regional format
// (LC_TIME of the environment); the C locale when none is set.
std::string FormatLongDate(std::time_t t);
std::string FormatTime(std::time_t t);

}  // namespace services
