// DerBuilder: pieces recorded in order, lengths closed bottom-up, one write at Finish.
#include "asn1/der_builder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "asn1/asn_oid.h"
#include "asn1/der_length.h"

namespace asn1 {
namespace {

// The builder writes the shortest length octets.
constexpr DerLengthForm kForm = DerLengthForm::kShortest;

// With the shortest form a length below 128 takes one octet, and any other takes one octet plus
// its big-endian bytes; for example, 300 takes 3 (82 01 2C).
std::size_t LengthSize(std::uint64_t length) { return DerLengthSize(length, kForm); }

}  // namespace

std::vector<BYTE> EncodeOid(std::string_view dotted) {
  std::vector<BYTE> content;
  // Malformed dotted text yields an empty vector rather than a partial element.
  if (!OidContents(dotted, &content)) return {};
  std::vector<BYTE> out{kAsnTagOid};
  AppendDerLength(&out, content.size(), kForm);
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

void SortSetOf(std::vector<std::vector<BYTE>>* members) {
  // Lexicographic on octets, a prefix first: the DER order.
  std::sort(members->begin(), members->end(),
            [](const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
              const std::size_t common = std::min(a.size(), b.size());
              // memcmp is skipped when either member is empty, since data() of an empty vector may
              // be null and memcmp needs valid pointers even for a zero count.
              const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
              return order < 0 || (order == 0 && a.size() < b.size());
            });
}

// A piece's octets go to the innermost open element, or to total_ at top level, so total_ grows
// only as top-level elements end.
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

void DerBuilder::Open(BYTE tag) {
  if (!ok_) return;
  // The header's index is kept because pieces_ keeps growing; its length of 0 is patched by Close.
  open_.push_back(pieces_.size());
  open_size_.push_back(0);
  AddHeader(tag, 0);
}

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
  // The closed element counts into its parent as tag, length octets and contents; for example, 200
  // content octets count as 1 + 2 (81 C8) + 200 = 203.
  Count(1 + LengthSize(length) + length);
}

void DerBuilder::AddPrimitive(BYTE tag, std::span<const BYTE> content) {
  if (!ok_) return;
  AddHeader(tag, content.size());
  // AddEncoded adds no piece for empty content, so NULL stays just its header, 05 00.
  Count(1 + LengthSize(content.size()));
  AddEncoded(content);
}

void DerBuilder::AddBorrowedPrimitive(BYTE tag, std::span<const BYTE> content) {
  if (!ok_) return;
  AddHeader(tag, content.size());
  Count(1 + LengthSize(content.size()));
  AddBorrowedEncoded(content);
}

void DerBuilder::AddEncoded(std::span<const BYTE> encoded) {
  if (!ok_ || encoded.empty()) return;
  // An offset is stored rather than a pointer because inserting into owned_ can move its storage.
  pieces_.push_back({Piece::kOwned, 0, 0, nullptr, owned_.size(), encoded.size()});
  owned_.insert(owned_.end(), encoded.begin(), encoded.end());
  Count(encoded.size());
}

void DerBuilder::AddBorrowedEncoded(std::span<const BYTE> encoded) {
  if (!ok_ || encoded.empty()) return;
  // Only the pointer is kept; the bytes are read again at WriteTo time.
  pieces_.push_back({Piece::kBorrowed, 0, 0, encoded.data(), 0, encoded.size()});
  Count(encoded.size());
}

void DerBuilder::AddOid(std::string_view dotted) {
  std::vector<BYTE> content;
  if (!OidContents(dotted, &content)) {
    // AddPrimitive below then does nothing, because it checks ok_.
    Fail();
    return;
  }
  AddPrimitive(kAsnTagOid, content);
}

void DerBuilder::AddUnsigned(std::uint64_t value) {
  // Minimal two's complement (X.690 8.3.2): a leading 00 only when the top bit is set.
  BYTE octets[9];
  int n = 0;
  // The do-while emits one 00 for zero; 128 gives 80, which then becomes 00 80.
  do {
    octets[n++] = static_cast<BYTE>(value);
    value >>= 8;
  } while (value != 0);
  if (octets[n - 1] & 0x80) octets[n++] = 0;
  std::reverse(octets, octets + n);
  AddPrimitive(kAsnTagInteger, std::span<const BYTE>(octets, n));
}

void DerBuilder::AddNull() { AddPrimitive(kAsnTagNull, {}); }

// members is taken by value, so sorting leaves the caller's vector untouched; each member is then
// copied into owned_.
void DerBuilder::AddSetOf(BYTE tag, std::vector<std::vector<BYTE>> members) {
  SortSetOf(&members);
  Open(tag);
  for (const std::vector<BYTE>& m : members) AddEncoded(m);
  Close();
}

bool DerBuilder::WriteTo(const DerSink& sink) const {
  if (!ok_ || !open_.empty()) return false;
  for (const Piece& piece : pieces_) {
    bool written = false;
    switch (piece.kind) {
      case Piece::kHeader: {
        // Only the tag is set here; the remaining octets start at zero and WriteDerLength fills
        // what is used.
        BYTE header[1 + kDerLengthMaxSize] = {piece.tag};
        const BYTE* end = WriteDerLength(header + 1, piece.length, kForm);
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
  // Clearing first means every false return leaves *out empty.
  out->clear();
  if (!ok_ || !open_.empty()) return false;
  try {
    // With nothing open, every piece has reached total_, so it equals the exact size written.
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

std::vector<BYTE> DerBuilder::Finish() const {
  std::vector<BYTE> out;
  // The result is ignored because the out-parameter form already leaves out empty on failure.
  Finish(&out);
  return out;
}

}  // namespace asn1
