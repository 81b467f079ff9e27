// Replays the fuzz target's seed corpus and a bounded number of deterministic mutations of it,
// so every build (with the sanitizers) runs the target even without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "asn1/testing/asn_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/fuzz_mutation.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using asn_testing::Bytes;

// RunTarget: the input in a heap block of its exact size, so ASan sees any read past it.
void RunTarget(const Bytes& input) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() ? input.size() : 1]);
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

TEST(AsnFuzzReplayTest, SeedsAndMutations) {
  testing_support::ScratchFolder dir;
  const testing_support::ProcessResult corpus =
      testing_support::RunProcess({ASN1_FUZZ_MAKE_CORPUS, dir / "corpus"});
  ASSERT_TRUE(corpus.ok()) << corpus.err;
  std::vector<Bytes> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "corpus"))
    seeds.push_back(testing_support::ReadFileBytes(entry.path()));
  ASSERT_GE(seeds.size(), 10u);
  seeds.push_back(Bytes{});
  for (const Bytes& seed : seeds) RunTarget(seed);
  std::mt19937 rng(20261215);
  constexpr int kMutations = 20000;
  for (int i = 0; i < kMutations; ++i)
    RunTarget(testing_support::MutateInput(seeds[static_cast<size_t>(i) % seeds.size()], rng));
}

}  // namespace
