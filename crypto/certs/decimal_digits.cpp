// Unsigned numbers of any length from bytes to decimal text: divide and conquer in base 10^6,
// the halves joined by multiplication (schoolbook, Karatsuba, and for long numbers a number-
// theoretic transform), so a long text costs little more than its length.
#include "crypto/certs/decimal_digits.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace vardec::certs {
namespace {

// One limb holds six decimal digits: small enough that a transform's coefficient (at most
// 2^22 products of two limbs) stays below its prime.
constexpr std::uint32_t kBase = 1000000u;
constexpr int kBaseDigits = 6;
// Below these sizes the simpler methods are faster than the next one.
constexpr std::size_t kKaratsubaLimbs = 32;
constexpr std::size_t kTransformLimbs = 1024;
constexpr std::size_t kDirectBytes = 96;

// Limbs: a number in base 10^6, least significant limb first, no leading (high) zero limbs.
using Limbs = std::vector<std::uint32_t>;
using View = std::span<const std::uint32_t>;

void Trim(Limbs* n) {
  while (!n->empty() && n->back() == 0) n->pop_back();
}

View TrimmedView(View n) {
  while (!n.empty() && n.back() == 0) n = n.first(n.size() - 1);
  return n;
}

// AddInto: *sum += n * base^shift; *sum is large enough or grows.
void AddInto(Limbs* sum, View n, std::size_t shift) {
  if (n.empty()) return;
  if (sum->size() < shift + n.size()) sum->resize(shift + n.size(), 0);
  std::uint32_t carry = 0;
  std::size_t i = 0;
  for (; i < n.size(); ++i) {
    std::uint32_t v = (*sum)[shift + i] + n[i] + carry;  // < 2 * 10^6 + 1
    carry = v >= kBase;
    (*sum)[shift + i] = carry ? v - kBase : v;
  }
  for (std::size_t k = shift + i; carry != 0; ++k) {
    if (k == sum->size()) sum->push_back(0);
    std::uint32_t v = (*sum)[k] + carry;
    carry = v >= kBase;
    (*sum)[k] = carry ? v - kBase : v;
  }
}

// SubtractFrom: *a -= b, with *a >= b.
void SubtractFrom(Limbs* a, View b) {
  std::uint32_t borrow = 0;
  for (std::size_t i = 0; i < a->size() && (i < b.size() || borrow != 0); ++i) {
    const std::uint64_t take = std::uint64_t{i < b.size() ? b[i] : 0u} + borrow;
    if ((*a)[i] >= take) {
      (*a)[i] = static_cast<std::uint32_t>((*a)[i] - take);
      borrow = 0;
    } else {
      (*a)[i] = static_cast<std::uint32_t>((*a)[i] + kBase - take);
      borrow = 1;
    }
  }
  Trim(a);
}

Limbs Sum(View a, View b) {
  Limbs s(a.begin(), a.end());
  AddInto(&s, b, 0);
  return s;
}

Limbs SchoolbookProduct(View a, View b) {
  Limbs r(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    const std::uint64_t ai = a[i];
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::uint64_t v = r[i + j] + ai * b[j] + carry;  // < 10^12 + 2 * 10^6
      r[i + j] = static_cast<std::uint32_t>(v % kBase);
      carry = v / kBase;
    }
    for (std::size_t k = i + b.size(); carry != 0; ++k) {
      const std::uint64_t v = r[k] + carry;
      r[k] = static_cast<std::uint32_t>(v % kBase);
      carry = v / kBase;
    }
  }
  Trim(&r);
  return r;
}

// The transform works modulo p = 2^64 - 2^32 + 1, whose multiplicative group (generator 7) has
// every power of two up to 2^32 as the order of a root of unity.
constexpr std::uint64_t kPrime = 0xFFFFFFFF00000001ull;
constexpr std::uint64_t kGenerator = 7;
constexpr int kMaxTransformBits = 22;

