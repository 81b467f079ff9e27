// TfrmMain: the main window, its handlers and the calls into the portal library.
#include "demo/Main.h"

#include <dlfcn.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "demo/Output.h"
#include "demo/SMSCode.h"
#include "demo/demo_settings.h"
#include "demo/output_text.h"
#include "platform/ui/qt/qt_translations.h"

namespace tarvelo_demo {
namespace {

// The library the portal packs long filings with.
constexpr const char* kZipLibrary = "libzip.so.4";

// Copies exactly text.size() UTF-16 code units, so the view needs no terminating zero.
QString FromUtf16(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// QString::size() counts UTF-16 code units, which is the length of the buffer that utf16()
// returns.
std::u16string ToUtf16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<std::size_t>(text.size()));
}

platform::Bstr ToBstr(const QString& text) { return platform::Bstr(ToUtf16(text)); }

// Placed with size 0 x 0 and then sized to fit its bold text.
QCheckBox* BoldCheckBox(QWidget* parent, int left, int top, const char* text) {
  auto* box = Place<QCheckBox>(parent, left, top, 0, 0, QString::fromUtf8(text));
  box->setFont(WindowFont(true));
  box->adjustSize();
  return box;
}

QLabel* Label(QWidget* parent, int left, int top, const char* text, bool bold = false) {
  auto* label = Place<QLabel>(parent, left, top, 0, 0, QString::fromUtf8(text));
  label->setFont(WindowFont(bold));
  label->adjustSize();
  return label;
}

// Buttons have a fixed height of 25 and the width the caller gives.
QPushButton* Button(QWidget* parent, int left, int top, int width, const char* text,
                    bool bold = false) {
  auto* button = Place<QPushButton>(parent, left, top, width, 25, QString::fromUtf8(text));
  button->setFont(WindowFont(bold));
  return button;
}

// The program's logo: a drawn stand-in picture of 284 x 60.
QPixmap LogoPicture() {
  // The 284 x 60 size matches ImgPortal's geometry. FormCreate reads the pixel at (1, 1) from this
  // picture to colour the rest of the logo panel.
  QPixmap picture(284, 60);
  picture.fill(QColor(0x1F, 0x4E, 0x8C));
  QPainter painter(&picture);
  painter.setPen(Qt::white);
  QFont font = WindowFont(true);
  font.setPointSize(20);
  painter.setFont(font);
  painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Tarvelo"));
  return picture;
}

}  // namespace

// Sets the application name and installs the Czech Qt texts for the whole QApplication.
void StartApplication(QApplication* app) {
  QApplication::setApplicationName(QString::fromUtf8("Tarvelo Demo Aplikace - COM verze"));
  platform::ui::qt::InstallCzechQtTexts(app);
}

bool CheckZipDLL(QWidget* owner) {
  // The library is loaded only to prove that it is there and is unloaded at once; RTLD_LOCAL keeps
  // its symbols out of the global scope.
  if (void* zip = ::dlopen(kZipLibrary, RTLD_NOW | RTLD_LOCAL)) {
    ::dlclose(zip);
    return true;
  }
  ShowMessage(owner,
              QString::fromUtf8(
                  "Nemáte v systému nainstalovánu komprimační DLL knihovnu, kterou vyžaduje "
                  "komponenta Tarvelo!\rInstalaci provedete nakopírováním souboru DelZip192.dll "
                  "do systémové složky Windows nebo do adresáře aplikace"),
              QString::fromUtf8("Chyba"), QMessageBox::Critical);
  // Callers stop their action on false, once the message has been shown.
  return false;
}

