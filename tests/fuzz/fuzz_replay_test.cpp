// Replays a fuzz target's seeds and a fixed number of deterministic mutations of them, so every
// build (with the sanitizers) runs the target even without libFuzzer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fuzz_mutation.h"
#include "tests/support/scoped_user_state.h"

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
  const std::filesystem::path dir = testing_support::MakeTempDir("nodrim-corpus-");
  const std::string command = std::string(NODRIM_FUZZ_MAKE_CORPUS) + " " + NODRIM_FUZZ_TARGET +
                              " '" + dir.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<Bytes> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(dir);
  ASSERT_GE(seeds.size(), 5u);
  seeds.emplace_back();
  for (const Bytes& seed : seeds) RunTarget(seed);
  std::mt19937 rng(20261216);
  for (int i = 0; i < NODRIM_FUZZ_MUTATIONS; ++i) {
    RunTarget(testing_support::MutateInput(seeds[static_cast<size_t>(i) % seeds.size()], rng));
  }
}

}  // namespace
