// Walking an enveloped message in a file with bounded reads (X.690 BER, which DER is a form of):
// one walk gives the message without its encrypted content, a second one hands the content on.
#include "crypto/decode/enveloped_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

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

constexpr BYTE kSequence = 0x30;
constexpr BYTE kOid = 0x06;
constexpr BYTE kOctetString = 0x04;
constexpr BYTE kConstructedOctetString = 0x24;
constexpr BYTE kContext0 = 0x80;             // [0] primitive
constexpr BYTE kContext0Constructed = 0xA0;  // [0] constructed

// 1.2.840.113549.1.7.3, envelopedData.
constexpr std::array<BYTE, 11> kEnvelopedDataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                   0xF7, 0x0D, 0x01, 0x07, 0x03};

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
    const std::size_t avail = Fill(16);
    if (avail < 2) return false;
    const BYTE* p = Here();
    std::size_t i = 0;
    h->start = pos_;
    h->first = p[i++];
    h->constructed = (h->first & 0x20) != 0;
    if ((h->first & 0x1F) == 0x1F) {  // high tag number: base-128 octets (X.690 8.1.2.4)
      BYTE b = 0;
      do {
        if (i >= avail || i > 6) return false;
        b = p[i++];
      } while (b & 0x80);
    }
    if (i >= avail) return false;
    const BYTE l = p[i++];
    h->indefinite = l == 0x80;
    h->length = 0;
    if (h->indefinite) {
      if (!h->constructed) return false;  // X.690 8.1.3.2: primitive is always definite
    } else if (l < 0x80) {
      h->length = l;
    } else {
      const std::size_t n = l & 0x7F;
      if (n > 8 || i + n > avail) return false;
      for (std::size_t k = 0; k < n; ++k) h->length = (h->length << 8) | p[i++];
    }
    h->content = pos_ + i;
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
    if (!c_.ReadHeader(c_.size(), &ci) || ci.first != kSequence) return false;
    const Frame ci_frame = FrameOf(ci, c_.size());
    Header h;
    bool end = false;
    if (!NextChild(ci_frame, &h, &end) || end || h.first != kOid) return false;
    std::vector<BYTE> type;
    if (!c_.CopyRange(h.start, h.end(), &type) || !c_.SkipTo(h.end())) return false;
    if (!std::equal(type.begin(), type.end(), kEnvelopedDataOid.begin(), kEnvelopedDataOid.end())) {
      return false;
    }
    Header explicit0;
    if (!NextChild(ci_frame, &explicit0, &end) || end || explicit0.first != kContext0Constructed) {
      return false;
    }
    const Frame explicit0_frame = FrameOf(explicit0, ci_frame.limit);
    Header env;
    if (!NextChild(explicit0_frame, &env, &end) || end || env.first != kSequence) return false;
    const Frame env_frame = FrameOf(env, explicit0_frame.limit);

    // version, originatorInfo, recipientInfos: up to the first SEQUENCE.
    std::vector<BYTE> env_before;
    for (;;) {
      if (!NextChild(env_frame, &h, &end) || end) return false;
      if (h.first == kSequence) break;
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
    std::vector<BYTE> env_content = std::move(env_before);
    Append(&env_content, Wrap(kSequence, eci));
    Append(&env_content, env_after);
    std::vector<BYTE> explicit0_content = Wrap(kSequence, env_content);
    Append(&explicit0_content, explicit0_after);
    std::vector<BYTE> ci_content = std::move(type);
    Append(&ci_content, Wrap(kContext0Constructed, explicit0_content));
    Append(&ci_content, ci_after);
    layout->shell_der = Wrap(kSequence, ci_content);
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
      if (chunk.first == kOctetString) {
        if (!Content(chunk.length)) return false;
      } else if (chunk.first != kConstructedOctetString || depth >= kMaxChunkNesting ||
                 !Chunks(chunk, frame.limit, depth + 1)) {
        return false;
      }
    }
  }

  static void Append(std::vector<BYTE>* out, const std::vector<BYTE>& bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
  }

  // Wrap: `content` as the content of a definite-length element with identifier `tag`.
  static std::vector<BYTE> Wrap(BYTE tag, const std::vector<BYTE>& content) {
    std::vector<BYTE> out{tag};
    const std::uint64_t n = content.size();
    if (n < 0x80) {
      out.push_back(static_cast<BYTE>(n));
    } else {
      int octets = 0;
      for (std::uint64_t v = n; v != 0; v >>= 8) ++octets;
      out.push_back(static_cast<BYTE>(0x80 | octets));
      for (int k = octets - 1; k >= 0; --k) out.push_back(static_cast<BYTE>(n >> (8 * k)));
    }
    Append(&out, content);
    return out;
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
