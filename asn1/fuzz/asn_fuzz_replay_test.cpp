// Replays the fuzz target's seed corpus and a bounded number of deterministic mutations of it,
// so every build (with the sanitizers) runs the target even without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "asn1/testing/asn_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using asn_testing::Bytes;

// RunTarget: the input in a heap block of its exact size, so ASan sees any read past it.
void RunTarget(const Bytes& input) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() ? input.size() : 1]);
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes b = seed;
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < edits; ++k) {
    const size_t at = b.empty() ? 0 : rng() % b.size();
    static const uint8_t kInteresting[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0x82,
                                           0x84, 0xFF, 0x24, 0x30, 0x31, 0xA0};
    switch (rng() % 7) {
      case 0:  // flip a bit
        if (!b.empty()) b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // an interesting octet
        if (!b.empty()) b[at] = kInteresting[rng() % sizeof kInteresting];
        break;
      case 2:  // insert an octet
        b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
        break;
      case 3:  // delete an octet
        if (!b.empty()) b.erase(b.begin() + static_cast<long>(at));
        break;
      case 4:  // truncate
        b.resize(at);
        break;
      case 5: {  // duplicate a piece
        const size_t n = std::min<size_t>(b.size() - std::min(at, b.size()), 1 + rng() % 64);
        Bytes piece(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)), piece.begin(), piece.end());
        break;
      }
      default:  // a random octet
        if (!b.empty()) b[at] = static_cast<uint8_t>(rng());
        break;
    }
  }
  return b;
}

TEST(AsnFuzzReplayTest, SeedsAndMutations) {
  asn_testing::TempDir dir;
  ASSERT_EQ(asn_testing::RunCommand(std::string(ASN1_FUZZ_MAKE_CORPUS) + " " + (dir / "corpus")),
            0);
  std::vector<Bytes> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "corpus"))
    seeds.push_back(asn_testing::ReadFile(entry.path().string()));
  ASSERT_GE(seeds.size(), 10u);
  seeds.push_back(Bytes{});
  for (const Bytes& seed : seeds) RunTarget(seed);
  std::mt19937 rng(20261215);
  constexpr int kMutations = 20000;
  for (int i = 0; i < kMutations; ++i)
    RunTarget(Mutate(seeds[static_cast<size_t>(i) % seeds.size()], rng));
}

}  // namespace
