/*
 * Settles the time from three sources in turn: a fixed value if one is set, then a valid
 * SOURCE_DATE_EPOCH, then the system clock; each call decides afresh.
 */
#include "platform/clock.h"

#include <cstdlib>
#include <ctime>
#include <optional>

namespace platform {

namespace {

std::optional<LocalTime> fixedTime;

// 9999-12-31 23:59:59 UTC: the stamp has room for a four-digit year.
constexpr std::int64_t LastSecond = 253402300799;

LocalTime fromParts(const std::tm& parts) {
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                   parts.tm_min};
}

}  // namespace

SourceDateEpoch parseSourceDateEpoch(const char* value) {
  SourceDateEpoch result;
  if (value == nullptr || *value == '\0') return result;
  result.set = true;
  std::int64_t seconds = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    // Testing the limit before each multiplication keeps a long digit string from overflowing
    // seconds.
    if (*p < '0' || *p > '9' || seconds > LastSecond) {
      result.valid = false;
      return result;
    }
    seconds = seconds * 10 + (*p - '0');
  }
  // The last digit can still pass the limit: 253402300800 leaves the loop and is rejected here.
  result.valid = seconds <= LastSecond;
  result.seconds = result.valid ? seconds : 0;
  return result;
}

SourceDateEpoch readSourceDateEpoch() {
  return parseSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"));
}

LocalTime readLocalTime() {
  if (fixedTime) return *fixedTime;
  std::tm parts{};
  const SourceDateEpoch epoch = readSourceDateEpoch();
  // A malformed value such as "12a" falls through to local time.
  if (epoch.set && epoch.valid) {
    const std::time_t moment = static_cast<std::time_t>(epoch.seconds);
    gmtime_r(&moment, &parts);
    return fromParts(parts);
  }
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &parts);
  return fromParts(parts);
}

// Copies the value, so the pointer need not outlive the call.
void setFixedLocalTime(const LocalTime* fixed) {
  if (fixed)
    fixedTime = *fixed;
  else
    fixedTime.reset();
}

}  // namespace platform
