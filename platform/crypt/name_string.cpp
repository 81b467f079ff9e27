// Name strings: encoded names to text in the three forms, and the OID-form text back to DER.
#include "platform/crypt/name_string.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include "platform/crypt/name_keys.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/win_error.h"

namespace platform::crypt {
namespace {

// Utf8Valid: whether `bytes` is well-formed UTF-8 (no overlongs, no surrogates).
bool Utf8Valid(const unsigned char* p, int n) {
  // kMin is indexed by the count of continuation bytes and holds the smallest code point that each
  // length may encode. A smaller value means an overlong form: C0 80 decodes to 0, below 0x80, and
  // is refused.
  static constexpr unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
  int i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    const int extra = c < 0x80         ? 0
                      : (c >> 5) == 6  ? 1
                      : (c >> 4) == 14 ? 2
                      : (c >> 3) == 30 ? 3
                                       : -1;
    // Each step reads a lead byte and its continuation bytes; a lead byte that is no UTF-8 lead,
    // or whose continuation bytes would run past `n`, makes the whole string invalid.
    if (extra < 0 || i + extra >= n + (extra == 0 ? 1 : 0) || (extra > 0 && i + extra > n - 1)) {
      return false;
    }
    // The lead byte keeps 0x3F >> extra of its bits: 0x1F, 0x0F or 0x07. For C3 A9 that gives
    // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    unsigned cp = extra == 0 ? c : c & (0x3Fu >> extra);
    for (int k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3Fu);
    }
    // The check refuses overlongs, code points above U+10FFFF and the surrogates D800 to DFFF.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Each byte becomes the UTF-16 code unit of the same value, U+0000 to U+00FF.
std::u16string Latin1(const unsigned char* p, int n) {
  std::u16string out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(p[i]);
  return out;
}

void AppendCodePoint(std::u16string* out, unsigned cp) {
  // Code points from 0x10000 become a surrogate pair. For U+1F600, 0xF600 splits into D800+0x3D =
  // D83D and DC00+0x200 = DE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(cp));
  }
}

// NeedsQuotes: the platform quotes values with separators, quotes, line ends, "<", ">", "#"
// or blanks at either end.
bool NeedsQuotes(std::u16string_view v) {
  // An empty value is written bare. Only a space counts as a blank at either end; tabs do not.
  if (v.empty()) return false;
  if (v.front() == u' ' || v.back() == u' ') return true;
  return v.find_first_of(u",+=\"\r\n<>#;") != std::u16string_view::npos;
}

std::string OidText(const ASN1_OBJECT* obj) {
  char buf[256];
  // The last argument 1 asks for the dotted form, never a short name. A result that fills the
  // buffer may be truncated, so it yields an empty string.
  const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
  return n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf, n) : std::string();
}

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// These are the characters of the PrintableString alphabet. StringToName uses them to choose that
// type.
bool IsPrintableChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         std::u16string_view(u" '()+,-./:=?").find(c) != std::u16string_view::npos;
}

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() &&
         (s.front() == u' ' || s.front() == u'\t' || s.front() == u'\r' || s.front() == u'\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r' || s.back() == u'\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// OidForKey: the dotted OID of a key ("CN", "OID.2.5.4.3", "2.5.4.3"); empty when unknown.
std::string OidForKey(std::u16string_view key) {
  std::string k;
  for (char16_t c : key) {
    // A key with any non-ASCII character matches no row and is no dotted OID.
    if (c > 0x7F) return {};
    k.push_back(static_cast<char>(c));
  }
  // The match ignores case and also tries rows that are never printed, so "Email" and "ST" are
  // accepted as keys.
  for (const NameKey& row : kNameKeys) {
    if (row.key.size() == k.size() && strncasecmp(row.key.data(), k.data(), k.size()) == 0) {
      return std::string(row.oid);
    }
  }
  // A bare "OID." is not stripped; its letters then fail the check below.
  if (k.size() > 4 && strncasecmp(k.data(), "OID.", 4) == 0) k.erase(0, 4);
  // A dotted OID: digits and dots, at least two arcs.
  if (k.empty() || k.front() == '.' || k.back() == '.' || k.find('.') == std::string::npos ||
      k.find("..") != std::string::npos ||
      k.find_first_not_of("0123456789.") != std::string::npos) {
    return {};
  }
  return k;
}

}  // namespace

