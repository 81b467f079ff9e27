// The library's own failure codes and the Czech messages built from them. A code travels to the
// caller as decimal text in `Chyba`, its message in `DataOut`.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

inline constexpr int ERR_UNKNOWN_ZP = -1001;
inline constexpr int ERR_UNKNOWN_SLUZBA = -1002;
inline constexpr int ERR_FILE_NOT_FOUND = -1003;
inline constexpr int ERR_CRYPTO_MODULE = -1005;
inline constexpr int ERR_ANSWER_FORMAT = -1006;
inline constexpr int ERR_XML_PARSER = -1007;
inline constexpr int ERR_HTTP_STATUS = -1010;
inline constexpr int ERR_SERVER_UNAVAILABLE = -1011;
inline constexpr int ERR_THREAD_NOT_CREATED = -1020;
inline constexpr int ERR_UNKNOWN_OPERACE = -1031;
inline constexpr int ERR_SCHRANKY_TAKES_NO_IDS = -1032;
inline constexpr int ERR_EMPTY_IDENTIFIKATORY = -1033;
inline constexpr int ERR_INVALID_IDENTIFIKATORY = -1034;
inline constexpr int ERR_THREAD_EXCEPTION = -1090;
inline constexpr int ERR_INTERNAL = -1099;

// ErrorMessage: the message of `code` built from `text` (the insurer code, the path, the
// status...); a code without a message of its own, and 0, give `text` itself.
std::u16string ErrorMessage(int code, std::u16string_view text);

// ErrorCodeText: `code` as decimal text with its sign, as `Chyba` carries it ("-1001").
std::u16string ErrorCodeText(int code);

}  // namespace tarvelo
