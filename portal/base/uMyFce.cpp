// Text helpers, the temporary file name, appending to a file and the gradient's colours.
#include "portal/base/uMyFce.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <random>
#include <system_error>
#include <type_traits>

#include "platform/sys/unique_fd.h"

namespace tarvelo {
namespace {

// Each code unit is compared as unsigned, so bytes from 0x80 up, negative in a signed char, are
// kept rather than trimmed.
template <typename Char>
std::basic_string<Char> TrimImpl(std::basic_string_view<Char> text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<std::make_unsigned_t<Char>>(text[begin]) < 33) ++begin;
  while (end > begin && static_cast<std::make_unsigned_t<Char>>(text[end - 1]) < 33) --end;
  return std::basic_string<Char>(text.substr(begin, end - begin));
}

// A write may take fewer bytes than offered, so the loop goes on from where the last one stopped;
// EINTR is retried, and any other failure gives false.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string Trim(std::string_view text) { return TrimImpl(text); }

std::u16string Trim(std::u16string_view text) { return TrimImpl(text); }

namespace {

template <typename Char>
std::basic_string<Char> NormalizeSerialNumberImpl(std::basic_string_view<Char> text) {
  // Trimming comes before blanks are dropped, so inner tabs stay: "0\t1" gives "\t1".
  std::basic_string<Char> trimmed = TrimImpl(text);
  std::basic_string<Char> out;
  out.reserve(trimmed.size());
  for (Char c : trimmed) {
    if (c == Char(' ')) continue;
    // Only a to z move by the fixed offset to A to Z; any other unit is copied as it is.
    out.push_back(c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - 'a' + 'A') : c);
  }
  std::size_t zeros = 0;
  while (out.size() - zeros > 1 && out[zeros] == Char('0')) ++zeros;
  out.erase(0, zeros);
  return out;
}

}  // namespace

std::string NormalizeSerialNumber(std::string_view text) {
  return NormalizeSerialNumberImpl(text);
}

std::u16string NormalizeSerialNumber(std::u16string_view text) {
  return NormalizeSerialNumberImpl(text);
}

std::u16string StripTrailingNul(std::u16string_view text) {
  if (!text.empty() && text.back() == u'\0') text.remove_suffix(1);
  return std::u16string(text);
}

std::string WrapLines76(std::string_view text) {
  constexpr std::size_t kLine = 76;
  std::string out;
  // Room for the text plus one LF per full line.
  out.reserve(text.size() + text.size() / kLine);
  for (std::size_t i = 0; i < text.size(); i += kLine) {
    if (i > 0) out.push_back('\n');
    out.append(text.substr(i, kLine));
  }
  return out;
}

std::string MakeTempFileName() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec || folder.empty()) return {};
  // EEXIST means the name is taken, so a fresh random name is tried, up to 100 times; any other
  // open failure ends at once with an empty result.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path = folder / TempFileBaseName();
    platform::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return {};
    }
    // The file only claimed the name, so it is closed and removed, and just the path is returned.
    fd.Reset();
    ::unlink(path.c_str());
    return path.string();
  }
  return {};
}

std::string TempFileBaseName() {
  // One generator per thread, seeded once from random_device.
  static thread_local std::mt19937 random{std::random_device{}()};
  char name[24];
  // "%08X" gives eight upper-case hexadecimal digits, so the name has 13 characters and fits the
  // buffer.
  std::snprintf(name, sizeof name, "~%08X.tmp", static_cast<unsigned>(random()));
  return name;
}

bool AppendToFile(const std::filesystem::path& path, std::string_view text) {
  // O_APPEND puts every write at the current end, so entries of processes writing at once are
  // kept whole; O_NONBLOCK keeps a FIFO planted at the path from blocking the open.
  platform::UniqueFd fd(::open(path.c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                               0600));
  if (!fd) return false;
  struct stat st {};
  // fstat is asked about the descriptor that was opened, not the path again, so a FIFO or other
  // non-regular file is refused.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Empty text skips writing, but the open has still created the file.
  if (!text.empty() && !WriteAll(fd.get(), text)) return false;
  return fd.Close();
}

std::vector<RgbColor> HorizontalGradientColors(int width, RgbColor from, RgbColor to) {
  std::vector<RgbColor> columns;
  if (width <= 0) return columns;
  columns.reserve(static_cast<std::size_t>(width));
  auto channel = [width](BYTE start, BYTE end, int k) {
    double step = (static_cast<double>(end) - static_cast<double>(start)) / width * k;
    // The step is rounded up; black to white over 4 columns at k = 1 gives ceil(63.75) = 64, and
    // 240 to 0 over 101 at k = 1 gives 240 + ceil(-2.38) = 238.
    long value = static_cast<long>(start) + static_cast<long>(std::ceil(step));
    return static_cast<BYTE>(value & 0xFF);
  };
  for (int k = 0; k < width; ++k) {
    columns.push_back({channel(from.red, to.red, k), channel(from.green, to.green, k),
                       channel(from.blue, to.blue, k)});
  }
  return columns;
}

std::string LocalTimeStamp(std::time_t when) {
  std::tm local{};
  // When the time cannot be converted, an all-zero stamp of the same form is returned.
  if (::localtime_r(&when, &local) == nullptr) return "00.00.0000 00:00:00";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d:%02d", local.tm_mday,
                local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec);
  return buffer;
}

}  // namespace tarvelo