std::u16string AttributeValueToUtf16(const ASN1_STRING* value) {
  if (value == nullptr) return {};
  const unsigned char* p = ASN1_STRING_get0_data(value);
  const int n = ASN1_STRING_length(value);
  switch (ASN1_STRING_type(value)) {
    case V_ASN1_BMPSTRING: {
      std::u16string out;
      // BMPString is big-endian UTF-16; an odd trailing byte is dropped.
      for (int i = 0; i + 1 < n; i += 2) out.push_back(static_cast<char16_t>(p[i] << 8 | p[i + 1]));
      return out;
    }
    case V_ASN1_UNIVERSALSTRING: {
      std::u16string out;
      // UniversalString is read as big-endian 32-bit code points; a trailing partial group is
      // dropped.
      for (int i = 0; i + 3 < n; i += 4) {
        AppendCodePoint(
            &out, static_cast<unsigned>(p[i]) << 24 | p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3]);
      }
      return out;
    }
    case V_ASN1_UTF8STRING:
      return text::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(p), n));
    case V_ASN1_T61STRING:
      // T61 text that is valid UTF-8 is read as UTF-8, and otherwise byte by byte as Latin-1.
      if (Utf8Valid(p, n)) {
        return text::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(p), n));
      }
      return Latin1(p, n);
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_GENERALSTRING:
    case V_ASN1_VIDEOTEXSTRING:
    case V_ASN1_GRAPHICSTRING:
      return Latin1(p, n);
    default: {
      // Other string types are written as "#" and uppercase hex of their content bytes, so 01 FF
      // gives "#01FF".
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::u16string out = u"#";
      for (int i = 0; i < n; ++i) {
        out.push_back(kHex[p[i] >> 4]);
        out.push_back(kHex[p[i] & 15]);
      }
      return out;
    }
  }
}

std::optional<std::u16string> NameToString(const X509_NAME* name, DWORD form) {
  if (name == nullptr ||
      (form != CERT_SIMPLE_NAME_STR && form != CERT_OID_NAME_STR && form != CERT_X500_NAME_STR)) {
    // A null name or any form other than the three is refused with E_INVALIDARG.
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return std::nullopt;
  }
  std::u16string out;
  int previous_set = -1;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    // Entries that share a set index belong to one RDN and are joined with " + "; a new set starts
    // with ", ".
    const int set = X509_NAME_ENTRY_set(entry);
    if (i > 0) out += set == previous_set ? u" + " : u", ";
    previous_set = set;
    if (form != CERT_SIMPLE_NAME_STR) {
      const std::string oid = OidText(X509_NAME_ENTRY_get_object(entry));
      std::u16string key;
      if (form == CERT_X500_NAME_STR) {
        for (const NameKey& row : kNameKeys) {
          if (row.printed && row.oid == oid) {
            key = Ascii(row.key);
            break;
          }
        }
        if (key.empty()) key = u"OID." + Ascii(oid);
      } else {
        key = Ascii(oid);
      }
      out += key;
      out += u'=';
    }
    const std::u16string value = AttributeValueToUtf16(X509_NAME_ENTRY_get_data(entry));
    // Inside quotes each quote is doubled, so a"b is written as "a""b".
    if (NeedsQuotes(value)) {
      out += u'"';
      for (char16_t c : value) {
        if (c == u'"') out += u'"';
        out += c;
      }
      out += u'"';
    } else {
      out += value;
    }
  }
  return out;
}

