// Walking an enveloped message in a file with bounded reads (X.690 BER, which DER is a form of):
// one walk gives the message without its encrypted content, a second one hands the content on.
#include "crypto/decode/enveloped_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "asn1/asn_oids.h"
#include "asn1/der_builder.h"
#include "asn1/der_reader.h"

namespace vardec {
namespace {

constexpr std::size_t kScanBuffer = std::size_t{64} << 10;
constexpr std::size_t kReadBuffer = std::size_t{1} << 20;
// The message without its content: recipients and originator certificates, never near this.
constexpr std::size_t kShellLimit = std::size_t{16} << 20;
// Nesting of an element copied whole (certificates, attributes), and of content chunks (as far
// as OpenSSL's own decoder follows constructed strings).
constexpr int kMaxDepth = 32;
constexpr int kMaxChunkNesting = 5;

constexpr BYTE kContext0 = AsnContextTag(0, false);  // [0] primitive
constexpr BYTE kContext0Constructed = AsnContextTag(0);

// Header: an element's identifier and length octets as read.
struct Header {
  std::uint64_t start = 0;  // offset of the identifier octets
  BYTE first = 0;           // the first identifier octet
  bool constructed = false;
  bool indefinite = false;
  std::uint64_t length = 0;   // content octets (definite form)
  std::uint64_t content = 0;  // offset of the content octets
  bool IsEndOfContents() const { return first == 0 && length == 0 && !indefinite; }
  std::uint64_t end() const { return content + length; }
};

// Frame: a constructed element being walked; `limit` bounds its children (its own end in the
// definite form, its parent's bound in the indefinite one).
struct Frame {
  bool indefinite;
  std::uint64_t limit;
};

Frame FrameOf(const Header& h, std::uint64_t parent_limit) {
  return {h.indefinite, h.indefinite ? parent_limit : h.end()};
}

// FileCursor: a forward reader over a file through one buffer of fixed size.
class FileCursor {
 public:
  FileCursor(int fd, std::uint64_t size, std::size_t buffer)
      : fd_(fd), size_(size), buffer_(buffer) {}

  std::uint64_t pos() const { return pos_; }
  std::uint64_t size() const { return size_; }

  // ReadHeader: the header at the cursor, of an element that must end by `limit`; the cursor
  // moves to its content. False for a malformed or out-of-bounds header.
  bool ReadHeader(std::uint64_t limit, Header* h) {
    const std::size_t avail = Fill(asn1::kTlvHeaderMaxSize);
    asn1::TlvHeader read;
    if (!asn1::ReadTlvHeader(std::span<const BYTE>(Here(), avail), &read)) return false;
    h->start = pos_;
    h->first = read.tag;
    h->constructed = read.constructed;
    h->indefinite = read.indefinite;
    h->length = read.length;
    h->content = pos_ + read.size;
    if (h->content > limit) return false;
    if (!h->indefinite && h->length > limit - h->content) return false;
    pos_ = h->content;
    return true;
  }

  // SkipTo: moves the cursor forward to `offset` (within the file).
  bool SkipTo(std::uint64_t offset) {
    if (offset < pos_ || offset > size_) return false;
    pos_ = offset;
    return true;
  }

  // Stream: the next `n` bytes handed to `sink` straight from the buffer.
  bool Stream(std::uint64_t n, const ContentSink& sink) {
    while (n > 0) {
      const std::size_t avail = Fill(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1)));
      if (avail == 0) return false;
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(avail, n));
      if (!sink(Here(), take)) return false;
      pos_ += take;
      n -= take;
    }
    return true;
  }

  // CopyRange: appends the file's bytes [from, to) to *out (read apart from the buffer).
  bool CopyRange(std::uint64_t from, std::uint64_t to, std::vector<BYTE>* out) const {
    if (to < from || to > size_ || to - from > kShellLimit - std::min(kShellLimit, out->size())) {
      return false;
    }
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(to - from));
    return PreadAll(out->data() + at, static_cast<std::size_t>(to - from), from);
  }

 private:
  const BYTE* Here() const { return buffer_.data() + (pos_ - buf_start_); }

  // Fill: at least `want` bytes buffered from the cursor on (fewer only at the file's end or on
  // a read error); how many are.
  std::size_t Fill(std::size_t want) {
    if (pos_ < buf_start_ || pos_ > buf_start_ + buf_len_) {
      buf_start_ = pos_;
      buf_len_ = 0;
    }
    std::size_t avail = static_cast<std::size_t>(buf_start_ + buf_len_ - pos_);
    if (avail >= want) return avail;
    std::memmove(buffer_.data(), Here(), avail);
    buf_start_ = pos_;
    buf_len_ = avail;
    while (buf_len_ < want) {
      const std::uint64_t at = buf_start_ + buf_len_;
      const std::size_t room = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer_.size() - buf_len_, size_ - std::min(size_, at)));
      if (room == 0) break;
      const ssize_t got = ::pread(fd_, buffer_.data() + buf_len_, room, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      buf_len_ += static_cast<std::size_t>(got);
    }
    return buf_len_;
  }

  bool PreadAll(BYTE* out, std::size_t n, std::uint64_t at) const {
    while (n > 0) {
      const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
      at += static_cast<std::uint64_t>(got);
    }
    return true;
  }

  int fd_;
  std::uint64_t size_;
  std::vector<BYTE> buffer_;
  std::uint64_t buf_start_ = 0;
  std::size_t buf_len_ = 0;
  std::uint64_t pos_ = 0;
};

