// Building the request document segment by segment into one growing buffer.
#include "portal/request_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "platform/sys/unique_fd.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"
#include "portal/Base64.h"
#include "portal/Unicode.h"
#include "portal/portal_log.h"
#include "portal/portal_tables.h"

namespace tarvelo {
namespace {

constexpr UINT kAnsiCodePage = 1250;

// The services whose files always travel as Base64, whatever their bytes.
constexpr std::array<std::u16string_view, 6> kAlwaysBase64Services = {
    u"EXE_PO", u"EXE_FO", u"P2_IMPORT", u"SCHRANKA_PODANI", u"BZD", u"HDN",
};

// Base64 groups per line: 57 bytes give exactly one 76-character line.
constexpr std::size_t kBytesPerLine = 57;

// Converts wide text into the fixed ANSI code page that every byte-level step of this file works
// in.
std::string Ansi(std::u16string_view text) { return WideToCodePage(text, kAnsiCodePage); }

// The entity of a byte the text or attribute escape replaces, or empty.
std::string_view Entity(char c, bool attribute) {
  // Text mode leaves the apostrophe as it is and escapes it only in attributes; every other byte
  // that has no entity maps to an empty view, which callers read as "copy unchanged".
  switch (c) {
    case '&':
      return "&amp;";
    case '"':
      return "&quot;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\'':
      return attribute ? "&apos;" : std::string_view();
    default:
      return {};
  }
}

// The first pass works out the exact escaped length, so the single reserve means the second pass
// never regrows `out`. For example, "a<b" gives 3 + 3 = 6 bytes, "a&lt;b".
void AppendEscaped(std::string_view bytes, bool attribute, std::string& out) {
  std::size_t size = bytes.size();
  for (char c : bytes) {
    const std::string_view entity = Entity(c, attribute);
    if (!entity.empty()) size += entity.size() - 1;
  }
  out.reserve(out.size() + size);
  // The second pass copies each run of plain bytes between replaced ones in a single append.
  // `plain_from` marks where the current run starts.
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::string_view entity = Entity(bytes[i], attribute);
    if (entity.empty()) continue;
    out.append(bytes.substr(plain_from, i - plain_from));
    out.append(entity);
    plain_from = i + 1;
  }
  // Appends the run after the last replaced byte, or the whole input when no byte was replaced.
  out.append(bytes.substr(plain_from));
}

// ReadWholeFile: the bytes of the file at the ANSI `path`.
std::string ReadWholeFile(const std::string& path) {
  const std::filesystem::path fs_path = platform::text::FsPathFromAnsi(path);
  auto fail = [&path](int error) {
    throw std::runtime_error("Soubor \"" + platform::text::AnsiToUtf8(path) +
                             "\" nelze přečíst (" + std::to_string(error) + ")");
  };
  platform::UniqueFd fd(::open(fs_path.c_str(), O_RDONLY | O_CLOEXEC));
  // `fail` always throws, so none of these checks falls through with a bad descriptor. A
  // non-regular file such as a directory or a pipe is refused with EINVAL before any read.
  if (!fd) fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail(errno);
  if (!S_ISREG(st.st_mode)) fail(EINVAL);
  std::string bytes;
  // One byte to spare, so reading a file of the size it had ends without growing the buffer.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    // The buffer is full only when the file has grown past its `fstat` size. It then grows by half
    // plus 4096 and the read continues until it returns 0.
    if (filled == bytes.size()) bytes.resize(bytes.size() + (bytes.size() / 2) + 4096);
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      // A read interrupted by a signal is retried instead of being reported as a failure.
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Trims the spare and grown capacity so only the bytes actually read remain.
  bytes.resize(filled);
  return bytes;
}

void AppendSoubor(std::string_view name, std::string_view format, std::string& out) {
  out.append("<Soubor Jmeno=\"");
  out.append(XmlEscapeAttribute(name));
  out.append("\" Format=\"");
  out.append(format);
  out.append("\">");
}

// Base64SouborSize: an upper bound of what one BASE64 element of `size` bytes adds.
std::size_t Base64SouborSize(std::string_view name, std::size_t size) {
  // Bounds the element as follows: 64 for the tags and attribute text, 6 per name byte (the
  // longest entity), 4 per started 3-byte group, and one newline per full 57-byte line.
  return 64 + name.size() * 6 + (size + 2) / 3 * 4 + size / kBytesPerLine + 1;
}

void AppendBase64Soubor(std::string_view name, std::string_view bytes, std::string& out) {
  out.reserve(out.size() + Base64SouborSize(name, bytes.size()));
  AppendSoubor(name, "BASE64", out);
  AppendBase64Lines76(bytes, out);
  out.append("</Soubor>\n");
}

bool AlwaysBase64(std::u16string_view service) {
  for (std::u16string_view code : kAlwaysBase64Services) {
    if (code == service) return true;
  }
  return false;
}

bool IsZadostTxt(std::string_view name) {
  constexpr std::string_view kName = "ZADOST.TXT";
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kName[i]) return false;
  }
  return true;
}

