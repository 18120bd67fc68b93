// The clock: local date and time, read once per run for the page-header stamp. Tests replace
// the source with a fixed time so documents can be compared byte for byte.
#pragma once

namespace platform {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;   // 0..23
  int minute = 0;
};

// Reads the local time now.
LocalTime readLocalTime();

// Replaces readLocalTime's answer (nullptr: the real clock again).
void setFixedLocalTime(const LocalTime* fixed);

}  // namespace platform