// Every widget sits at fixed coordinates in a window of a fixed 618 x 711 size.
TfrmMain::TfrmMain() {
  setWindowTitle(QString::fromUtf8("Demo aplikace pro knihovnu Tarvelo.dll"));
  setFont(WindowFont());
  setFixedSize(618, 711);
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);

  pnlLogo = Place<QWidget>(this, 0, 0, 618, 61);
  ImgPortal = Place<QLabel>(pnlLogo, 0, 0, 284, 60);
  ImgPortal->setPixmap(LogoPicture());
  Label1 = Place<QLabel>(pnlLogo, 448, 16, 0, 0,
                         QString::fromUtf8("Demo aplikace pro\nknihovnu Tarvelo"));
  QFont logo_font = WindowFont(true);
  logo_font.setPointSize(10);
  Label1->setFont(logo_font);
  Label1->adjustSize();

  Label7 = Label(this, 8, 68,
                 "Vyberte si, prosím, způsob ověření identity - certifikátem nebo SMS kódem",
                 true);
  gbCert = Place<QGroupBox>(this, 8, 92, 205, 57);
  Label11 = Place<QLabel>(
      gbCert, 8, 18, 189, 34,
      QString::fromUtf8("Při odesílání podání podepíšete obsah podání osobním certifikátem"));
  Label11->setWordWrap(true);
  // The check box belongs to the window and lies over the group's border, so disabling gbCert does
  // not disable the box that enables it again.
  chbCertAuth = BoldCheckBox(this, 20, 90, "Certifikátem");
  gbSMS = Place<QGroupBox>(this, 220, 92, 393, 57);
  Label12 = Label(gbSMS, 12, 24, "Jméno (konto):");
  edtSMSLogin = Place<QLineEdit>(gbSMS, 92, 20, 105, 21);
  Label13 = Label(gbSMS, 208, 24, "SMS Kód:");
  edtSMSCode = Place<QLineEdit>(gbSMS, 260, 20, 121, 21);
  chbSMSAuth = BoldCheckBox(this, 232, 90, "SMS kódem");

  Label2 = Label(this, 12, 160,
                 "Vyberte si, prosím, zdravotní pojišťovnu, s kterou chcete komunikovat:", true);
  // Four columns. The order of the items must match ZPCodes, because the send handlers pick the
  // code by ItemIndex; index 6 preselects "PILOT".
  grpZP = new RadioGroup({QStringLiteral("HOLVA"), QStringLiteral("MIRT"), QStringLiteral("SELK"),
                          QStringLiteral("DOVRA"), QString::fromUtf8("KARNO ČR"),
                          QStringLiteral("TVL B2B"), QStringLiteral("PILOT"),
                          QString::fromUtf8("PILOT spol. zóna")},
                         4, this);
  grpZP->setGeometry(8, 176, 605, 61);
  grpZP->SetItemIndex(6);
  Label3 = Label(this, 12, 244, "Vyberte si, prosím, službu:", true);
  QStringList services;
  // The items are built from SluzbaCodes, so the selected index maps straight back to a service
  // code.
  for (const char16_t* code : SluzbaCodes) services << FromUtf16(code);
  grpSluzba = new RadioGroup(services, 3, this);
  grpSluzba->setGeometry(8, 260, 605, 125);
  grpSluzba->SetItemIndex(0);

  grpParametry = Place<QGroupBox>(this, 8, 392, 605, 73);
  Label8 = Label(grpParametry, 12, 28, "Timeout:");
  ceTimeOut = Place<QSpinBox>(grpParametry, 60, 24, 65, 21);
  // The library takes a 16-bit time-out: larger values would wrap to negative ones.
  ceTimeOut->setRange(10, 32767);
  ceTimeOut->setValue(300);
  Label6 = Label(grpParametry, 132, 28, "sekund");
  Label9 = Label(grpParametry, 200, 20, "SN certif. ZP:");
  // Starts with the PILOT defaults, which OptionalParameters passes on only while chbParametry is
  // checked.
  edtZP_Cert_SN = Place<QLineEdit>(grpParametry, 310, 16, 285, 21, QString::fromUtf8(kPilotCertSN));
  Label10 = Label(grpParametry, 200, 46, "IDN certifikátu ZP:");
  edtZP_Cert_IDN =
      Place<QLineEdit>(grpParametry, 310, 42, 285, 21, QString::fromUtf8(kPilotCertIDN));
  // Placed on the window, not in grpParametry, so the box stays usable while the group is
  // disabled.
  chbParametry = BoldCheckBox(this, 20, 392, "Nepovinné parametry (defaultní nastavení pro PILOT)  ");

  Label4 = Label(this, 12, 472, "Vyberte vstupní soubory, které chcete odeslat:", true);
  grpSoubory = Place<QGroupBox>(this, 8, 488, 605, 161);
  Label5 = Label(grpSoubory, 8, 14, "Seznam přiložených souborů:");
  lbFiles = Place<QListWidget>(grpSoubory, 8, 30, 473, 123);
  btnAppendFileItem = Button(grpSoubory, 488, 30, 109, "Přidat soubor");
  btnDelFileItem = Button(grpSoubory, 488, 62, 109, "Odstranit soubor");
  btnClearFileList = Button(grpSoubory, 488, 94, 109, "Vyprázdnit seznam");
  chbVisual = Place<QCheckBox>(this, 8, 652, 0, 0,
                               QString::fromUtf8(
                                   "Zobrazovat vizuální formulář s průběhem komunikace"));
  chbVisual->setChecked(true);
  btnGetSMSCode = Button(this, 8, 676, 161, "Zažádat o SMS kód", true);
  btnOdeslat = Button(this, 268, 676, 121, "Odeslat podání", true);
  bntKonec1 = Button(this, 536, 676, 75, "Konec", true);

  // A dialog of our own, not the desktop's, so the window behaves the same everywhere.
  OpenDlg = new QFileDialog(this, QString::fromUtf8("Vyberte soubor k odeslání"));
  // The pattern in the last parentheses is what Qt matches ("*.*" would need a dot); the list
  // shows the name alone, as the desktop's dialog shows its filters.
  OpenDlg->setNameFilter(QString::fromUtf8("Všechny soubory (*.*) (*)"));
  // Only one existing file can be chosen at a time.
  OpenDlg->setFileMode(QFileDialog::ExistingFile);
  OpenDlg->setOption(QFileDialog::DontUseNativeDialog);
  OpenDlg->setOption(QFileDialog::HideNameFilterDetails);

  connect(btnOdeslat, &QPushButton::clicked, this, [this] { btnOdeslatClick(); });
  connect(btnGetSMSCode, &QPushButton::clicked, this, [this] { btnGetSMSCodeClick(); });
  // True marks a click by the person, which lets AuthClick force this box checked and update its
  // partner.
  connect(chbSMSAuth, &QCheckBox::clicked, this, [this] { chbSMSAuthClick(true); });
  connect(chbCertAuth, &QCheckBox::clicked, this, [this] { chbCertAuthClick(true); });
  connect(chbParametry, &QCheckBox::clicked, this, [this] { chbParametryClick(); });
  connect(btnAppendFileItem, &QPushButton::clicked, this, [this] { btnAppendFileItemClick(); });
  connect(btnDelFileItem, &QPushButton::clicked, this, [this] { btnDelFileItemClick(); });
  connect(btnClearFileList, &QPushButton::clicked, this, [this] { btnClearFileListClick(); });
  // Any change of selection updates the enabled state of the delete and clear buttons.
  connect(lbFiles, &QListWidget::itemSelectionChanged, this, [this] { lbFilesClick(); });
  connect(bntKonec1, &QPushButton::clicked, this, &QWidget::close);
  // Runs after the connections. Its setChecked calls emit no clicked signal, which is why it calls
  // the handlers directly.
  FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate() {
  pnlLogo->setAutoFillBackground(true);
  QPalette palette = pnlLogo->palette();
  // The panel takes the logo's background colour, so the picture blends into the panel's full
  // width.
  palette.setColor(QPalette::Window, ImgPortal->pixmap().toImage().pixelColor(1, 1));
  pnlLogo->setPalette(palette);
  // Unchecked by default, and the handler then disables grpParametry.
  chbParametry->setChecked(false);
  chbParametryClick();
  lbFilesClick();
  // SMS is the default way; the call with true also unchecks the certificate box and disables
  // gbCert.
  chbSMSAuth->setChecked(true);
  chbSMSAuthClick(true);
  // Kept in members so that the pointers SoftwareInfo hands out stay valid during each library
  // call.
  nazev_ = platform::Bstr(u"Tarvelo_Demo");
  verze_ = platform::Bstr(u"2.7.2.45");
  vyrobce_ = platform::Bstr::from_utf8(kVyrobce);
  helpline_ = platform::Bstr::from_utf8(kHelpline);
  LibServer = std::make_unique<TTVLDLL>();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // The library object is released before the window's own close handling runs.
  LibServer.reset();
  QWidget::closeEvent(event);
}

