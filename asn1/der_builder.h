// DerBuilder: writes DER where every constructed element closes its own length (no length is
// ever computed by its caller), with a sticky error; and the DER order of SET OF. The one
// writer of DER outside the element types of the ASN.1 library.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "asn1/asn_tags.h"
#include "platform/win_types.h"

namespace asn1 {

// EncodeOid: the OBJECT IDENTIFIER element of dotted text; empty for malformed text.
std::vector<BYTE> EncodeOid(std::string_view dotted);
// SortSetOf: `members` in the DER order of SET OF (X.690 11.6: encodings compared as octet
// strings, a shorter one that is a prefix of another first).
void SortSetOf(std::vector<std::vector<BYTE>>* members);

// DerSink: takes the next `size` bytes of an encoding, in order; false ends the writing.
using DerSink = std::function<bool(const BYTE* data, std::size_t size)>;

class DerBuilder {
 public:
  DerBuilder() = default;
  DerBuilder(const DerBuilder&) = delete;
  DerBuilder& operator=(const DerBuilder&) = delete;

  // Open: starts a constructed element `tag`; what is added until the matching Close is its
  // contents, and Close writes its length.
  void Open(BYTE tag);
  void Close();
  // Add: the element `tag` whose contents `members(*this)` adds.
  template <class F>
  void Add(BYTE tag, F&& members) {
    Open(tag);
    members(*this);
    Close();
  }
  // AddPrimitive: `tag`, the length and a copy of `content`.
  void AddPrimitive(BYTE tag, std::span<const BYTE> content);
  // AddBorrowedPrimitive: as AddPrimitive, but `content` is not copied: it must stay unchanged
  // until Finish returns (the way large content is written once, into the final buffer).
  void AddBorrowedPrimitive(BYTE tag, std::span<const BYTE> content);
  // AddEncoded: a copy of `encoded`, one or more whole elements as they are.
  void AddEncoded(std::span<const BYTE> encoded);
  // AddBorrowedEncoded: as AddEncoded without the copy (the rule of AddBorrowedPrimitive).
  void AddBorrowedEncoded(std::span<const BYTE> encoded);
  // AddOid: the OBJECT IDENTIFIER of dotted text (OidContents); malformed text is the builder's
  // error.
  void AddOid(std::string_view dotted);
  // AddUnsigned: a non-negative INTEGER.
  void AddUnsigned(std::uint64_t value);
  // AddNull: NULL (05 00).
  void AddNull();
  // AddSetOf: the SET OF (`tag`) of `members` (each a whole element) in the DER order.
  void AddSetOf(BYTE tag, std::vector<std::vector<BYTE>> members);

  // Fail: marks the builder failed; nothing it writes afterwards counts.
  void Fail() { ok_ = false; }
  bool ok() const { return ok_; }
  // WriteTo: the encoding handed to `sink` piece by piece, borrowed contents straight from
  // where they lie, so that no buffer of the whole encoding is made. False after any error,
  // with an element still open, or when the sink refuses (what it took is then partial).
  bool WriteTo(const DerSink& sink) const;
  // Finish: the encoding into *out (replaced, reserved once at its final size). False, *out
  // empty, after any error, with an element still open, or when memory runs out.
  bool Finish(std::vector<BYTE>* out) const;
  // Finish: the encoding, or empty on failure.
  std::vector<BYTE> Finish() const;

 private:
  struct Piece {
    enum Kind { kHeader, kOwned, kBorrowed } kind;
    BYTE tag;              // kHeader
    std::uint64_t length;  // kHeader: the contents' length once closed
    const BYTE* borrowed;  // kBorrowed
    std::size_t offset;    // kOwned: into owned_
    std::size_t size;      // kOwned, kBorrowed
  };
  void Count(std::uint64_t n);
  void AddHeader(BYTE tag, std::uint64_t length);

  std::vector<Piece> pieces_;
  std::vector<BYTE> owned_;
  std::vector<std::size_t> open_;         // indices of the open headers, innermost last
  std::vector<std::uint64_t> open_size_;  // content octets of each open element so far
  std::uint64_t total_ = 0;               // octets of the finished top-level elements
  bool ok_ = true;
};

// Encode: the DER that `members(builder)` writes; empty on failure.
template <class F>
std::vector<BYTE> Encode(F&& members) {
  DerBuilder b;
  members(b);
  return b.Finish();
}

}  // namespace asn1
