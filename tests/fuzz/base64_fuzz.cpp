// Fuzz target of the module's Base64 and PEM text reader: the size call and the decoding call
// agree, and what decodes encodes to a text that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "crypto/create_shared/base64_codec.h"
#include "tests/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  DWORD needed = 0;
  Base64Decode(text, static_cast<std::int64_t>(size), nullptr, &needed);
  if (needed == 0) return 0;
  std::unique_ptr<BYTE[]> bytes(new BYTE[needed]);
  DWORD length = needed;
  fuzz_support::Require(Base64Decode(text, static_cast<std::int64_t>(size), bytes.get(), &length) ==
                            bytes.get(),
                        "decodes into a buffer of the size asked for");
  fuzz_support::Require(length == needed, "the same count both times");
  DWORD text_length = 0;
  Base64Encode(bytes.get(), length, nullptr, &text_length);
  std::unique_ptr<char[]> encoded(new char[text_length]);
  fuzz_support::Require(Base64Encode(bytes.get(), length, encoded.get(), &text_length) != nullptr,
                        "encodes");
  DWORD back_length = length;
  std::unique_ptr<BYTE[]> back(new BYTE[length]);
  fuzz_support::Require(Base64Decode(encoded.get(), -1, back.get(), &back_length) == back.get() &&
                            back_length == length &&
                            std::equal(back.get(), back.get() + length, bytes.get()),
                        "the encoded text decodes to the same bytes");
  return 0;
}