SWInfoRec TfrmMain::SoftwareInfo() const {
  // Borrowed pointers into the members; they stay valid only while those members are unchanged.
  return {nazev_.get(), verze_.get(), vyrobce_.get(), helpline_.get()};
}

// FInClick stops a click from re-entering while an update is running, but the partner call passes
// by_user = false and so is not stopped. For example, a click on chbCertAuth checks it, enables
// gbCert and unchecks chbSMSAuth; chbSMSAuthClick(false) then disables gbSMS.
void TfrmMain::AuthClick(bool by_user, QCheckBox* box, QGroupBox* group, QCheckBox* other,
                         void (TfrmMain::*other_click)(bool)) {
  if (by_user && FInClick) return;
  FInClick = true;
  if (by_user) box->setChecked(true);  // a click never clears the chosen way
  group->setEnabled(box->isChecked());
  if (by_user) {
    other->setChecked(!box->isChecked());
    (this->*other_click)(false);
  }
  FInClick = false;
}

void TfrmMain::chbSMSAuthClick(bool by_user) {
  AuthClick(by_user, chbSMSAuth, gbSMS, chbCertAuth, &TfrmMain::chbCertAuthClick);
}

void TfrmMain::chbCertAuthClick(bool by_user) {
  AuthClick(by_user, chbCertAuth, gbCert, chbSMSAuth, &TfrmMain::chbSMSAuthClick);
}

