// nodrim-reg: reads and changes the per-user registry from the command line, as Windows' reg
// does: query, add, delete, export and import of keys in HKCU and HKCR; HKLM is read-only.
//
//   nodrim-reg query  <key> [/v <name> | /ve]
//   nodrim-reg add    <key> [/v <name> | /ve] [/t REG_SZ|REG_DWORD|REG_BINARY] [/d <data>] [/f]
//   nodrim-reg delete <key> [/v <name> | /ve] [/f]
//   nodrim-reg export <key> <file> [/y]
//   nodrim-reg import <file>
//
// A key is written with its root: HKCU\Software\..., HKEY_CLASSES_ROOT\CLSID\... Exported files
// are the hive text form (platform/registry/hive_text.h) whose sections carry the root's full
// name, so import knows where each key goes. Overwriting a value or a file and deleting ask on
// the terminal unless /f (/y for export) is given, and are refused without a terminal. An import
// is checked whole and written in one write of each hive it names; an export replaces its file
// in one rename (a FIFO or device is written in place). Exit status: 0 done, 1 failed or
// refused, 2 usage error.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/hive.h"
#include "platform/registry/hive_text.h"
#include "platform/registry/names.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_core.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/errno_error.h"
#include "platform/sys/last_error.h"
#include "platform/sys/named_input.h"
#include "platform/sys/system_message.h"
#include "platform/sys/user_state.h"

namespace {

namespace reg = platform::registry;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: nodrim-reg query  <key> [/v <name> | /ve]\n"
    "       nodrim-reg add    <key> [/v <name> | /ve] [/t REG_SZ|REG_DWORD|REG_BINARY]"
    " [/d <data>] [/f]\n"
    "       nodrim-reg delete <key> [/v <name> | /ve] [/f]\n"
    "       nodrim-reg export <key> <file> [/y]\n"
    "       nodrim-reg import <file>\n"
    "A key starts with its root: HKCU or HKEY_CURRENT_USER, HKCR or HKEY_CLASSES_ROOT,\n"
    "HKLM or HKEY_LOCAL_MACHINE (read-only).\n"
    "  /f  add overwrites an existing value, delete deletes, without asking\n"
    "  /y  export overwrites an existing file without asking\n"
    "Without them the question is asked on the terminal, and without a terminal the change\n"
    "is refused. An import is checked whole first and applied in one write of each hive it\n"
    "names, so a kill or a full disk leaves each hive as it was or with all of its keys.\n"
    "Exit status: 0 done, 1 failed or refused (the reason on standard error), 2 usage error.\n";

int Usage(const char* why = nullptr) {
  if (why != nullptr) std::fprintf(stderr, "nodrim-reg: %s\n", why);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int Failed(const std::string& what, LONG code) {
  std::fprintf(stderr, "nodrim-reg: %s: %s\n", what.c_str(),
               platform::SystemErrorLine(static_cast<DWORD>(code)).c_str());
  return kExitFailed;
}

// Missing: the failure of a lookup of a key or of a value: one that is not there is named as
// the key or value the user asked for, not as a file.
int Missing(const std::string& what, const char* kind, LONG code) {
  if (code != ERROR_FILE_NOT_FOUND) return Failed(what, code);
  std::fprintf(stderr, "nodrim-reg: %s: the %s was not found\n", what.c_str(), kind);
  return kExitFailed;
}

int Refused(const std::string& why) {
  std::fprintf(stderr, "nodrim-reg: %s\n", why.c_str());
  return kExitFailed;
}

enum class Answer { kYes, kNo, kNoTerminal };

// Ask: puts `question` to the user on the terminal; kYes only for an answer starting with "y".
Answer Ask(const std::string& question) {
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) return Answer::kNoTerminal;
  std::fprintf(tty, "%s (Yes/No)? ", question.c_str());
  std::fflush(tty);
  std::string reply;
  for (int c; (c = std::fgetc(tty)) != EOF && c != '\n';) reply.push_back(static_cast<char>(c));
  std::fclose(tty);
  const size_t first = reply.find_first_not_of(" \t");
  const bool yes = first != std::string::npos && (reply[first] == 'y' || reply[first] == 'Y');
  return yes ? Answer::kYes : Answer::kNo;
}

// Confirmed: true when `forced` or the user agrees to `question`; otherwise says why not.
bool Confirmed(bool forced, const std::string& question, const char* force_switch) {
  if (forced) return true;
  switch (Ask(question)) {
    case Answer::kYes:
      return true;
    case Answer::kNo:
      Refused("not done: the answer was no");
      return false;
    case Answer::kNoTerminal:
      Refused(question + ": no terminal to ask on; " + force_switch + " does it without asking");
      return false;
  }
  return false;
}

struct Root {
  const char* short_name;
  const char* full_name;
  HKEY key;
  bool writable;
};

const Root kRoots[] = {
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER, true},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, true},
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, false},
};