void AppendFileSoubor(std::u16string_view service, const std::string& path, std::string& out) {
  const std::string bytes = ReadWholeFile(path);
  const std::string_view name = FileNameOfPath(path);
  // For NOVY_CERT only the name decides, and only ZADOST.TXT (in any ASCII case) goes as text.
  // Every other service goes as text when its bytes hold no control characters, unless the service
  // is one of the Base64-only ones.
  const bool text = service == u"NOVY_CERT" ? IsZadostTxt(name) : !IsBinaryContent(bytes);
  if (text && !AlwaysBase64(service)) {
    AppendSoubor(name, "TEXT", out);
    // The TEXT form carries the file's bytes unchanged except for XML escaping, so they keep their
    // own encoding and line ends.
    XmlEscapeTextAppend(bytes, out);
    out.append("</Soubor>\n");
  } else {
    AppendBase64Soubor(name, bytes, out);
  }
}

// One mailbox operation: the generated file's name and its inner text around the identifier.
struct MailboxRequest {
  std::u16string_view operation;
  std::string_view file_name;
  std::string_view before;
  std::string_view after;
};
constexpr MailboxRequest kMailboxRequests[] = {
    {u"ZPRAVY_VSE", "ZPRAVY.XML", "<zpravy schranka_id=\"", "\" pouze_nove=\"NE\" />"},
    {u"ZPRAVY_NOVE", "ZPRAVY.XML", "<zpravy schranka_id=\"", "\" pouze_nove=\"ANO\" />"},
    {u"ZPRAVA_DETAIL", "ZPRAVA.XML", "<zprava id=\"", "\" />"},
    {u"ZPRAVA_PRECTI", "ZPRAVA_PRECTI.XML", "<zprava id=\"", "\" />"},
    {u"ZPRAVA_SMAZ", "ZPRAVA_SMAZ.XML", "<zprava id=\"", "\" />"},
};

void AppendMailboxSoubory(std::u16string_view operation, const std::vector<std::string>& ids,
                          std::string& out) {
  // SCHRANKY takes no identifiers and always produces one empty BASE64 element. For an operation
  // that no row matches, nothing is appended.
  if (operation == u"SCHRANKY") {
    out.append("<Soubor Jmeno=\"SCHRANKY.XML\" Format=\"BASE64\"></Soubor>\n");
    return;
  }
  for (const MailboxRequest& request : kMailboxRequests) {
    if (request.operation != operation) continue;
    // Each identifier becomes its own Base64 element under the row's file name. An empty list
    // appends nothing.
    for (const std::string& id : ids) {
      std::string inner(request.before);
      // The identifier is escaped because it sits inside the attribute quotes of the generated
      // inner XML.
      inner.append(XmlEscapeAttribute(id));
      inner.append(request.after);
      AppendBase64Soubor(request.file_name, inner, out);
    }
    return;
  }
}

// The login statement as wide text (it is converted with the `Data` start).
std::u16string Prihlaseni(const RequestFacts& facts) {
  const std::u16string stamp = CodePageToWide(facts.time_stamp, kAnsiCodePage);
  std::u16string text = u"<Prihlaseni UnikatniInfo=\"" + stamp + u"\">\n";
  const std::u16string_view name = InsurerNames[facts.insurer_index];
  const std::u16string_view description = ServiceDescriptions[facts.service_index];
  // The statement has three wordings: the plain login, the SMS-confirmed submission, and the SMS
  // AUTORIZACE login to all portals. The last one names the pilot environment only for pilot
  // insurers.
  if (!facts.sms) {
    text += u"Tímto se přihlašuji k Portálu ";
    text += name;
    text += u".\nSoučasně předávám podání pro ";
    text += description;
    text += u" v definovaném datovém rozhraní. \nPo předání tohoto podání a příjmu odpovědi Portálu ";
    text += name;
    text += u" se z Portálu ";
    text += name;
    text += u" odhlašuji.\n";
  } else if (facts.service != u"AUTORIZACE") {
    text += u"Tímto předávám podání pro ";
    text += description;
    text += u" v definovaném datovém rozhraní. \nPro ověření autenticity předávám obdržený SMS "
            u"kód.\n";
  } else {
    text += u"Tímto se přihlašuji ke všem portálům ";
    if (IsPilotInsurer(facts.insurer_index)) text += u"pilotního prostředí ";
    text += u"Tarvelo\n";
  }
  text += u"</Prihlaseni>\n";
  return text;
}

}  // namespace

std::string XmlEscapeAttribute(std::string_view text) {
  std::string out;
  AppendEscaped(text, /*attribute=*/true, out);
  return out;
}

std::string XmlEscapeText(std::string_view bytes) {
  std::string out;
  XmlEscapeTextAppend(bytes, out);
  return out;
}