std::uint64_t AddMod(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = a + b;
  if (r < a || r >= kPrime) r -= kPrime;  // a wrap past 2^64 leaves r + 2^64 - p = r - p
  return r;
}

std::uint64_t SubMod(std::uint64_t a, std::uint64_t b) { return a >= b ? a - b : a + (kPrime - b); }

// MulMod: a * b mod p, from 2^64 = 2^32 - 1 and 2^96 = -1 (mod p).
std::uint64_t MulMod(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 x = static_cast<unsigned __int128>(a) * b;
  const std::uint64_t low = static_cast<std::uint64_t>(x);
  const std::uint64_t high = static_cast<std::uint64_t>(x >> 64);
  const std::uint64_t high_high = high >> 32, high_low = high & 0xFFFFFFFFu;
  std::uint64_t t = low - high_high;
  if (low < high_high) t -= 0xFFFFFFFFu;  // borrowed 2^64: add p instead
  const std::uint64_t u = high_low * 0xFFFFFFFFu;
  std::uint64_t r = t + u;
  if (r < t) r += 0xFFFFFFFFu;  // carried 2^64 = 2^32 - 1
  if (r >= kPrime) r -= kPrime;
  return r;
}

std::uint64_t PowMod(std::uint64_t a, std::uint64_t e) {
  std::uint64_t r = 1;
  for (; e != 0; e >>= 1) {
    if (e & 1) r = MulMod(r, a);
    a = MulMod(a, a);
  }
  return r;
}

// Transform: the in-place transform of `v` (size a power of two), or its inverse unscaled.
void Transform(std::vector<std::uint64_t>& v, bool inverse) {
  const std::size_t n = v.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) std::swap(v[i], v[j]);
  }
  std::vector<std::uint64_t> roots;
  for (std::size_t length = 2; length <= n; length <<= 1) {
    std::uint64_t root = PowMod(kGenerator, (kPrime - 1) / length);
    if (inverse) root = PowMod(root, kPrime - 2);
    const std::size_t half = length / 2;
    roots.assign(half, 1);
    for (std::size_t k = 1; k < half; ++k) roots[k] = MulMod(roots[k - 1], root);
    for (std::size_t at = 0; at < n; at += length) {
      for (std::size_t k = 0; k < half; ++k) {
        const std::uint64_t even = v[at + k];
        const std::uint64_t odd = MulMod(v[at + k + half], roots[k]);
        v[at + k] = AddMod(even, odd);
        v[at + k + half] = SubMod(even, odd);
      }
    }
  }
}

// TransformProduct: a * b through the transform, for |a| + |b| <= 2^22; each coefficient of the
// cyclic product is at most min(|a|, |b|) * (10^6 - 1)^2 < 2^21 * 10^12 < p, so it is exact.
Limbs TransformProduct(View a, View b) {
  std::size_t n = 1;
  while (n < a.size() + b.size()) n <<= 1;
  std::vector<std::uint64_t> fa(n, 0), fb(n, 0);
  std::copy(a.begin(), a.end(), fa.begin());
  std::copy(b.begin(), b.end(), fb.begin());
  Transform(fa, false);
  Transform(fb, false);
  for (std::size_t i = 0; i < n; ++i) fa[i] = MulMod(fa[i], fb[i]);
  Transform(fa, true);
  const std::uint64_t scale = PowMod(n, kPrime - 2);
  Limbs r(a.size() + b.size(), 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const std::uint64_t v = MulMod(fa[i], scale) + carry;
    r[i] = static_cast<std::uint32_t>(v % kBase);
    carry = v / kBase;
  }
  Trim(&r);
  return r;
}