// Walker: one walk over the file. With `collect` it keeps the elements around the content (the
// shell); with a sink it hands the content on.
class Walker {
 public:
  Walker(FileCursor* cursor, bool collect, const ContentSink* sink)
      : c_(*cursor), collect_(collect), sink_(sink) {}

  // Walk: the whole file, as ScanEnvelopedFile describes it.
  //   ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT EnvelopedData }
  //   EnvelopedData ::= SEQUENCE { version, originatorInfo [0] OPTIONAL, recipientInfos SET,
  //     encryptedContentInfo, unprotectedAttrs [1] OPTIONAL }          (RFC 5652 6.1)
  //   EncryptedContentInfo ::= SEQUENCE { contentType, contentEncryptionAlgorithm,
  //     encryptedContent [0] IMPLICIT OCTET STRING OPTIONAL }
  // Everything but the encrypted content is kept as read, so that OpenSSL judges it; elements
  // this walk does not expect are kept too (and refused there).
  bool Walk(EnvelopedFileLayout* layout) {
    Header ci;
    if (!c_.ReadHeader(c_.size(), &ci) || ci.first != kAsnTagSequence) return false;
    const Frame ci_frame = FrameOf(ci, c_.size());
    Header h;
    bool end = false;
    if (!NextChild(ci_frame, &h, &end) || end || h.first != kAsnTagOid) return false;
    std::vector<BYTE> type;
    if (!c_.CopyRange(h.start, h.end(), &type) || !c_.SkipTo(h.end())) return false;
    if (type != asn1::EncodeOid(kAsnOidEnvelopedData)) return false;
    Header explicit0;
    if (!NextChild(ci_frame, &explicit0, &end) || end || explicit0.first != kContext0Constructed) {
      return false;
    }
    const Frame explicit0_frame = FrameOf(explicit0, ci_frame.limit);
    Header env;
    if (!NextChild(explicit0_frame, &env, &end) || end || env.first != kAsnTagSequence) {
      return false;
    }
    const Frame env_frame = FrameOf(env, explicit0_frame.limit);

    // version, originatorInfo, recipientInfos: up to the first SEQUENCE.
    std::vector<BYTE> env_before;
    for (;;) {
      if (!NextChild(env_frame, &h, &end) || end) return false;
      if (h.first == kAsnTagSequence) break;
      if (!CopyElement(h, env_frame.limit, &env_before)) return false;
    }
    const Frame eci_frame = FrameOf(h, env_frame.limit);
    std::vector<BYTE> eci;
    for (;;) {
      // No encrypted content (detached): not for this reader.
      if (!NextChild(eci_frame, &h, &end) || end) return false;
      if (h.first == kContext0 || h.first == kContext0Constructed) break;
      if (!CopyElement(h, eci_frame.limit, &eci)) return false;
    }
    if (h.first == kContext0) {
      if (!Content(h.length)) return false;
    } else if (!Chunks(h, eci_frame.limit, 1)) {
      return false;
    }
    std::vector<BYTE> env_after, explicit0_after, ci_after;
    if (!CopyRest(eci_frame, &eci) || !CopyRest(env_frame, &env_after) ||
        !CopyRest(explicit0_frame, &explicit0_after) || !CopyRest(ci_frame, &ci_after) ||
        c_.pos() != c_.size()) {
      return false;
    }
    if (layout == nullptr) return true;
    layout->shell_der = asn1::Encode([&](asn1::DerBuilder& b) {
      b.Add(kAsnTagSequence, [&](asn1::DerBuilder& ci) {
        ci.AddBorrowedEncoded(type);
        ci.Add(kContext0Constructed, [&](asn1::DerBuilder& explicit0) {
          explicit0.Add(kAsnTagSequence, [&](asn1::DerBuilder& env) {
            env.AddBorrowedEncoded(env_before);
            env.Add(kAsnTagSequence, [&](asn1::DerBuilder& e) { e.AddBorrowedEncoded(eci); });
            env.AddBorrowedEncoded(env_after);
          });
          explicit0.AddBorrowedEncoded(explicit0_after);
        });
        ci.AddBorrowedEncoded(ci_after);
      });
    });
    if (layout->shell_der.empty()) return false;
    layout->content_length = content_length_;
    return true;
  }

