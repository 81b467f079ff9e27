// The demo program's main window arrives here; until then it only says what it is.
#include <cstdio>

int main() {
  std::puts("Tarvelo_Demo: the main window is not built yet.");
  return 0;
}
