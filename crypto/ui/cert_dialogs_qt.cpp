// The selection and view dialogs of certificates.
#include "crypto/ui/cert_dialogs_qt.h"

#include <openssl/bio.h>
#include <openssl/x509v3.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <ctime>

#include "crypto/certs/cert_dialogs.h"
#include "platform/crypt/name_string.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/ui/window_types.h"

namespace vardec::ui {
namespace {

using platform::crypt::CertContext;

// The size is passed explicitly, so every UTF-16 code unit is copied, including any embedded null.
QString Q(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// Gives the full name in X.500 string form, or an empty QString when the conversion yields
// nothing.
QString NameText(const X509_NAME* name) {
  auto text = platform::crypt::NameToString(name, platform::crypt::CERT_X500_NAME_STR);
  return text ? Q(*text) : QString();
}

// CommonNameOr: the name's common name, or its whole text when it has none.
QString CommonNameOr(const X509_NAME* name) {
  // A start position of -1 searches from the first entry, so only the first common name is used
  // when there are several.
  const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (at >= 0) {
    return Q(platform::crypt::AttributeValueToUtf16(
        X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at))));
  }
  return NameText(name);
}

// Formats the time in UTC as "YYYY-MM-DD HH:MM:SS UTC", which fits the 32-byte buffer. An
// unparsable time gives an empty string.
QString TimeText(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return QString();
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return QString::fromLatin1(buf);
}

// Writes each content byte as two uppercase hex digits with no separator: the bytes 0x01 0xAB
// become "01AB".
QString SerialText(X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  QString out;
  for (int i = 0; i < ASN1_STRING_length(serial); ++i) {
    out += QString::asprintf("%02X", ASN1_STRING_get0_data(serial)[i]);
  }
  return out;
}

// ExtensionsText: every extension as OpenSSL prints it, one block per extension.
QString ExtensionsText(X509* cert) {
  QString out;
  for (int i = 0; i < X509_get_ext_count(cert); ++i) {
    X509_EXTENSION* ext = X509_get_ext(cert, i);
    char oid[128];
    // With no_name 0, a known extension is shown by its name and an unknown one by its dotted
    // numbers.
    OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(ext), 0);
    const platform::crypt::BioPtr bio(BIO_new(BIO_s_mem()));
    // A buffer that can't be created skips that extension only.
    if (!bio) continue;
    // An extension that has no printer is dumped as its raw string instead.
    if (X509V3_EXT_print(bio.get(), ext, 0, 2) != 1) {
      ASN1_STRING_print(bio.get(), X509_EXTENSION_get_data(ext));
    }
    char* data = nullptr;
    // The memory buffer has no terminating null, so its length n bounds the conversion.
    const long n = BIO_get_mem_data(bio.get(), &data);
    out += QString::fromUtf8(oid) + (X509_EXTENSION_get_critical(ext) ? " (critical)" : "") +
           ":\n" + QString::fromUtf8(data, static_cast<qsizetype>(n)) + "\n";
  }
  return out;
}

// UsagesText: key usage and extended key usage, as their extensions print them.
QString UsagesText(X509* cert) {
  QString out;
  // Key usage comes first and extended key usage second, joined by "; ". Missing extensions are
  // skipped, so the result is empty when neither exists.
  for (int nid : {NID_key_usage, NID_ext_key_usage}) {
    const int at = X509_get_ext_by_NID(cert, nid, -1);
    if (at < 0) continue;
    const platform::crypt::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) continue;
    X509V3_EXT_print(bio.get(), X509_get_ext(cert, at), 0, 0);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    if (!out.isEmpty()) out += "; ";
    out += QString::fromUtf8(data, static_cast<qsizetype>(n));
  }
  return out;
}

