// MutateInput: the deterministic mutations the fuzz replay tests apply to seeds (bit flips,
// octets with a meaning in DER and in the text formats, insertions, deletions, truncations,
// duplicated pieces), so a build without libFuzzer still runs each target well past its seeds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace testing_support {

// MutateInput: `seed` with one to four random edits drawn from `rng`.
inline std::vector<uint8_t> MutateInput(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  std::vector<uint8_t> b = seed;
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < edits; ++k) {
    const size_t at = b.empty() ? 0 : rng() % b.size();
    static const uint8_t kInteresting[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0x82, 0x84, 0xFF,
                                           0x24, 0x30, 0x31, 0xA0, '|',  '\\', '%',  '=',
                                           '"',  '\n', '[',  ']',  '-',  '+',  ','};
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
        const std::vector<uint8_t> piece(b.begin() + static_cast<long>(at),
                                         b.begin() + static_cast<long>(at + n));
        b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)), piece.begin(),
                 piece.end());
        break;
      }
      default:  // a random octet
        if (!b.empty()) b[at] = static_cast<uint8_t>(rng());
        break;
    }
  }
  return b;
}

}  // namespace testing_support
