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

// The environment's locale, made once: making one loads and parses every
// category's data, which costs more than the rest of a short scan's report.
const std::locale& UserLocale() {
  static const std::locale locale = [] {
    try {
      return std::locale("");
    } catch (const std::exception&) {
      // An unknown locale in the environment: keep the classic one.
      return std::locale::classic();
    }
  }();
  return locale;
}

std::string Format(std::time_t t, const char* format) {
  std::tm tm{};
  localtime_r(&t, &tm);
  std::ostringstream out;
  out.imbue(UserLocale());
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