 private:
  // NextChild: the next child of `frame` into *h, or *end at the frame's end (its end-of-contents
  // octets read in the indefinite form). False when the bytes break the frame.
  bool NextChild(const Frame& frame, Header* h, bool* end) {
    *end = false;
    if (!frame.indefinite && c_.pos() == frame.limit) {
      *end = true;
      return true;
    }
    if (!c_.ReadHeader(frame.limit, h)) return false;
    if (h->IsEndOfContents()) {
      *end = true;
      return frame.indefinite;  // X.690 8.1.5: only the indefinite form ends so
    }
    return true;
  }

  // Skip: the cursor moved past the element `h` whose content it stands at.
  bool Skip(const Header& h, std::uint64_t limit, int depth) {
    if (!h.indefinite) return c_.SkipTo(h.end());
    if (depth > kMaxDepth) return false;
    const Frame frame = FrameOf(h, limit);
    for (;;) {
      Header child;
      bool end = false;
      if (!NextChild(frame, &child, &end)) return false;
      if (end) return true;
      if (!Skip(child, frame.limit, depth + 1)) return false;
    }
  }

  // CopyElement: the element `h` skipped and, when collecting, appended to *out as read.
  bool CopyElement(const Header& h, std::uint64_t limit, std::vector<BYTE>* out) {
    if (!Skip(h, limit, 0)) return false;
    if (collect_) {
      shell_size_ += c_.pos() - h.start;
      if (shell_size_ > kShellLimit || !c_.CopyRange(h.start, c_.pos(), out)) return false;
    }
    return true;
  }

  // CopyRest: the children of `frame` that are left, copied, and the frame's end.
  bool CopyRest(const Frame& frame, std::vector<BYTE>* out) {
    for (;;) {
      Header h;
      bool end = false;
      if (!NextChild(frame, &h, &end)) return false;
      if (end) return true;
      if (!CopyElement(h, frame.limit, out)) return false;
    }
  }

  // Content: `n` content octets at the cursor, handed on or skipped.
  bool Content(std::uint64_t n) {
    content_length_ += n;
    return sink_ != nullptr ? c_.Stream(n, *sink_) : c_.SkipTo(c_.pos() + n);
  }

  // Chunks: the constructed encrypted content `h`: OCTET STRING chunks, themselves primitive or
  // constructed (X.690 8.7.3).
  bool Chunks(const Header& h, std::uint64_t limit, int depth) {
    const Frame frame = FrameOf(h, limit);
    for (;;) {
      Header chunk;
      bool end = false;
      if (!NextChild(frame, &chunk, &end)) return false;
      if (end) return true;
      if (chunk.first == kAsnTagOctetString) {
        if (!Content(chunk.length)) return false;
      } else if (chunk.first != kAsnTagConstructedOctetString || depth >= kMaxChunkNesting ||
                 !Chunks(chunk, frame.limit, depth + 1)) {
        return false;
      }
    }
  }

  FileCursor& c_;
  bool collect_;
  const ContentSink* sink_;
  std::uint64_t shell_size_ = 0;
  std::uint64_t content_length_ = 0;
};

}  // namespace

std::optional<EnvelopedFileLayout> ScanEnvelopedFile(int fd, std::uint64_t size) {
  FileCursor cursor(fd, size, kScanBuffer);
  Walker walker(&cursor, true, nullptr);
  EnvelopedFileLayout layout;
  if (!walker.Walk(&layout)) return std::nullopt;
  return layout;
}

bool ReadEnvelopedContent(int fd, std::uint64_t size, const ContentSink& sink) {
  FileCursor cursor(fd, size, kReadBuffer);
  Walker walker(&cursor, false, &sink);
  return walker.Walk(nullptr);
}

}  // namespace vardec