const Root* FindRoot(std::string_view name) {
  const std::string folded = reg::FoldName(name);
  for (const Root& root : kRoots) {
    if (folded == reg::FoldName(root.short_name) || folded == reg::FoldName(root.full_name)) {
      return &root;
    }
  }
  return nullptr;
}

// KeyName: a key given on the command line, split into its root and the path below it.
struct KeyName {
  const Root* root = nullptr;
  std::string path;  // "" for the root itself
  std::string Full() const { return path.empty() ? root->full_name : root->full_name + ("\\" + path); }
};

std::optional<KeyName> ParseKey(std::string_view text) {
  const size_t slash = text.find('\\');
  KeyName name;
  name.root = FindRoot(text.substr(0, slash));
  if (name.root == nullptr) return std::nullopt;
  if (slash != std::string_view::npos) name.path = std::string(text.substr(slash + 1));
  while (!name.path.empty() && name.path.back() == '\\') name.path.pop_back();
  return name;
}

// Options: the /v, /ve, /t, /d, /f and /y switches after the key.
struct Options {
  std::optional<std::string> value;  // "" for /ve, the default value
  std::string type = "REG_SZ";
  std::optional<std::string> data;
  bool force = false;      // /f
  bool overwrite = false;  // /y
  std::vector<std::string> positional;
};

bool IsSwitch(const std::string& arg, const char* name) {
  if (reg::FoldName(arg) == reg::FoldName(name)) return true;
  if (arg.size() < 2 || arg[0] != '-') return false;
  // "-x" is the same switch as "/x".
  std::string slashed = arg;
  slashed[0] = '/';
  return reg::FoldName(slashed) == reg::FoldName(name);
}

std::optional<Options> ParseOptions(int argc, char** argv, int first) {
  Options options;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_next = i + 1 < argc;
    if (IsSwitch(arg, "/v") && has_next) {
      options.value = argv[++i];
    } else if (IsSwitch(arg, "/ve")) {
      options.value = "";
    } else if (IsSwitch(arg, "/t") && has_next) {
      options.type = argv[++i];
    } else if (IsSwitch(arg, "/d") && has_next) {
      options.data = argv[++i];
    } else if (IsSwitch(arg, "/f")) {
      options.force = true;
    } else if (IsSwitch(arg, "/y")) {
      options.overwrite = true;
    } else if (!arg.empty() && (arg[0] == '/' || arg[0] == '-') && arg.size() <= 3) {
      return std::nullopt;
    } else {
      options.positional.push_back(arg);
    }
  }
  return options;
}

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    default: return "REG_TYPE_" + std::to_string(type);
  }
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

std::string DataText(const reg::RegValue& value) {
  if (reg::IsTextType(value.type)) return value.data;
  if (value.type == REG_DWORD && value.data.size() == 4) {
    DWORD v = 0;
    std::memcpy(&v, value.data.data(), 4);
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    return text;
  }
  return Hex(value.data);
}