Limbs Product(View a, View b) {
  a = TrimmedView(a);
  b = TrimmedView(b);
  if (a.size() < b.size()) std::swap(a, b);
  if (b.empty()) return {};
  if (b.size() < kKaratsubaLimbs) return SchoolbookProduct(a, b);
  if (b.size() >= kTransformLimbs && a.size() + b.size() <= (std::size_t{1} << kMaxTransformBits))
    return TransformProduct(a, b);
  // Much longer than the other: a piece of b's length at a time.
  if (a.size() >= 2 * b.size()) {
    Limbs r;
    for (std::size_t at = 0; at < a.size(); at += b.size()) {
      const View piece = a.subspan(at, std::min(b.size(), a.size() - at));
      AddInto(&r, Product(piece, b), at);
    }
    Trim(&r);
    return r;
  }
  // a = a1 * B^h + a0, b = b1 * B^h + b0:
  // a * b = z2 * B^2h + ((a0 + a1)(b0 + b1) - z2 - z0) * B^h + z0.
  const std::size_t h = a.size() / 2;
  const View a0 = a.first(h), a1 = a.subspan(h);
  const View b0 = b.first(std::min(h, b.size())), b1 = b.subspan(std::min(h, b.size()));
  const Limbs z0 = Product(a0, b0);
  const Limbs z2 = Product(a1, b1);
  Limbs z1 = Product(Sum(a0, a1), Sum(b0, b1));
  SubtractFrom(&z1, z0);
  SubtractFrom(&z1, z2);
  Limbs r = z0;
  AddInto(&r, z1, h);
  AddInto(&r, z2, 2 * h);
  Trim(&r);
  return r;
}

// Converter: the powers 256^m already made, kept for the halves that need them again.
class Converter {
 public:
  // Convert: the bytes (most significant first) as limbs.
  Limbs Convert(std::span<const BYTE> bytes) {
    if (bytes.size() <= kDirectBytes) return Direct(bytes);
    const std::size_t low = bytes.size() / 2;
    const Limbs high = Convert(bytes.first(bytes.size() - low));
    Limbs r = Product(high, PowerOf256(low));
    AddInto(&r, Convert(bytes.last(low)), 0);
    Trim(&r);
    return r;
  }

 private:
  // Direct: Horner's rule a byte at a time; for short runs only.
  static Limbs Direct(std::span<const BYTE> bytes) {
    Limbs r;
    for (const BYTE b : bytes) {
      std::uint64_t carry = b;
      for (std::uint32_t& limb : r) {
        const std::uint64_t v = std::uint64_t{limb} * 256 + carry;
        limb = static_cast<std::uint32_t>(v % kBase);
        carry = v / kBase;
      }
      while (carry != 0) {
        r.push_back(static_cast<std::uint32_t>(carry % kBase));
        carry /= kBase;
      }
    }
    Trim(&r);
    return r;
  }

  const Limbs& PowerOf256(std::size_t m) {
    auto found = powers_.find(m);
    if (found != powers_.end()) return found->second;
    Limbs p;
    if (m <= kDirectBytes) {
      std::vector<BYTE> one(m + 1, 0);
      one[0] = 1;
      p = Direct(one);
    } else {
      const Limbs& half = PowerOf256(m / 2);
      p = Product(half, half);
      if (m % 2 == 1) p = Product(p, Limbs{256});
    }
    return powers_.emplace(m, std::move(p)).first->second;
  }

  std::map<std::size_t, Limbs> powers_;
};

}  // namespace

std::string DecimalDigits(std::span<const BYTE> bytes) {
  const Limbs n = Converter().Convert(bytes);
  if (n.empty()) return "0";
  std::string text = std::to_string(n.back());
  text.reserve(text.size() + (n.size() - 1) * kBaseDigits);
  char limb[kBaseDigits];
  for (std::size_t i = n.size() - 1; i-- > 0;) {
    std::uint32_t v = n[i];
    for (int k = kBaseDigits; k-- > 0;) {
      limb[k] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    text.append(limb, kBaseDigits);
  }
  return text;
}

}  // namespace vardec::certs
