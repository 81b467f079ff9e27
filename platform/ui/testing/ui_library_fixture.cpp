// A module for the loader's tests: one exported entry.
extern "C" __attribute__((visibility("default"))) int ui_library_fixture_answer() { return 42; }
