#include "services/Clock.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace services {
namespace {

class RealClock final : public Clock {
 public:
  std::time_t Now() override { return std::time(nullptr); }
};

std::string Format(std::time_t t, const char* format) {
  std::tm tm{};
  localtime_r(&t, &tm);
  std::ostringstream out;
  try {
    out.imbue(std::locale(""));
  } catch (const std::exception&) {
    // An unknown locale in the environment: keep the classic one.
  }
  out << std::put_time(&tm, format);
  return out.str();
}

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

std::string FormatLongDate(std::time_t t) { return Format(t, "%A, %d %B %Y"); }

std::string FormatTime(std::time_t t) { return Format(t, "%X"); }

}  // namespace services