void XmlEscapeTextAppend(std::string_view bytes, std::string& out) {
  AppendEscaped(bytes, /*attribute=*/false, out);
}

std::string BuildSoftwareAttributes(std::u16string_view nazev, std::u16string_view verze,
                                    std::u16string_view vyrobce, std::u16string_view helpline) {
  std::string out = "Sw=\"" + XmlEscapeAttribute(Ansi(nazev));
  out += "\" SwVerze=\"" + XmlEscapeAttribute(Ansi(verze));
  out += "\" SwVyrobce=\"" + XmlEscapeAttribute(Ansi(vyrobce));
  out += "\" SwHelpline=\"" + XmlEscapeAttribute(Ansi(helpline));
  out += "\" Komponenta=\"Tarvelo.dll\" KomponentaVerze=\"" + Ansi(kLibraryVersion) + "\"";
  return out;
}

bool IsBinaryContent(std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Only C0 control bytes other than tab, LF and CR count as binary. Bytes 0x7F and above leave
    // the content as text.
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return true;
  }
  return false;
}

std::string_view FileNameOfPath(std::string_view path) {
  // Cuts after the last backslash, slash or colon. For example, "C:\\dir\\a.xml" gives "a.xml" and
  // "C:x.txt" gives "x.txt", while a path that ends in a separator gives an empty name.
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

void AppendBase64Lines76(std::string_view bytes, std::string& out) {
  // Reserves the Base64 length plus one newline per full line. For 120 bytes that is 160 + 2 =
  // 162, written as lines of 76, 76 and 8 characters.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4 + bytes.size() / kBytesPerLine);
  for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
    // Newlines go only between lines, so there is none after the last line and nothing is appended
    // for empty input.
    if (at > 0) out.push_back('\n');
    Base64EncodeAppend(bytes.substr(at, kBytesPerLine), out);
  }
}

void AppendRequestHead(std::u16string_view encoding, bool zipLoaded,
                       std::string_view softwareAttributes, std::string& out) {
  out.append("<?xml version=\"1.0\" encoding=\"");
  out.append(Ansi(encoding));
  out.append("\"?>\n<!DOCTYPE Komunikace>\n<!-- Tarvelo.DLL verze ");
  out.append(Ansi(kLibraryVersion));
  out.append(", ZIP DLL: ");
  out.append(zipLoaded ? "ano" : "ne");
  // The XML comment states the library version and whether the ZIP library is loaded.
  out.append(kNotPackedMarker);
  out.append(" -->\n<Komunikace ");
  out.append(softwareAttributes);
  out.append(">\n");
}

void AppendDataText(const RequestFacts& facts, std::string& out) {
  // The start and the login statement are made in the ANSI code page and then carried over
  // into the service's; nothing after them is converted.
  std::u16string start = u"<Data Typ=\"POZADAVEK\" Ucel=\"";
  // The service code is escaped in ANSI and then widened back, so that it can join the wide start
  // text.
  start += CodePageToWide(XmlEscapeAttribute(Ansi(facts.service)), kAnsiCodePage);
  start += u"\">\n";
  start += Prihlaseni(facts);
  const std::u16string_view encoding = ServiceEncodings[facts.service_index];
  // The wide start is narrowed to ANSI, widened again, and then written in the code page of the
  // service's declared encoding.
  out.append(WideToCodePage(CodePageToWide(Ansi(start), kAnsiCodePage),
                            RequestCodePage(encoding)));

  static const std::vector<std::string> kNone;
  // A null item list is treated as an empty one, so the element then holds only the start and the
  // login statement.
  const std::vector<std::string>& items = facts.items != nullptr ? *facts.items : kNone;
  if (!facts.mailbox_operation.empty()) {
    AppendMailboxSoubory(facts.mailbox_operation, items, out);
  } else {
    for (const std::string& path : items) AppendFileSoubor(facts.service, path, out);
  }
  out.append("</Data>");
}

std::string SmsRequestElement(std::u16string_view login, std::u16string_view password) {
  return "<Sms-request login=\"" + Base64Encode(Ansi(login)) + "\" password=\"" +
         Base64Encode(Ansi(password)) + "\"/>";
}

std::string SmsAuthElement(std::u16string_view login, std::u16string_view smsCode) {
  std::string code = Ansi(smsCode);
  for (char& c : code) {
    // Quotes in the SMS code become spaces before escaping, so the code keeps its length and never
    // contains "&quot;".
    if (c == '"') c = ' ';
  }
  return "<Sms-auth login=\"" + Base64Encode(Ansi(login)) + "\" smskod=\"" +
         XmlEscapeAttribute(code) + "\"/>";
}

void AppendRequestTail(std::string_view authenticationElement, std::string& out) {
  // The extra 16 covers the two newlines and the closing tag.
  out.reserve(out.size() + authenticationElement.size() + 16);
  out.push_back('\n');
  out.append(authenticationElement);
  out.append("\n</Komunikace>");
}

}  // namespace tarvelo
