// Unit SMSCode: the dialog that collects the login name and the password before the demo asks
// the portal for an SMS code.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tarvelo_demo {

// TfrmSMSCode: modal, centred on its owner. Ends with Accepted only through "  Zažádat" with
// a login that is not blank; a blank login gives a warning and ends with Rejected.
class TfrmSMSCode : public QDialog {
 public:
  explicit TfrmSMSCode(QWidget* owner);

  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* edtSMSLogin;
  QLabel* Label3;
  QLineEdit* edtSMSPass;
  QPushButton* btnZazadat;
  QPushButton* BitBtn2;

  void btnZazadatClick();
};

}  // namespace tarvelo_demo
