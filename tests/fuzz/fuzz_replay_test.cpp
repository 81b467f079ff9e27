// Replays a fuzz target's seeds and a fixed number of deterministic mutations of them, so every
// build (with the sanitizers) runs the target even without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fuzz_mutation.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// RunTarget: the input in a heap block of its exact size, so ASan sees any read past it.
void RunTarget(const Bytes& input) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.empty() ? 1 : input.size()]);
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

TEST(FuzzReplayTest, SeedsAndMutations) {
  std::vector<Bytes> seeds;
  {
    const testing_support::ScratchFolder dir("nodrim-corpus-");
    const testing_support::ProcessResult corpus =
        testing_support::RunProcess({NODRIM_FUZZ_MAKE_CORPUS, NODRIM_FUZZ_TARGET, dir.path().string()});
    ASSERT_EQ(corpus.exit_code, 0) << NODRIM_FUZZ_MAKE_CORPUS << ": " << corpus.err;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      seeds.push_back(testing_support::ReadFileBytes(entry.path()));
    }
  }
  ASSERT_GE(seeds.size(), 5u);
  seeds.emplace_back();
  for (const Bytes& seed : seeds) RunTarget(seed);
  std::mt19937 rng(20261216);
  for (int i = 0; i < NODRIM_FUZZ_MUTATIONS; ++i) {
    RunTarget(testing_support::MutateInput(seeds[static_cast<size_t>(i) % seeds.size()], rng));
  }
}

}  // namespace
