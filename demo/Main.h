// Unit Main: the demo's main window. A person picks the insurer, the service, the files and the
// way of authentication, sends the filing (or asks for an SMS code) through the portal library's
// COM object, and reads the outcome in the result window.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <array>
#include <memory>

#include "demo/demo_controls.h"
#include "demo/lib_server.h"
#include "portal/interface/ITVLDLL.h"

class QApplication;
class QFileDialog;

namespace tarvelo_demo {

// ZPCodes: the insurer code sent for each item of grpZP.
inline constexpr std::array<const char16_t*, 8> ZPCodes = {
    u"HOLVA", u"MIRT", u"SELK", u"DOVRA", u"KARNO", u"TVL", u"PILOT", u"PILOT-TVL"};
// SluzbaCodes: the service code sent for each item of grpSluzba (also its caption).
inline constexpr std::array<const char16_t*, 15> SluzbaCodes = {
    u"VYU",      u"HOZ",    u"PPPZ",      u"VERPOJ",    u"VERZZ",
    u"ORL",      u"PRESMER", u"SCHRANKA", u"EXE_PO",    u"EXE_FO",
    u"P2_IMPORT", u"NOVY_CERT", u"SCHRANKA_PODANI", u"BZD", u"HDN"};

// StartApplication: the program start's settings of `app`: its title and Qt's own texts in
// Czech.
void StartApplication(QApplication* app);

// CheckZipDLL: true when the compression library the portal loads can be loaded; otherwise an
// error box over `owner` says what is missing.
bool CheckZipDLL(QWidget* owner);

// TfrmMain: the main window. Its controls keep the names of the original form; the handlers
// are public so that a driver can run them as a click would.
class TfrmMain : public QWidget {
 public:
  TfrmMain();
  ~TfrmMain() override;

  QWidget* pnlLogo;
  QLabel* ImgPortal;
  QLabel* Label1;
  QLabel* Label7;
  QGroupBox* gbCert;
  QLabel* Label11;
  QCheckBox* chbCertAuth;
  QGroupBox* gbSMS;
  QLabel* Label12;
  QLineEdit* edtSMSLogin;
  QLabel* Label13;
  QLineEdit* edtSMSCode;
  QCheckBox* chbSMSAuth;
  QLabel* Label2;
  RadioGroup* grpZP;
  QLabel* Label3;
  RadioGroup* grpSluzba;
  QCheckBox* chbParametry;
  QGroupBox* grpParametry;
  QLabel* Label8;
  QSpinBox* ceTimeOut;
  QLabel* Label6;
  QLabel* Label9;
  QLineEdit* edtZP_Cert_SN;
  QLabel* Label10;
  QLineEdit* edtZP_Cert_IDN;
  QLabel* Label4;
  QGroupBox* grpSoubory;
  QLabel* Label5;
  QListWidget* lbFiles;
  QPushButton* btnAppendFileItem;
  QPushButton* btnDelFileItem;
  QPushButton* btnClearFileList;
  QCheckBox* chbVisual;
  QPushButton* btnGetSMSCode;
  QPushButton* btnOdeslat;
  QPushButton* bntKonec1;
  QFileDialog* OpenDlg;

  void btnOdeslatClick();
  void btnGetSMSCodeClick();
  // The authentication pair: `by_user` stands for a click (a sender); false for a call of the
  // program's own.
  void chbSMSAuthClick(bool by_user);
  void chbCertAuthClick(bool by_user);
  void chbParametryClick();
  void btnAppendFileItemClick();
  void btnDelFileItemClick();
  void btnClearFileListClick();
  void lbFilesClick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  // AuthClick: one box of the pair clicked or run; the other box and its group follow.
  void AuthClick(bool by_user, QCheckBox* box, QGroupBox* group, QCheckBox* other,
                 void (TfrmMain::*other_click)(bool));
  // The optional parameters of steps 4-5: the expected certificate and the time-out.
  struct Parameters {
    QString cert_sn;
    QString cert_idn;
    SHORT time_out = 300;
  };
  Parameters OptionalParameters() const;
  // Finish: steps 7-9 of a send: adopt the server's certificate from a verified answer, show
  // the result window.
  void Finish(CallResults& results);
  // DataIn: the listed paths that exist as files, joined by "|".
  QString AddFileToList() const;
  SWInfoRec SoftwareInfo() const;

  bool FInClick = false;
  platform::Bstr nazev_, verze_, vyrobce_, helpline_;  // FSWInfo's strings
  std::unique_ptr<TTVLDLL> LibServer;  // freed when the window closes
};

}  // namespace tarvelo_demo
