// A string table defined in its own translation unit, read by another one's static initialiser.
#include "platform/sys/string_table.h"

namespace sys_test {

namespace {
constexpr platform::StringResource kEntries[] = {
    {0, "Akce proběhla bez chyb."},
    {14, "Nebylo možné otevřít soubor."},
    {100, "Vardec"},
    {9009, "NodrimFiles:"},
    {20000, "Completed successfully."},
    {40000, "smile \xF0\x9F\x98\x80!"},  // a character outside the BMP: two UTF-16 units
    {40001, "Příliš žluťoučký kůň úpěl ďábelské ódy, 日本"},
};
}  // namespace

extern constinit const platform::StringTable kTestTable;
constinit const platform::StringTable kTestTable{kEntries};

}  // namespace sys_test