std::optional<std::vector<BYTE>> StringToName(std::u16string_view text) {
  // Every failure of the parse reports CRYPT_E_INVALID_X500_STRING and yields no DER.
  auto fail = [] {
    SetLastError(static_cast<DWORD>(CRYPT_E_INVALID_X500_STRING));
    return std::nullopt;
  };
  X509NamePtr name(X509_NAME_new());
  if (!name) return fail();
  std::size_t pos = 0;
  bool any = false;
  bool same_rdn = false;
  for (;;) {
    // key
    const std::size_t eq = text.find(u'=', pos);
    // With no "=" left, any remaining text must be blank. An input holding no attribute at all,
    // such as an empty one, fails.
    if (eq == std::u16string_view::npos) {
      if (!Trim(text.substr(pos)).empty() || !any) return fail();
      break;
    }
    const std::string oid = OidForKey(Trim(text.substr(pos, eq - pos)));
    if (oid.empty()) return fail();
    pos = eq + 1;
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
    // value
    std::u16string value;
    // In a quoted value a doubled quote stands for one quote. After the closing quote only blanks
    // may come before a separator or the end.
    if (pos < text.size() && text[pos] == u'"') {
      ++pos;
      for (;;) {
        if (pos >= text.size()) return fail();  // no closing quote
        if (text[pos] == u'"') {
          if (pos + 1 < text.size() && text[pos + 1] == u'"') {
            value += u'"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        value += text[pos++];
      }
      while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
      if (pos < text.size() &&
          std::u16string_view(u",;+").find(text[pos]) == std::u16string_view::npos) {
        return fail();
      }
    } else {
      // An unquoted value runs to the next ",", ";" or "+" and is trimmed. A quote inside it fails
      // the parse.
      const std::size_t end = text.find_first_of(u",;+", pos);
      value = std::u16string(Trim(text.substr(
          pos, end == std::u16string_view::npos ? std::u16string_view::npos : end - pos)));
      if (value.find(u'"') != std::u16string::npos) return fail();
      pos = end == std::u16string_view::npos ? text.size() : end;
    }
    // type and encoding of the value
    const Asn1ObjectPtr obj(OBJ_txt2obj(oid.c_str(), 1));
    if (!obj) return fail();
    int type = V_ASN1_UTF8STRING;
    bool printable = true;
    for (char16_t c : value) printable = printable && IsPrintableChar(c);
    // The e-mail and DC attributes must be ASCII and are encoded as IA5String. Other values are
    // PrintableString when every character fits that alphabet, as with "Acme", and UTF8String
    // otherwise, as with "Ünal".
    if (oid == "1.2.840.113549.1.9.1" || oid == "0.9.2342.19200300.100.1.25") {
      bool ascii = true;
      for (char16_t c : value) ascii = ascii && c < 0x80;
      if (!ascii) return fail();
      type = V_ASN1_IA5STRING;
    } else if (printable) {
      type = V_ASN1_PRINTABLESTRING;
    }
    const std::string bytes = text::Utf16ToUtf8(value);
    // Set 0 starts a new RDN. Set -1 joins the entry to the previous RDN, which is what a "+"
    // before it asks for.
    const int added = X509_NAME_add_entry_by_OBJ(
        name.get(), obj.get(), type, reinterpret_cast<const unsigned char*>(bytes.data()),
        static_cast<int>(bytes.size()), -1, same_rdn ? -1 : 0);
    if (added != 1) return fail();
    any = true;
    if (pos >= text.size()) break;
    same_rdn = text[pos] == u'+';
    ++pos;
    // A trailing separator, as in "CN=a,", fails the parse.
    if (Trim(text.substr(pos)).empty()) return fail();  // a separator with nothing after it
  }
  std::vector<BYTE> out = ToDer(i2d_X509_NAME, name.get());
  if (out.empty()) return fail();
  return out;
}

std::optional<std::u16string> CertEmailName(X509* cert) {
  if (cert == nullptr) return std::nullopt;
  // Without a subjectAltName extension `names` is null and the loop is skipped.
  const GeneralNamesPtr names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type == GEN_EMAIL) return AttributeValueToUtf16(name->d.rfc822Name);
  }
  // When no rfc822Name is found, the first emailAddress attribute of the subject is used. The
  // result is null when neither exists.
  const X509_NAME* subject = X509_get_subject_name(cert);
  const int at = X509_NAME_get_index_by_NID(subject, NID_pkcs9_emailAddress, -1);
  if (at < 0) return std::nullopt;
  return AttributeValueToUtf16(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
}

}  // namespace platform::crypt
