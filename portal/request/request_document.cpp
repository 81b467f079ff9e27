// Building the request document segment by segment into one growing buffer.
#include "portal/request/request_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "platform/sys/present_pages.h"
#include "platform/sys/unique_fd.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"
#include "portal/log/portal_log.h"
#include "portal/request/request_file.h"
#include "portal/tables/portal_tables.h"
#include "portal/text/Base64.h"
#include "portal/text/Unicode.h"

namespace tarvelo {
namespace {

constexpr UINT kAnsiCodePage = 1250;

// The services whose files always travel as Base64, whatever their bytes.
constexpr std::array<std::u16string_view, 6> kAlwaysBase64Services = {
    u"EXE_PO", u"EXE_FO", u"P2_IMPORT", u"SCHRANKA_PODANI", u"BZD", u"HDN",
};

// What follows the files in the document: "</Data>", the signature or SMS element and the end.
constexpr std::size_t kRoomAfterData = 16 * 1024;

// Base64 groups per line: 57 bytes give exactly one 76-character line.
constexpr std::size_t kBytesPerLine = 57;

std::string Ansi(std::u16string_view text) { return WideToCodePage(text, kAnsiCodePage); }

// The entity of a byte the text or attribute escape replaces, or empty.
std::string_view Entity(char c, bool attribute) {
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

// EscapedSize: the size of `bytes` once escaped.
std::size_t EscapedSize(std::string_view bytes, bool attribute) {
  std::size_t size = bytes.size();
  for (char c : bytes) {
    const std::string_view entity = Entity(c, attribute);
    if (!entity.empty()) size += entity.size() - 1;
  }
  return size;
}

void AppendEscaped(std::string_view bytes, bool attribute, std::string& out) {
  const std::size_t escaped = EscapedSize(bytes, attribute);
  out.reserve(out.size() + escaped);
  // A file's piece goes onto fresh pages of the document: present in one call, not one by one.
  platform::MakePresent(out.data() + out.size(), escaped);
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::string_view entity = Entity(bytes[i], attribute);
    if (entity.empty()) continue;
    out.append(bytes.substr(plain_from, i - plain_from));
    out.append(entity);
    plain_from = i + 1;
  }
  out.append(bytes.substr(plain_from));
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

// FilingFile: a file of the filing, measured in a first reading: the form it travels in and
// the size of its element in the document.
struct FilingFile {
  RequestFile file;
  std::string_view name;
  bool text = false;
  std::uint64_t element_size = 0;
};

FilingFile MeasureFilingFile(std::u16string_view service, RequestFile file,
                             const std::string& path) {
  FilingFile f{std::move(file), FileNameOfPath(path)};
  bool binary = false;
  std::uint64_t text_size = 0;
  f.file.ForEachPiece([&](std::string_view piece) {
    binary = binary || IsBinaryContent(piece);
    text_size += EscapedSize(piece, /*attribute=*/false);
  });
  f.text = (service == u"NOVY_CERT" ? IsZadostTxt(f.name) : !binary) && !AlwaysBase64(service);
  f.element_size = f.text ? 64 + f.name.size() * 6 + text_size
                          : Base64SouborSize(f.name, static_cast<std::size_t>(f.file.size()));
  return f;
}

void AppendFilingFile(const FilingFile& f, std::string& out) {
  AppendSoubor(f.name, f.text ? "TEXT" : "BASE64", out);
  bool first = true;
  f.file.ForEachPiece([&](std::string_view piece) {
    if (f.text) {
      XmlEscapeTextAppend(piece, out);
    } else {
      // Pieces hold whole lines, so the lines run on across them.
      if (!first) out.push_back('\n');
      AppendBase64Lines76(piece, out);
    }
    first = false;
  });
  out.append("</Soubor>\n");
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
  if (operation == u"SCHRANKY") {
    out.append("<Soubor Jmeno=\"SCHRANKY.XML\" Format=\"BASE64\"></Soubor>\n");
    return;
  }
  for (const MailboxRequest& request : kMailboxRequests) {
    if (request.operation != operation) continue;
    for (const std::string& id : ids) {
      std::string inner(request.before);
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

// ValueWithoutControls: `ansi`, the caller's `field` as the request carries it, when it holds no
// control character; otherwise throws std::invalid_argument naming the field and the character.
const std::string& ValueWithoutControls(std::string_view field, const std::string& ansi) {
  const std::size_t at = FindControlByte(ansi);
  if (at == std::string::npos) return ansi;
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(ansi[at]));
  throw std::invalid_argument("Údaj " + std::string(field) + " obsahuje řídicí znak " + code +
                              ", který požadavek XML nepřenese");
}

}  // namespace

std::size_t FindControlByte(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x20) return i;
  }
  return std::string_view::npos;
}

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
  std::string out = "Sw=\"" + XmlEscapeAttribute(ValueWithoutControls("SWInfo.Nazev", Ansi(nazev)));
  out += "\" SwVerze=\"" + XmlEscapeAttribute(ValueWithoutControls("SWInfo.Verze", Ansi(verze)));
  out += "\" SwVyrobce=\"" +
         XmlEscapeAttribute(ValueWithoutControls("SWInfo.Vyrobce", Ansi(vyrobce)));
  out += "\" SwHelpline=\"" +
         XmlEscapeAttribute(ValueWithoutControls("SWInfo.Helpline", Ansi(helpline)));
  out += "\" Komponenta=\"Tarvelo.dll\" KomponentaVerze=\"" + Ansi(kLibraryVersion) + "\"";
  return out;
}

bool IsBinaryContent(std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return true;
  }
  return false;
}