void PrintValue(const reg::RegValue& value) {
  std::printf("    %s    %s    %s\n", value.name.empty() ? "(Default)" : value.name.c_str(),
              TypeName(value.type).c_str(), DataText(value).c_str());
}

std::optional<std::string> ParseHexBytes(std::string_view text) {
  std::string bytes;
  std::string digits;
  for (char c : text) {
    if (c == ',' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += c;
  }
  if (digits.size() % 2 != 0) return std::nullopt;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// StoredData: the bytes of `text` as a value of `type`; nullopt when the text does not fit it.
std::optional<std::string> StoredData(DWORD type, const std::string& text) {
  if (type == REG_SZ) return text;
  if (type == REG_BINARY) return ParseHexBytes(text);
  // REG_DWORD: decimal or 0x hexadecimal, 32 bits.
  if (text.empty()) return std::string(4, '\0');
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || text[0] == '-' || v > 0xFFFFFFFFull) return std::nullopt;
  const DWORD d = static_cast<DWORD>(v);
  return std::string(reinterpret_cast<const char*>(&d), 4);
}

platform::RegKey Open(const KeyName& name, REGSAM rights, bool create, LONG* rc) {
  platform::RegKey key;
  *rc = reg::OpenOrCreate(name.root->key, name.path, rights, create, key.put(), nullptr);
  return key;
}

std::string ValueLabel(const std::string& name) {
  return name.empty() ? "(Default)" : "\"" + name + "\"";
}

int Query(const KeyName& name, const Options& options) {
  LONG rc = 0;
  platform::RegKey key = Open(name, KEY_READ, false, &rc);
  if (rc != ERROR_SUCCESS) return Missing(name.Full(), "key", rc);
  if (options.value) {
    reg::RegValue value;
    rc = reg::QueryValue(key.get(), *options.value, &value);
    if (rc != ERROR_SUCCESS) {
      return Missing(name.Full() + " value " + ValueLabel(*options.value), "value", rc);
    }
    std::printf("%s\n", name.Full().c_str());
    PrintValue(value);
    return kExitDone;
  }
  std::printf("%s\n", name.Full().c_str());
  reg::RegValue value;
  for (DWORD i = 0; reg::EnumValue(key.get(), i, &value) == ERROR_SUCCESS; ++i) PrintValue(value);
  std::string sub;
  bool first = true;
  for (DWORD i = 0; reg::EnumKey(key.get(), i, &sub, nullptr) == ERROR_SUCCESS; ++i) {
    if (first) std::printf("\n");
    first = false;
    std::printf("%s\\%s\n", name.Full().c_str(), sub.c_str());
  }
  return kExitDone;
}

int Add(const KeyName& name, const Options& options) {
  DWORD type = 0;
  const std::string folded_type = reg::FoldName(options.type);
  if (folded_type == reg::FoldName("REG_SZ")) {
    type = REG_SZ;
  } else if (folded_type == reg::FoldName("REG_DWORD")) {
    type = REG_DWORD;
  } else if (folded_type == reg::FoldName("REG_BINARY")) {
    type = REG_BINARY;
  } else {
    return Usage("the types are REG_SZ, REG_DWORD and REG_BINARY");
  }
  std::optional<std::string> data = StoredData(type, options.data.value_or(""));
  if (!data) return Usage("the data does not fit the type");
  LONG rc = 0;
  platform::RegKey key = Open(name, KEY_WRITE | KEY_READ, true, &rc);
  if (rc != ERROR_SUCCESS) return Failed(name.Full(), rc);
  if (options.value || options.data) {
    const std::string value_name = options.value.value_or("");
    reg::RegValue existing;
    if (reg::QueryValue(key.get(), value_name, &existing) == ERROR_SUCCESS &&
        !Confirmed(options.force, "the value " + ValueLabel(value_name) + " of " + name.Full() +
                                      " exists; overwrite it",
                   "/f")) {
      return kExitFailed;
    }
    rc = reg::SetValue(key.get(), options.value.value_or(""), type, std::move(*data));
    if (rc != ERROR_SUCCESS) return Failed(name.Full(), rc);
  }
  return kExitDone;
}

int Delete(const KeyName& name, const Options& options) {
  if (options.value) {
    LONG rc = 0;
    platform::RegKey key = Open(name, KEY_WRITE | KEY_READ, false, &rc);
    if (rc != ERROR_SUCCESS) return Missing(name.Full(), "key", rc);
    const std::string what = name.Full() + " value " + ValueLabel(*options.value);
    reg::RegValue existing;
    rc = reg::QueryValue(key.get(), *options.value, &existing);
    if (rc != ERROR_SUCCESS) return Missing(what, "value", rc);
    if (!Confirmed(options.force, "delete the value " + ValueLabel(*options.value) + " of " +
                                      name.Full(),
                   "/f")) {
      return kExitFailed;
    }
    rc = reg::DeleteValue(key.get(), *options.value);
    if (rc != ERROR_SUCCESS) return Failed(what, rc);
    return kExitDone;
  }
  if (name.path.empty()) return Usage("a root key cannot be deleted");
  LONG rc = 0;
  if (Open(name, KEY_READ, false, &rc); rc != ERROR_SUCCESS) return Missing(name.Full(), "key", rc);
  if (!Confirmed(options.force, "delete the key " + name.Full() + " with everything under it",
                 "/f")) {
    return kExitFailed;
  }
  rc = reg::DeleteTree(name.root->key, name.path);
  if (rc != ERROR_SUCCESS) return Failed(name.Full(), rc);
  return kExitDone;
}

// CopyTree: the values and subkeys of the open key `key` into `node`.
LONG CopyTree(HKEY key, reg::RegNode& node, int depth) {
  reg::RegValue value;
  for (DWORD i = 0; reg::EnumValue(key, i, &value) == ERROR_SUCCESS; ++i) {
    node.SetValue(value.name, value.type, value.data);
  }
  std::vector<std::string> subkeys;
  std::string sub;
  for (DWORD i = 0; reg::EnumKey(key, i, &sub, nullptr) == ERROR_SUCCESS; ++i) {
    subkeys.push_back(sub);
  }
  for (const std::string& name : subkeys) {
    platform::RegKey child;
    LONG rc = reg::OpenOrCreate(key, name, KEY_READ, false, child.put(), nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = CopyTree(child.get(), node.AddChild(name), depth + 1);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream in(path);
  for (std::string part; std::getline(in, part, '\\');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// WriteExport: `text` as the file `path`, replacing it in one rename (a link there is replaced,
// never followed; a full disk leaves the old file); a FIFO or device there is written in place,
// as the module writes its outputs. The temporary files of killed writers in the file's folder
// are removed first.
int WriteExport(const std::string& path, const std::string& text) {
  // What an earlier export that was killed left beside its file goes first.
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  platform::RemoveStaleTempFiles(folder.empty() ? std::filesystem::path(".") : folder);
  platform::AtomicFile out;
  platform::AtomicFileOptions options;
  options.keep_old_mode = true;
  options.write_devices_in_place = true;
  if (!out.Open(path, options) || !out.Write(text.data(), text.size()) || !out.Commit()) {
    return Failed(path, static_cast<LONG>(GetLastError()));
  }
  return kExitDone;
}

int Export(const KeyName& name, const std::string& file, const Options& options) {
  LONG rc = 0;
  platform::RegKey key = Open(name, KEY_READ, false, &rc);
  if (rc != ERROR_SUCCESS) return Missing(name.Full(), "key", rc);
  reg::RegNode top;
  reg::RegNode* node = &top.AddChild(name.root->full_name);
  for (const std::string& part : SplitPath(name.path)) node = &node->AddChild(part);
  rc = CopyTree(key.get(), *node, 0);
  if (rc != ERROR_SUCCESS) return Failed(name.Full(), rc);
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 &&
      !Confirmed(options.overwrite, "the file " + file + " exists; overwrite it", "/y")) {
    return kExitFailed;
  }
  return WriteExport(file, "; nodrim-reg export " + name.Full() + "\n" + reg::FormatHive(top));
}

// kMaxImportFile: the most an import file may hold, beyond any export of the per-user hives;
// a device without end (/dev/zero) stops there.
constexpr std::size_t kMaxImportFile = std::size_t{256} << 20;

int Import(const std::string& file) {
  std::string text;
  int read_error = 0;
  if (!platform::ReadNamedInput(file, kMaxImportFile, &text, &read_error)) {
    const std::string problem = platform::NamedInputProblem(read_error, kMaxImportFile);
    if (!problem.empty()) return Refused(file + ": " + problem);
    return Failed(file, static_cast<LONG>(platform::Win32ErrorFromErrno(read_error)));
  }
  reg::RegNode top;
  // What is wrong is the file's, not the registry's: said by its line, without a system error.
  reg::HiveTextError error;
  if (!reg::ParseHive(text, top, &error)) {
    return Refused(file + ": not a registry export: line " + std::to_string(error.line) + ": " +
                   error.reason);
  }
  if (!top.values.empty()) {
    return Refused(file + ": not a registry export: values in the section \"[]\", which names "
                   "no root; an export names each key with its root, [HKEY_CURRENT_USER\\...]");
  }
  // Every section is checked before anything is written.
  for (const auto& [folded, child] : top.children) {
    const Root* root = FindRoot(child->name);
    if (root == nullptr) return Failed(file + ": unknown root " + child->name, ERROR_BADKEY);
    if (!root->writable) {
      return Failed(std::string(root->full_name) + " is read-only", ERROR_ACCESS_DENIED);
    }
    if (!child->values.empty()) {
      return Failed(std::string(root->full_name) + ": values of a root key are not imported",
                    ERROR_ACCESS_DENIED);
    }
  }
  // Each root's keys go in one write of its hive: all of them or, on failure, none.
  for (const auto& [folded, child] : top.children) {
    const Root& root = *FindRoot(child->name);
    const LONG rc = reg::MergeTree(root.key, *child);
    if (rc != ERROR_SUCCESS) return Failed(std::string(root.full_name) + ": " + file, rc);
  }
  return kExitDone;
}

int Run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                    std::strcmp(argv[1], "/?") == 0)) {
    std::fputs(kUsage, stdout);
    return kExitDone;
  }
  if (argc < 3) return Usage();
  if (const auto missing = platform::MissingUserStateRoot(); !missing.empty()) {
    return Refused(std::string(platform::kUserStateEnv) + " names " + missing.string() +
                   ", which is no folder; make it or unset " + platform::kUserStateEnv);
  }
  const std::string command = reg::FoldName(argv[1]);
  if (command == "import") {
    if (argc != 3) return Usage();
    return Import(argv[2]);
  }
  const std::optional<KeyName> name = ParseKey(argv[2]);
  if (!name) return Usage("unknown root key");
  const std::optional<Options> options = ParseOptions(argc, argv, 3);
  if (!options) return Usage("unknown option");
  const size_t positional = options->positional.size();
  const bool switches_fit = command == "export" ? !options->force : !options->overwrite;
  if (!switches_fit) return Usage("/y is for export, /f for add and delete");
  if (command == "query" && positional == 0 && !options->force) return Query(*name, *options);
  if (command == "export" && positional == 1 && !options->value) {
    return Export(*name, options->positional[0], *options);
  }
  const bool writes = command == "add" || command == "delete";
  if (!writes || positional != 0) return Usage();
  if (!name->root->writable) {
    std::fprintf(stderr, "nodrim-reg: %s is read-only\n", name->root->full_name);
    return kExitFailed;
  }
  return command == "add" ? Add(*name, *options) : Delete(*name, *options);
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever goes wrong ends as a failure with its reason, never as an abort.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Refused(e.what());
  }
}
