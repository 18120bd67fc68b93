#include "output/dos_errors.h"

#include <array>
#include <cstddef>

#include "console/screen.h"
#include "state/settings.h"

namespace output {

namespace {

struct MessageEntry {
  int number;
  std::string_view text;
};

constexpr MessageEntry MessageEntries[] = {
    {7, "Out of memory"},          {14, "Out of string space"},
    {25, "Device fault"},          {27, "Out of paper"},
    {52, "Bad file number"},       {53, "File not found"},
    {57, "Device I/O error"},      {58, "File already exists"},
    {61, "Disk is full"},          {62, "Input past end"},
    {64, "Bad filename"},          {67, "Directory is full"},
    {68, "Device unavailable"},    {70, "Write protect violation"},
    {71, "Drive not ready"},       {72, "Disk media error"},
    {73, "Network not installed"}, {74, "Rename across disks"},
    {75, "Access denied"},         {76, "Path not found"},
    {77, "Invalid drive spec"},    {78, "Too many handles"},
    {79, "Bad FAT image"},         {80, "Invalid time data"},
    {81, "Invalid date data"},     {82, "Invalid parameter"},
    {83, "Buffer too small"},      {84, "Current directory renamed"},
    {85, "Locking conflict"},      {86, "Sharing conflict"},
    {87, "Read-only conflict"},    {100, "Insufficient number of elements"},
};

constexpr std::string_view DefaultMessage = "Undefined error";

// Every number above this one, and every negative number, is looked up as this one.
constexpr int HighestNumber = 127;

constexpr std::size_t packedSize() {
  std::size_t size = 1 + DefaultMessage.size();
  for (const MessageEntry& entry : MessageEntries) size += 2 + entry.text.size();
  return size;
}

// The table as it is kept: per entry a byte 256 - number, a length byte and the text; the
// default text last with its length byte alone. Number bytes are 129 and above, lengths and
// text below 128, so a number byte is found by looking at every byte.
using PackedTable = std::array<unsigned char, packedSize()>;

constexpr void packText(PackedTable& table, std::size_t& at, std::string_view text) {
  if (text.size() >= 128) throw "message too long for its length byte";
  table[at++] = static_cast<unsigned char>(text.size());
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 128) throw "message byte would look like a number byte";
    table[at++] = static_cast<unsigned char>(c);
  }
}

constexpr PackedTable packMessages() {
  PackedTable table{};
  std::size_t at = 0;
  for (const MessageEntry& entry : MessageEntries) {
    if (entry.number < 1 || entry.number > HighestNumber - 1) throw "number out of range";
    table[at++] = static_cast<unsigned char>(256 - entry.number);
    packText(table, at, entry.text);
  }
  packText(table, at, DefaultMessage);
  return table;
}

constexpr PackedTable PackedMessages = packMessages();
constexpr std::size_t DefaultOffset = PackedMessages.size() - 1 - DefaultMessage.size();

std::string_view textAt(std::size_t lengthOffset) {
  return std::string_view(reinterpret_cast<const char*>(&PackedMessages[lengthOffset + 1]),
                          PackedMessages[lengthOffset]);
}

}  // namespace

std::string_view errorMessageText(int number) {
  if (number < 0 || number > HighestNumber) number = HighestNumber;
  // 0 has no number byte (256 would not fit), so it falls through to the default.
  if (number > 0) {
    auto numberByte = static_cast<unsigned char>(256 - number);
    for (std::size_t i = 0; i < DefaultOffset; ++i) {
      if (PackedMessages[i] == numberByte) return textAt(i + 1);
    }
  }
  return textAt(DefaultOffset);
}

std::string dosErrorText(int number) {
  return "    DOS Error # " + state::numberText(number) + "  " +
         std::string(errorMessageText(number));
}

void showDosError(int number) {
  console::setMessageLine(dosErrorText(number));
  console::showMessage();
}

}  // namespace output
