#include "platform/clock.h"

#include <ctime>
#include <optional>

namespace platform {

namespace {
std::optional<LocalTime> fixedTime;
}

LocalTime readLocalTime() {
  if (fixedTime) return *fixedTime;
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                   parts.tm_min};
}

void setFixedLocalTime(const LocalTime* fixed) {
  if (fixed)
    fixedTime = *fixed;
  else
    fixedTime.reset();
}

}  // namespace platform