// The rows follow details.certificates in order, so the row index returned in
// SelectCertificateChoice is an index into that vector.
platform::ui::DialogAnswer ShowSelection(const platform::ui::DialogRequest& request,
                                         const certs::SelectCertificateDetails& details) {
  QDialog dialog;
  dialog.setObjectName("vardec.select_certificate");
  dialog.setWindowTitle(Q(request.caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* prompt = new QLabel(Q(request.text), &dialog);
  prompt->setWordWrap(true);
  layout->addWidget(prompt);
  auto* list = new QTreeWidget(&dialog);
  list->setObjectName("certificates");
  list->setRootIsDecorated(false);
  list->setColumnCount(3);
  list->setHeaderLabels({QString::fromUtf8("Vystaveno pro"), QString::fromUtf8("Vystavitel"),
                         QString::fromUtf8("Platnost do")});
  for (const auto& cert : details.certificates) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, CommonNameOr(X509_get_subject_name(cert->x509())));
    item->setText(1, CommonNameOr(X509_get_issuer_name(cert->x509())));
    item->setText(2, TimeText(X509_get0_notAfter(cert->x509())));
  }
  // Each column as wide as its longest text: a name or issuer is not cut off.
  for (int c = 0; c < list->columnCount(); ++c) list->resizeColumnToContents(c);
  // The first row is made current, so OK chosen without any click picks the first certificate.
  if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("Storno"));
  // With no certificates OK stays disabled, and only Cancel can close the dialog.
  buttons->button(QDialogButtonBox::Ok)->setEnabled(list->topLevelItemCount() > 0);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // A double-click accepts the dialog with the clicked row current.
  QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  dialog.resize(560, 320);
  if (dialog.exec() != QDialog::Accepted) return {IDCANCEL, {}, {}};
  const int row = list->indexOfTopLevelItem(list->currentItem());
  // Accepted with no current row, the answer is the same as a cancel.
  if (row < 0) return {IDCANCEL, {}, {}};
  return {IDOK, {}, certs::SelectCertificateChoice{static_cast<std::size_t>(row)}};
}

platform::ui::DialogAnswer ShowView(const platform::ui::DialogRequest& request,
                                    const certs::ViewCertificateDetails& details) {
  // Returns before the wait pointer is set, so there is nothing to restore.
  if (!details.certificate) return {};
  // The wait pointer from now until the view is up; the pointer as it was afterwards.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool waiting = true;
  // The flag makes the restore happen at most once, though the timer and the line after exec both
  // call this.
  const auto stop_waiting = [&waiting] {
    if (waiting) QApplication::restoreOverrideCursor();
    waiting = false;
  };
  X509* x = details.certificate->x509();
  QDialog dialog;
  dialog.setObjectName("vardec.view_certificate");
  dialog.setWindowTitle(request.caption.empty() ? QString::fromUtf8("Certifikát")
                                                : Q(request.caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* form = new QFormLayout();
  // Each field is a selectable, wrapping label with an object name, so it can be found by name.
  auto add = [&](const char* object, const char* label, const QString& value) {
    auto* field = new QLabel(value, &dialog);
    field->setObjectName(object);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    field->setWordWrap(true);
    form->addRow(QString::fromUtf8(label), field);
  };
  add("subject", "Vystaveno pro:", NameText(X509_get_subject_name(x)));
  add("issuer", "Vystavitel:", NameText(X509_get_issuer_name(x)));
  add("serial", "Sériové číslo:", SerialText(x));
  add("validity",
      "Platnost:", TimeText(X509_get0_notBefore(x)) + " - " + TimeText(X509_get0_notAfter(x)));
  add("usages", "Použití klíče:", UsagesText(x));
  layout->addLayout(form);
  auto* extensions = new QPlainTextEdit(ExtensionsText(x), &dialog);
  extensions->setObjectName("extensions");
  extensions->setReadOnly(true);
  layout->addWidget(extensions);
  if (!details.chain.empty()) {
    auto* chain = new QTreeWidget(&dialog);
    chain->setObjectName("chain");
    chain->setHeaderHidden(true);
    QTreeWidgetItem* parent = nullptr;
    // The chain from its anchor down to the certificate.
    for (auto it = details.chain.rbegin(); it != details.chain.rend(); ++it) {
      auto* item = parent == nullptr ? new QTreeWidgetItem(chain) : new QTreeWidgetItem(parent);
      item->setText(0, CommonNameOr(X509_get_subject_name((*it)->x509())));
      parent = item;
    }
    chain->expandAll();
    layout->addWidget(chain);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  dialog.resize(600, 480);
  // Runs from the dialog's own loop, once it is shown.
  QTimer::singleShot(0, &dialog, stop_waiting);
  dialog.exec();
  // Restores the pointer when exec returned before the timer fired. The timer is tied to the
  // dialog, so it can't fire later.
  stop_waiting();
  // The view answers IDOK however it was closed.
  return {IDOK, {}, {}};
}

}  // namespace

platform::ui::DialogAnswer CertDialogService::Show(const platform::ui::DialogRequest& request) {
  // Widgets need a QApplication: with none, or with only a core application, the answer is {} with
  // result 0.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return {};
  if (request.kind == certs::kSelectCertificateDialog) {
    // The pointer form of any_cast returns null on a type mismatch, so details of the wrong type
    // give {} rather than a throw.
    if (const auto* d = std::any_cast<certs::SelectCertificateDetails>(&request.details)) {
      return ShowSelection(request, *d);
    }
  } else if (request.kind == certs::kViewCertificateDialog) {
    if (const auto* d = std::any_cast<certs::ViewCertificateDetails>(&request.details)) {
      return ShowView(request, *d);
    }
  }
  return {};
}

}  // namespace vardec::ui
