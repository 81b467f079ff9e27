// The look for crowded start tags: one pass over the text, quoted values counted per tag.
#include "portal/answer/crowded_tag.h"

#include <map>
#include <string>

namespace tarvelo {
namespace {

constexpr std::size_t kEnd = std::string_view::npos;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// PastMarker: the offset just past the first `marker` at or after `from`; kEnd without one.
std::size_t PastMarker(std::string_view xml, std::size_t from, std::string_view marker) {
  const std::size_t at = xml.find(marker, from);
  return at == kEnd ? kEnd : at + marker.size();
}

// PastQuoted: the offset just past the quoted value that opens at `at`; kEnd when unclosed.
std::size_t PastQuoted(std::string_view xml, std::size_t at) {
  const std::size_t close = xml.find(xml[at], at + 1);
  return close == kEnd ? kEnd : close + 1;
}

// Declaration: what one markup declaration or tag held up to its closing ">".
struct Declaration {
  std::size_t end = kEnd;  // just past its ">", kEnd when it does not close
  std::size_t quoted = 0;  // how many quoted values it holds
};

// ReadToClose: from `from` to the first ">" outside quoted values.
Declaration ReadToClose(std::string_view xml, std::size_t from) {
  Declaration read;
  for (std::size_t at = from; at < xml.size();) {
    const char c = xml[at];
    if (c == '>') {
      read.end = at + 1;
      return read;
    }
    if (c == '"' || c == '\'') {
      at = PastQuoted(xml, at);
      if (at == kEnd) return read;
      ++read.quoted;
      continue;
    }
    ++at;
  }
  return read;
}

// ScanInternalSubset: the DTD's declarations from `from` (just past its "["), counting the
// default values each element's attribute lists give; the offset just past the closing "]",
// or kEnd. *crowded gets the offset of a crowding attribute-list declaration.
std::size_t ScanInternalSubset(std::string_view xml, std::size_t from, std::size_t bound,
                               std::optional<std::size_t>* crowded) {
  std::map<std::string, std::size_t, std::less<>> defaults;
  std::size_t at = from;
  while (at < xml.size()) {
    const char c = xml[at];
    if (c == ']') return at + 1;
    if (c == '"' || c == '\'') {
      at = PastQuoted(xml, at);
    } else if (xml.compare(at, 4, "<!--") == 0) {
      at = PastMarker(xml, at + 4, "-->");
    } else if (xml.compare(at, 2, "<?") == 0) {
      at = PastMarker(xml, at + 2, "?>");
    } else if (xml.compare(at, 9, "<!ATTLIST") == 0) {
      std::size_t name = at + 9;
      while (name < xml.size() && IsSpace(xml[name])) ++name;
      std::size_t name_end = name;
      while (name_end < xml.size() && !IsSpace(xml[name_end]) && xml[name_end] != '>') ++name_end;
      const Declaration list = ReadToClose(xml, name_end);
      // Each default value is one quoted value: enumerations are not quoted.
      std::size_t& given = defaults[std::string(xml.substr(name, name_end - name))];
      given += list.quoted;
      if (given > bound) {
        *crowded = at;
        return kEnd;
      }
      at = list.end;
    } else if (c == '<') {
      at = ReadToClose(xml, at + 1).end;
    } else {
      ++at;
    }
    if (at == kEnd) return kEnd;
  }
  return kEnd;
}

}  // namespace

std::optional<std::size_t> FindCrowdedTag(std::string_view xml, std::size_t bound) {
  std::size_t at = 0;
  while (at < xml.size()) {
    at = xml.find('<', at);
    if (at == kEnd) return std::nullopt;
    std::size_t next = kEnd;
    if (xml.compare(at, 4, "<!--") == 0) {
      next = PastMarker(xml, at + 4, "-->");
    } else if (xml.compare(at, 9, "<![CDATA[") == 0) {
      next = PastMarker(xml, at + 9, "]]>");
    } else if (xml.compare(at, 2, "<?") == 0) {
      next = PastMarker(xml, at + 2, "?>");
    } else if (xml.compare(at, 9, "<!DOCTYPE") == 0) {
      // Its identifiers are quoted; an internal subset sits between "[" and "]".
      std::size_t in = at + 9;
      while (in < xml.size() && xml[in] != '[' && xml[in] != '>') {
        in = (xml[in] == '"' || xml[in] == '\'') ? PastQuoted(xml, in) : in + 1;
        if (in == kEnd) return std::nullopt;
      }
      if (in < xml.size() && xml[in] == '[') {
        std::optional<std::size_t> crowded;
        in = ScanInternalSubset(xml, in + 1, bound, &crowded);
        if (crowded) return crowded;
        if (in == kEnd) return std::nullopt;
      }
      next = ReadToClose(xml, in).end;
    } else if (xml.compare(at, 2, "</") == 0 || xml.compare(at, 2, "<!") == 0) {
      next = ReadToClose(xml, at + 2).end;
    } else {
      // A start tag: one quoted value per attribute.
      const Declaration tag = ReadToClose(xml, at + 1);
      if (tag.quoted > bound) return at;
      next = tag.end;
    }
    if (next == kEnd) return std::nullopt;  // unclosed: the parser refuses it
    at = next;
  }
  return std::nullopt;
}

}  // namespace tarvelo