void TfrmMain::chbParametryClick() { grpParametry->setEnabled(chbParametry->isChecked()); }

void TfrmMain::btnAppendFileItemClick() {
  // A cancelled dialog, or no selection, leaves the list as it was; a newly added file becomes the
  // current row.
  if (OpenDlg->exec() != QDialog::Accepted || OpenDlg->selectedFiles().isEmpty()) return;
  lbFiles->addItem(OpenDlg->selectedFiles().first());
  lbFiles->setCurrentRow(lbFiles->count() - 1);
  lbFilesClick();
}

void TfrmMain::btnDelFileItemClick() {
  // A row counts as selected only when the current item is also selected; otherwise -1.
  const int selected = lbFiles->currentItem() && lbFiles->currentItem()->isSelected()
                           ? lbFiles->currentRow()
                           : -1;
  if (selected >= 0) delete lbFiles->takeItem(selected);
  // After deleting row 3, row 2 becomes current; after deleting row 0, or with nothing selected,
  // row 0 does.
  if (lbFiles->count() > 0) lbFiles->setCurrentRow(selected > 0 ? selected - 1 : 0);
  lbFilesClick();
}

void TfrmMain::btnClearFileListClick() {
  lbFiles->clear();
  lbFilesClick();
}

void TfrmMain::lbFilesClick() {
  btnDelFileItem->setEnabled(!lbFiles->selectedItems().isEmpty());
  btnClearFileList->setEnabled(lbFiles->count() > 0);
}

// Only paths that still name existing files are sent; the others are dropped without a word. The
// paths are joined by '|', and an empty list gives an empty string.
QString TfrmMain::AddFileToList() const {
  QStringList existing;
  for (int i = 0; i < lbFiles->count(); ++i) {
    const QString path = lbFiles->item(i)->text();
    if (QFileInfo(path).isFile()) existing << path;
  }
  return existing.join(QChar(u'|'));
}

// While chbParametry is unchecked, the defaults of Parameters are used and the edits are ignored.
TfrmMain::Parameters TfrmMain::OptionalParameters() const {
  Parameters parameters;
  if (chbParametry->isChecked()) {
    parameters.cert_sn = Trim(edtZP_Cert_SN->text());
    parameters.cert_idn = Trim(edtZP_Cert_IDN->text());
    // The spin box range of 10 to 32767 keeps this cast within SHORT.
    parameters.time_out = static_cast<SHORT>(ceTimeOut->value());
  }
  return parameters;
}