std::string_view FileNameOfPath(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

void AppendBase64Lines76(std::string_view bytes, std::string& out) {
  const std::size_t text = (bytes.size() + 2) / 3 * 4 + bytes.size() / kBytesPerLine;
  out.reserve(out.size() + text);
  platform::MakePresent(out.data() + out.size(), text);
  for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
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
  out.append(kNotPackedMarker);
  out.append(" -->\n<Komunikace ");
  out.append(softwareAttributes);
  out.append(">\n");
}

void AppendDataText(const RequestFacts& facts, std::string& out) {
  // The start and the login statement are made in the ANSI code page and then carried over
  // into the service's; nothing after them is converted.
  std::u16string start = u"<Data Typ=\"POZADAVEK\" Ucel=\"";
  start += CodePageToWide(XmlEscapeAttribute(Ansi(facts.service)), kAnsiCodePage);
  start += u"\">\n";
  start += Prihlaseni(facts);
  const std::u16string_view encoding = ServiceEncodings[facts.service_index];
  out.append(WideToCodePage(CodePageToWide(Ansi(start), kAnsiCodePage),
                            RequestCodePage(encoding)));

  static const std::vector<std::string> kNone;
  const std::vector<std::string>& items = facts.items != nullptr ? *facts.items : kNone;
  if (!facts.mailbox_operation.empty()) {
    AppendMailboxSoubory(facts.mailbox_operation, items, out);
  } else {
    // Every file is opened first: each element is at least as long as its file, so their
    // sizes alone refuse a request that cannot be carried before a byte of it is read.
    std::vector<RequestFile> opened;
    opened.reserve(items.size());
    std::uint64_t least = out.size() + kRoomAfterData;
    for (const std::string& path : items) {
      opened.emplace_back(path);
      least += opened.back().size();
      if (least > kMaxRequestSize) throw std::length_error("request too long");
    }
    // Measured next, so the document is allocated once at its final size.
    std::vector<FilingFile> files;
    files.reserve(items.size());
    std::uint64_t size = out.size() + kRoomAfterData;
    for (std::size_t i = 0; i < items.size(); ++i) {
      files.push_back(MeasureFilingFile(facts.service, std::move(opened[i]), items[i]));
      size += files.back().element_size;
    }
    if (size > kMaxRequestSize) throw std::length_error("request too long");
    out.reserve(static_cast<std::size_t>(size));
    platform::AdviseHugePages(out.data(), out.capacity());
    for (const FilingFile& f : files) AppendFilingFile(f, out);
  }
  out.append("</Data>");
}

std::string SmsRequestElement(std::u16string_view login, std::u16string_view password) {
  return "<Sms-request login=\"" + Base64Encode(Ansi(login)) + "\" password=\"" +
         Base64Encode(Ansi(password)) + "\"/>";
}

std::string SmsAuthElement(std::u16string_view login, std::u16string_view smsCode) {
  std::string code = ValueWithoutControls("SMSKod", Ansi(smsCode));
  for (char& c : code) {
    if (c == '"') c = ' ';
  }
  return "<Sms-auth login=\"" + Base64Encode(Ansi(login)) + "\" smskod=\"" +
         XmlEscapeAttribute(code) + "\"/>";
}

void AppendRequestTail(std::string_view authenticationElement, std::string& out) {
  out.reserve(out.size() + authenticationElement.size() + 16);
  out.push_back('\n');
  out.append(authenticationElement);
  out.append("\n</Komunikace>");
}

}  // namespace tarvelo
