// Small text and system helpers of the portal library: trimming, serial numbers, line wrapping,
// trailing NULs, the temporary file name, appending to a file and the progress band's colours.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace tarvelo {

// Trim: `text` without the characters below code 33 at both ends (the library's trimming).
std::string Trim(std::string_view text);
std::u16string Trim(std::u16string_view text);

// NormalizeSerialNumber: a certificate serial number in the form compared: trimmed, letters a
// to z upper-cased, every blank removed, leading "0" removed while the text is not exactly "0".
std::string NormalizeSerialNumber(std::string_view text);
std::u16string NormalizeSerialNumber(std::u16string_view text);

// StripTrailingNul: `text` without its last character when that is NUL; otherwise unchanged.
std::u16string StripTrailingNul(std::u16string_view text);

// LocalTimeStamp: the local time `when` as "DD.MM.YYYY HH:NN:SS", the form of the log's lines and
// of the request's login statement.
std::string LocalTimeStamp(std::time_t when);

// WrapLines76: `text` cut into lines of 76 characters joined by LF, without a final LF.
std::string WrapLines76(std::string_view text);

// MakeTempFileName: the full path of a name "~" + hexadecimal digits + ".tmp" that was free in
// the temporary folder ($TMPDIR, else /tmp); the file is created to claim the name and removed
// again. Empty when no name can be had.
std::string MakeTempFileName();

// TempFileBaseName: a random name of the form MakeTempFileName gives ("~" + eight hexadecimal
// digits + ".tmp"), without a folder; nothing is created.
std::string TempFileBaseName();

// AppendToFile: appends the bytes of `text` to the file at `path`, creating it (mode 0600) when
// it does not exist. A link in the last component, or anything but a regular file, is refused.
// Returns whether the file exists afterwards with the text written; any failure gives false.
bool AppendToFile(const std::filesystem::path& path, std::string_view text);

// An RGB colour of the progress band.
struct RgbColor {
  BYTE red;
  BYTE green;
  BYTE blue;
  friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

// HorizontalGradientColors: the colours of the `width` columns of a horizontal gradient from
// `from` to `to`: column k has, per channel, from + ceiling((to - from) / width x k) taken modulo
// 256 (the end colour itself is never reached). Empty when `width` <= 0. The window side draws
// one vertical line per column in these colours.
std::vector<RgbColor> HorizontalGradientColors(int width, RgbColor from, RgbColor to);

}  // namespace tarvelo