void TfrmMain::btnOdeslatClick() {
  if (!CheckZipDLL(this)) return;
  QString login, code;
  const bool sms = chbSMSAuth->isChecked();
  // Login and code must be non-blank once trimmed, yet their untrimmed text is what gets sent.
  if (sms) {
    login = edtSMSLogin->text();
    code = edtSMSCode->text();
    const QString title = QString::fromUtf8("Upozornění");
    if (Trim(login).isEmpty()) {
      ShowMessage(this, QString::fromUtf8("Vyplňte, prosím, přihlašovací jméno (konto)."), title,
                  QMessageBox::Warning);
      return;
    }
    if (Trim(code).isEmpty()) {
      ShowMessage(this,
                  QString::fromUtf8(
                      "Vyplňte, prosím, SMS kód, který Vám byl zaslán na mobilní telefon."),
                  title, QMessageBox::Warning);
      return;
    }
  }
  // The selected radio index picks the insurer code from ZPCodes.
  const platform::Bstr zp(ZPCodes[grpZP->ItemIndex()]);
  const platform::Bstr sluzba(SluzbaCodes[grpSluzba->ItemIndex()]);
  const platform::Bstr data_in = ToBstr(AddFileToList());
  const Parameters parameters = OptionalParameters();
  std::u16string error;
  // When no interface is available, the error text the library returns is shown and nothing is
  // sent.
  ITVLDLL* server = LibServer->DefaultInterface(&error);
  if (server == nullptr) {
    ShowMessage(this, FromUtf16(error), QString::fromUtf8("Chyba"), QMessageBox::Critical);
    return;
  }
  // Seeded with the edits' SN and IDN; the library receives them through the slots and can replace
  // them there.
  CallResults r(ToUtf16(parameters.cert_sn), ToUtf16(parameters.cert_idn));
  const bool visible = chbVisual->isChecked();
  if (sms) {
    const platform::Bstr jmeno = ToBstr(login), sms_kod = ToBstr(code);
    // Visible and non-visible calls take the same arguments, so a member pointer chooses between
    // them.
    const auto call = visible ? &ITVLDLL::SMSRun : &ITVLDLL::SMSRunNonVis;
    r.result = (server->*call)(
        zp.get(), r.ZP_Cert_SN.slot(), r.ZP_Cert_IDN.slot(), sluzba.get(), data_in.get(),
        jmeno.get(), sms_kod.get(), parameters.time_out, SoftwareInfo(), &r.ID_Podani,
        r.Chyba.slot(), r.Varovani.slot(), r.DataOut.slot(), r.Debug_internal_warning.slot(),
        r.Debug_XML_vyzva.slot(), r.Debug_XML_odpoved.slot());
  } else {
    const auto call = visible ? &ITVLDLL::Run : &ITVLDLL::RunNonVis;
    r.result = (server->*call)(
        zp.get(), r.ZP_Cert_SN.slot(), r.ZP_Cert_IDN.slot(), sluzba.get(), data_in.get(),
        parameters.time_out, SoftwareInfo(), &r.ID_Podani, r.Chyba.slot(), r.Varovani.slot(),
        r.DataOut.slot(), r.Debug_internal_warning.slot(), r.Debug_XML_vyzva.slot(),
        r.Debug_XML_odpoved.slot());
  }
  Finish(r);
}

void TfrmMain::btnGetSMSCodeClick() {
  if (!CheckZipDLL(this)) return;
  QString login, password;
  {
    // The dialog is scoped so that it is destroyed before the library call. The login is trimmed
    // and copied back into the main edit; the password is taken unchanged.
    TfrmSMSCode dialog(this);
    dialog.edtSMSLogin->setText(Trim(edtSMSLogin->text()));
    if (dialog.exec() != QDialog::Accepted) return;
    login = Trim(dialog.edtSMSLogin->text());
    edtSMSLogin->setText(login);
    password = dialog.edtSMSPass->text();
  }
  const platform::Bstr zp(ZPCodes[grpZP->ItemIndex()]);
  const Parameters parameters = OptionalParameters();
  std::u16string error;
  ITVLDLL* server = LibServer->DefaultInterface(&error);
  if (server == nullptr) {
    ShowMessage(this, FromUtf16(error), QString::fromUtf8("Chyba"), QMessageBox::Critical);
    return;
  }
  CallResults r(ToUtf16(parameters.cert_sn), ToUtf16(parameters.cert_idn));
  const platform::Bstr jmeno = ToBstr(login), heslo = ToBstr(password);
  // The visibility check box chooses the visible or non-visible SMS authentication call.
  const auto call = chbVisual->isChecked() ? &ITVLDLL::SMSAuth : &ITVLDLL::SMSAuthNonVis;
  r.result = (server->*call)(
      zp.get(), r.ZP_Cert_SN.slot(), r.ZP_Cert_IDN.slot(), jmeno.get(), heslo.get(),
      parameters.time_out, SoftwareInfo(), &r.ID_Podani, r.Chyba.slot(), r.Varovani.slot(),
      r.DataOut.slot(), r.Debug_internal_warning.slot(), r.Debug_XML_vyzva.slot(),
      r.Debug_XML_odpoved.slot());
  Finish(r);
}

void TfrmMain::Finish(CallResults& r) {
  // Only a verified answer names the server's certificate; otherwise the edits keep what the
  // person had there.
  if (AnswerVerified(r.result, r.Varovani.view())) {
    edtZP_Cert_SN->setText(FromUtf16(r.ZP_Cert_SN.view()));
    edtZP_Cert_IDN->setText(FromUtf16(r.ZP_Cert_IDN.view()));
  }
  // A modal output window shows the error, the warning, the filing ID, the data out and the debug
  // texts, and returns when it is closed.
  TfrmOutput output(this);
  output.ShowResult(r.Chyba.view(), r.Varovani.view(), r.ID_Podani, r.DataOut.view(),
                    r.Debug_internal_warning.view(), r.Debug_XML_vyzva.view(),
                    r.Debug_XML_odpoved.view());
  output.exec();
}

}  // namespace tarvelo_demo
