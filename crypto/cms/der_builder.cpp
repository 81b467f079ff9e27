// DerBuilder: pieces recorded in order, lengths closed bottom-up, one write at Finish.
#include "crypto/cms/der_builder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

namespace vardec::cms {
namespace {

// LengthSize counts the octets of a DER length field: one in the short form below 128, else one
// count octet plus one per significant byte. For 300 (0x12C), v runs 300, 1, 0, so n is 3, giving
// 82 01 2C.
std::size_t LengthSize(std::uint64_t length) {
  std::size_t n = 1;
  if (length >= 0x80)
    for (std::uint64_t v = length; v != 0; v >>= 8) ++n;
  return n;
}

// WriteLength writes that field at p and returns the position just after it. The caller must leave
// LengthSize(length) octets free, which is at most 9 for a 64-bit length.
BYTE* WriteLength(BYTE* p, std::uint64_t length) {
  if (length < 0x80) {
    *p++ = static_cast<BYTE>(length);
    return p;
  }
  const std::size_t n = LengthSize(length) - 1;
  *p++ = static_cast<BYTE>(0x80 | n);
  // Big-endian: the most significant of the n octets comes first, so 300 gives 01 then 2C.
  for (std::size_t i = n; i-- > 0;) *p++ = static_cast<BYTE>(length >> (8 * i));
  return p;
}

// OidContent: the contents octets of the OBJECT IDENTIFIER of dotted text (X.690 8.19).
bool OidContent(std::string_view dotted, std::vector<BYTE>* content) {
  std::vector<std::uint64_t> arcs;
  std::size_t pos = 0;
  // The loop runs while pos <= size so the arc after the last dot is parsed too. Empty text,
  // "1..2" or a trailing dot each yield an empty arc, which fails on first == last.
  while (pos <= dotted.size()) {
    std::size_t end = dotted.find('.', pos);
    if (end == std::string_view::npos) end = dotted.size();
    std::uint64_t v = 0;
    const char* first = dotted.data() + pos;
    const char* last = dotted.data() + end;
    auto [p, ec] = std::from_chars(first, last, v);
    // from_chars rejects a sign and any value beyond 64 bits. The check p != last rejects trailing
    // characters such as "2a".
    if (first == last || ec != std::errc() || p != last) return false;
    arcs.push_back(v);
    pos = end + 1;
  }
  // The first arc must be 0 to 2, and under 0 or 1 the second must be below 40, so that the
  // combined first subidentifier decodes to one pair.
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return false;
  // Keeps the arcs[0] * 40 + arcs[1] below from wrapping.
  if (arcs[0] == 2 && arcs[1] > UINT64_MAX - 80) return false;
  // put writes base-128, most significant group first, with the high bit set on every octet but
  // the last; ten 7-bit groups cover 64 bits. For 840 (6*128+72) it gives 86 48.
  auto put = [content](std::uint64_t v) {
    BYTE octets[10];
    int n = 0;
    do {
      octets[n++] = static_cast<BYTE>(v & 0x7F);
      v >>= 7;
    } while (v != 0);
    while (n > 1) content->push_back(static_cast<BYTE>(octets[--n] | 0x80));
    content->push_back(octets[0]);
  };
  // For "1.2.840": 1*40+2 = 42 gives 2A, then 86 48.
  put(arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return true;
}

}  // namespace

void AppendLength(std::vector<BYTE>* out, std::uint64_t length) {
  BYTE octets[10];
  BYTE* end = WriteLength(octets, length);
  out->insert(out->end(), octets, end);
}

std::vector<BYTE> EncodeOid(std::string_view dotted) {
  std::vector<BYTE> content;
  if (!OidContent(dotted, &content)) return {};
  // An invalid OID gives an empty vector; "1.2.840" gives 06 03 2A 86 48.
  std::vector<BYTE> out{kTagOid};
  AppendLength(&out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

void SortSetOf(std::vector<std::vector<BYTE>>* members) {
  // Lexicographic on octets, a prefix first: the DER order.
  std::sort(members->begin(), members->end(),
            [](const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
              const std::size_t common = std::min(a.size(), b.size());
              // An empty member compares by size alone, so memcmp is never handed the possibly
              // null data() of an empty vector.
              const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
              return order < 0 || (order == 0 && a.size() < b.size());
            });
}

// Adds n encoded octets to the content length of the innermost open element, or to total_ when
// none is open.
void DerBuilder::Count(std::uint64_t n) {
  if (open_size_.empty()) {
    total_ += n;
  } else {
    open_size_.back() += n;
  }
}

void DerBuilder::AddHeader(BYTE tag, std::uint64_t length) {
  pieces_.push_back({Piece::kHeader, tag, length, nullptr, 0, 0});
}

// The header piece is stored with length 0; Close patches that length once the contents are
// counted. Each Open needs a matching Close before WriteTo or Finish.
void DerBuilder::Open(BYTE tag) {
  if (!ok_) return;
  open_.push_back(pieces_.size());
  open_size_.push_back(0);
  AddHeader(tag, 0);
}

// Closing with nothing open fails the builder. The closed element then adds its tag, length field
// and contents to its parent: 300 content octets count 1+3+300 = 304.
void DerBuilder::Close() {
  if (!ok_) return;
  if (open_.empty()) {
    Fail();
    return;
  }
  const std::uint64_t length = open_size_.back();
  pieces_[open_.back()].length = length;
  open_.pop_back();
  open_size_.pop_back();
  Count(1 + LengthSize(length) + length);
}

// The content is copied into owned_, so the caller's span may go away afterwards.
void DerBuilder::AddPrimitive(BYTE tag, std::span<const BYTE> content) {
  if (!ok_) return;
  AddHeader(tag, content.size());
  Count(1 + LengthSize(content.size()));
  AddEncoded(content);
}

// Only the pointer is kept, so the content must stay alive until WriteTo or Finish has run.
void DerBuilder::AddBorrowedPrimitive(BYTE tag, std::span<const BYTE> content) {
  if (!ok_) return;
  AddHeader(tag, content.size());
  Count(1 + LengthSize(content.size()));
  AddBorrowedEncoded(content);
}

void DerBuilder::AddEncoded(std::span<const BYTE> encoded) {
  if (!ok_ || encoded.empty()) return;
  // The piece stores an offset rather than a pointer, because owned_ may reallocate as it grows.
  pieces_.push_back({Piece::kOwned, 0, 0, nullptr, owned_.size(), encoded.size()});
  owned_.insert(owned_.end(), encoded.begin(), encoded.end());
  Count(encoded.size());
}

void DerBuilder::AddBorrowedEncoded(std::span<const BYTE> encoded) {
  if (!ok_ || encoded.empty()) return;
  pieces_.push_back({Piece::kBorrowed, 0, 0, encoded.data(), 0, encoded.size()});
  Count(encoded.size());
}

// Invalid dotted text fails the whole builder.
void DerBuilder::AddOid(std::string_view dotted) {
  std::vector<BYTE> content;
  if (!OidContent(dotted, &content)) {
    Fail();
    return;
  }
  AddPrimitive(kTagOid, content);
}

void DerBuilder::AddUnsigned(std::uint64_t value) {
  // Minimal two's complement (X.690 8.3.2): a leading 00 only when the top bit is set.
  BYTE octets[9];
  int n = 0;
  do {
    octets[n++] = static_cast<BYTE>(value);
    value >>= 8;
  } while (value != 0);
  // For example, 128 gives 80; its top bit is set, so a 00 is appended and the reversed result is
  // 00 80. Eight octets plus this zero fit the 9-octet array.
  if (octets[n - 1] & 0x80) octets[n++] = 0;
  std::reverse(octets, octets + n);
  AddPrimitive(kTagInteger, std::span<const BYTE>(octets, n));
}

void DerBuilder::AddNull() { AddPrimitive(kTagNull, {}); }

void DerBuilder::AddSetOf(BYTE tag, std::vector<std::vector<BYTE>> members) {
  // The members are sorted before they are added, so they are written in DER order, each copied
  // into owned_.
  SortSetOf(&members);
  Open(tag);
  for (const std::vector<BYTE>& m : members) AddEncoded(m);
  Close();
}

bool DerBuilder::WriteTo(const DerSink& sink) const {
  // Fails if the builder has failed or an element is still open. A sink refusal stops at that
  // piece, and the sink keeps what it already took.
  if (!ok_ || !open_.empty()) return false;
  for (const Piece& piece : pieces_) {
    bool written = false;
    switch (piece.kind) {
      case Piece::kHeader: {
        // 11 octets hold the one-octet tag plus a length field of at most 9.
        BYTE header[11] = {piece.tag};
        const BYTE* end = WriteLength(header + 1, piece.length);
        written = sink(header, static_cast<std::size_t>(end - header));
        break;
      }
      case Piece::kOwned:
        written = sink(owned_.data() + piece.offset, piece.size);
        break;
      case Piece::kBorrowed:
        written = sink(piece.borrowed, piece.size);
        break;
    }
    if (!written) return false;
  }
  return true;
}

bool DerBuilder::Finish(std::vector<BYTE>* out) const {
  // Cleared first, so a failure leaves *out empty.
  out->clear();
  if (!ok_ || !open_.empty()) return false;
  try {
    out->reserve(total_);  // appended below without zero-filling first
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The reserve above makes every append fit, so none of them allocates or throws.
  return WriteTo([out](const BYTE* data, std::size_t size) {
    out->insert(out->end(), data, data + size);
    return true;
  });
}

// Returns an empty vector on failure.
std::vector<BYTE> DerBuilder::Finish() const {
  std::vector<BYTE> out;
  Finish(&out);
  return out;
}

}  // namespace vardec::cms
