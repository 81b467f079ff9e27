// tarvelo_demo_session: the demo as scripts/demo runs it against the local test gateway.
//
//   tarvelo_demo_session                 opens the main window for a person
//   tarvelo_demo_session --smoke <file>  sends <file> by driving the window's controls as a
//                                        person would, prints the result window's text, and
//                                        exits 0 only when the answer verified
//
// Both first switch the crypto module's signing confirmation off (its CfgWarningDlg is kept per
// process), so a filing signs without a question.
#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "demo/Main.h"
#include "demo/Output.h"
#include "demo/output_text.h"
#include "demo/session/modal_driver.h"

namespace {

using tarvelo_demo::TfrmMain;
using tarvelo_demo::TfrmOutput;

constexpr int kExitVerified = 0;
constexpr int kExitNotVerified = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStuck = 3;
constexpr int kSmokeLimitMs = 180 * 1000;

std::filesystem::path ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(path, static_cast<std::size_t>(n))).parent_path();
}

// The crypto module beside the portal, the same file COM loads, so the same engine.
bool SwitchOffSigningConfirmation() {
  const std::filesystem::path module = ProgramFolder().parent_path() / "lib" / "libVardec.so";
  void* vardec = ::dlopen(module.c_str(), RTLD_NOW);
  if (vardec == nullptr) {
    std::fprintf(stderr, "tarvelo_demo_session: %s\n", ::dlerror());
    return false;
  }
  auto* set_warning_dlg = reinterpret_cast<long (*)(long)>(::dlsym(vardec, "SetCfgWarningDlgW"));
  if (set_warning_dlg == nullptr) return false;
  set_warning_dlg(0);
  return true;  // the module stays loaded for the process
}

void PrintField(const char* name, const QString& text) {
  std::printf("%s\n%s\n\n", name, text.toUtf8().constData());
}

// PrintResult: the result window's text, field by field; true when the answer verified.
bool PrintResult(const TfrmOutput& output) {
  PrintField("ID_Podani:", output.edtID_Podani->text());
  PrintField("Chyba:", output.edtChyba->text());
  PrintField("Varování:", output.memoVarovani->toPlainText());
  PrintField("Interní varování:", output.memoInternalWarning->toPlainText());
  PrintField("Výstup:", output.wbOutput->toPlainText());
  PrintField("XML vstupní požadavek", output.MemoXMLIn->toPlainText());
  PrintField("Odpověď (XML/HTML)", output.memoXMLOut->toPlainText());
  std::fflush(stdout);
  const QString varovani = output.memoVarovani->toPlainText();
  const bool library_error = output.edtChyba->text().startsWith(QChar(u'-'));
  return !library_error && output.edtID_Podani->text() != QStringLiteral("0") &&
         !tarvelo_demo::HasSignatureWarning(
             std::u16string_view(reinterpret_cast<const char16_t*>(varovani.utf16()),
                                 static_cast<std::size_t>(varovani.size())));
}

int Smoke(const QString& file) {
  TfrmMain window;
  window.show();
  int exit_code = kExitStuck;
  tarvelo_demo::ModalDriver driver([&](QWidget* modal) {
    if (auto* open = dynamic_cast<QFileDialog*>(modal)) {
      tarvelo_demo::ChooseFile(open, file);
    } else if (auto* output = dynamic_cast<TfrmOutput*>(modal)) {
      tarvelo_demo::Later(output, [&, output] {
        exit_code = PrintResult(*output) ? kExitVerified : kExitNotVerified;
        output->accept();
      });
    } else if (auto* box = dynamic_cast<QMessageBox*>(modal)) {
      std::fprintf(stderr, "tarvelo_demo_session: message box \"%s\": %s\n",
                   box->windowTitle().toUtf8().constData(), box->text().toUtf8().constData());
      exit_code = kExitNotVerified;
      box->accept();
    }
  });
  QTimer::singleShot(kSmokeLimitMs, [] {
    std::fprintf(stderr, "tarvelo_demo_session: no result after %d s\n", kSmokeLimitMs / 1000);
    std::_Exit(kExitStuck);
  });
  // The clicks a person makes: certificate, one file, send.
  window.chbCertAuth->click();
  window.btnAppendFileItem->click();
  if (window.lbFiles->count() != 1) {
    std::fprintf(stderr, "tarvelo_demo_session: the file was not added\n");
    return kExitNotVerified;
  }
  window.btnOdeslat->click();
  window.close();
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc == 3 && std::string(argv[1]) == "--smoke";
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("usage: tarvelo_demo_session [--smoke <file>]\n");
    return 0;
  }
  if (argc != 1 && !smoke) {
    std::fprintf(stderr, "usage: tarvelo_demo_session [--smoke <file>]\n");
    return kExitUsage;
  }
  QApplication application(argc, argv);
  tarvelo_demo::StartApplication(&application);
  if (!SwitchOffSigningConfirmation()) return kExitNotVerified;
  if (smoke) return Smoke(QString::fromLocal8Bit(argv[2]));
  TfrmMain window;
  window.show();
  return application.exec();
}
