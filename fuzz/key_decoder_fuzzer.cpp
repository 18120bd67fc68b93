// The key decoder on arbitrary terminal bytes, with the owner's wait timing out at points the
// input chooses. Every key it gives is a character code (1..255) or one of the named keys; it
// never holds more than its sequence limit; and after a timeout it is between keys again, so a
// plain letter fed next comes out as that letter.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "fuzz/fuzz_support.h"
#include "platform/key_decoder.h"

using fuzzing::check;
using platform::KeyCode;

namespace {

bool isKnownKey(KeyCode key) {
  if (key >= 1 && key <= 255) return true;
  if (key <= -59 && key >= -68) return true;  // F1..F10
  for (KeyCode named : {-15, -71, -72, -73, -75, -77, -79, -80, -81, -82, -83, -133, -134})
    if (key == named) return true;
  return false;
}

void drain(platform::KeyDecoder& decoder) {
  KeyCode key = 0;
  while (decoder.next(key)) check(isKnownKey(key), "a key code outside the convention");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  platform::KeyDecoder decoder;
  while (input.remaining_bytes() > 0) {
    const std::uint8_t control = input.ConsumeIntegral<std::uint8_t>();
    // Mostly plain bytes; now and then the wait for more runs out, or the type-ahead is reset.
    if (control == 0xFE) {
      decoder.timeout();
      check(!decoder.incomplete(), "incomplete after a timeout");
    } else if (control == 0xFD) {
      decoder.reset();
      check(!decoder.incomplete(), "incomplete after a reset");
      KeyCode key = 0;
      check(!decoder.next(key), "a key left after a reset");
    } else {
      decoder.feed(input.ConsumeIntegral<std::uint8_t>());
    }
    check(decoder.sequence.size() <= 16, "the sequence grew past its limit");
    check(decoder.keys.size() <= size * 2 + 2, "more keys than bytes");
    drain(decoder);
  }
  // The owner's wait ends; then a letter is a letter again.
  decoder.timeout();
  drain(decoder);
  decoder.feed('q');
  KeyCode key = 0;
  check(decoder.next(key) && key == 'q', "a letter after a timeout is not that letter");
  check(!decoder.next(key), "a second key from one letter");
  return 0;
}
