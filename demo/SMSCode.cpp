// TfrmSMSCode: the SMS code request dialog.
#include "demo/SMSCode.h"

#include <QDialogButtonBox>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyle>

#include "demo/demo_controls.h"

namespace tarvelo_demo {
namespace {

// The password edit shows "*" for each character, not the platform style's dot.
class StarPasswordStyle final : public QProxyStyle {
 public:
  // Only the password-character hint is changed; every other hint goes to the proxied style.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return u'*';
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

}  // namespace

TfrmSMSCode::TfrmSMSCode(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QString::fromUtf8("Demo aplikace - Žádost o SMS kód"));
  setFont(WindowFont());
  // The size is fixed; this dialog has no resize handling.
  setFixedSize(487, 196);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  setModal(true);
  Label1 = Place<QLabel>(
      this, 12, 12, 457, 52,
      QString::fromUtf8(
          "Vyplňte, prosím, přihlašovací jméno (konto) do Tarvelo a odpovídající heslo "
          "(používáte-li jej).\n"
          "Po stisku tlačítka \"Zažádat\" proběhne komunikace s Tarvelo a po úspěšném ověření "
          "jména\n"
          "a hesla Vám bude na mobilní telefon odeslána SMS zpráva s kódem, který použijete dále "
          "pro\n"
          "komunikaci s Tarvelo."));
  Label2 = Place<QLabel>(this, 12, 80, 0, 0, QString::fromUtf8("Přihlašovací jméno (konto):"));
  edtSMSLogin = Place<QLineEdit>(this, 148, 76, 121, 21);
  Label3 = Place<QLabel>(this, 12, 112, 0, 0, QString::fromUtf8("Heslo pro přihlášení:"));
  edtSMSPass = Place<QLineEdit>(this, 148, 108, 121, 21);
  edtSMSPass->setEchoMode(QLineEdit::Password);
  auto* stars = new StarPasswordStyle;
  // The edit is made the style's parent so the style is deleted with the edit, because setStyle
  // does not take ownership of it.
  stars->setParent(edtSMSPass);
  edtSMSPass->setStyle(stars);
  // The leading spaces keep the caption apart from the icon.
  btnZazadat = Place<QPushButton>(this, 148, 156, 105, 25, QString::fromUtf8("  Zažádat"));
  btnZazadat->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  btnZazadat->setDefault(true);
  // The platform's own cancel caption.
  QDialogButtonBox standard(QDialogButtonBox::Cancel);
  // The caption is taken from a temporary standard button box, so Cancel reads in Qt's translated
  // wording.
  BitBtn2 = Place<QPushButton>(this, 396, 156, 75, 25,
                               standard.button(QDialogButtonBox::Cancel)->text());
  BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  connect(btnZazadat, &QPushButton::clicked, this, [this] { btnZazadatClick(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSMSCode::btnZazadatClick() {
  // Trim drops characters below 33, so a login of spaces counts as blank. The password is not
  // checked.
  if (!Trim(edtSMSLogin->text()).isEmpty()) {
    accept();
    return;
  }
  ShowMessage(this,
              QString::fromUtf8("Pro získání SMS kódu musíte vyplnit přihlašovací jméno (konto)."),
              QString::fromUtf8("Upozornění"), QMessageBox::Warning);
  // After the warning, a blank login closes the dialog as Rejected instead of returning to
  // editing.
  reject();
}

}  // namespace tarvelo_demo
