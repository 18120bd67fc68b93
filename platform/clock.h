// The clock: the date and time of the page-header stamp, read once per run. Local time, or,
// when SOURCE_DATE_EPOCH is set, that moment in UTC, so that the same input gives the same
// documents byte for byte. Tests replace the source with a fixed time.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;   // 0..23
  int minute = 0;
};

// What SOURCE_DATE_EPOCH says: unset (or empty), a number of seconds since 1970-01-01 00:00
// UTC (decimal digits only, up to the end of the year 9999), or something else (not valid).
struct SourceDateEpoch {
  bool set = false;
  bool valid = true;
  std::int64_t seconds = 0;
};
SourceDateEpoch parseSourceDateEpoch(const char* value);
SourceDateEpoch readSourceDateEpoch();  // of the environment

// The time now: SOURCE_DATE_EPOCH in UTC when it is set and valid, else the local time.
LocalTime readLocalTime();

// Replaces readLocalTime's answer (nullptr: the clock again).
void setFixedLocalTime(const LocalTime* fixed);

}  // namespace platform
