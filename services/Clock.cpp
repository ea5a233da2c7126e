#include "services/Clock.h"

#include <locale.h>
#include <time.h>

namespace services {
namespace {

class RealClock final : public Clock {
 public:
  std::time_t Now() override { return std::time(nullptr); }
};

// The environment's names of days and months and its time format, made
// once. Only the time category is loaded: a whole locale means reading and
// parsing every category's data, which cost more than the rest of a short
// scan's report. Without a usable environment locale, the C locale's names.
locale_t TimeLocale() {
  static const locale_t locale = [] {
    locale_t l = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    return l ? l : ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

std::string Format(std::time_t t, const char* format) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[256];
  const size_t n = ::strftime_l(text, sizeof text, format, &tm, TimeLocale());
  return std::string(text, n);
}

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

std::string FormatLongDate(std::time_t t) { return Format(t, "%A, %d %B %Y"); }

std::string FormatTime(std::time_t t) { return Format(t, "%X"); }

}  // namespace services
