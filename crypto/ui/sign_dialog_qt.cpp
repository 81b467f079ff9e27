// The confirmation window of a create operation, built from the content the module filled in.
#include "crypto/ui/sign_dialog_qt.h"

#include <QApplication>
#include <QDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "crypto/create/sign_dialog.h"
#include "crypto/ui/file_opener.h"
#include "crypto/ui/list_tips.h"
#include "platform/ui/window_types.h"

namespace vardec::ui {
namespace {

// Copies the UTF-16 text into a QString using its explicit length, so an embedded null character
// does not cut it short; every text from the content passes through here.
QString Q(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// FileIcon: the icon theme's small icon for the file's type, else the file system's own.
QIcon FileIcon(const QString& path, const QMimeType& type) {
  // Tries the theme icon named for the exact type first (text/plain gives "text-plain"), then the
  // type's generic icon. Only when the theme has neither does it ask QFileIconProvider, which
  // looks at the file itself.
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) icon = QFileIconProvider().icon(QFileInfo(path));
  return icon;
}

}  // namespace

// Builds the window from top to bottom out of the content and runs it modally. The lambdas below
// hold pointers into request.details and a reference to the stack dialog. These stay valid
// whenever the lambdas can fire, because the child widgets and their connections are destroyed
// with the dialog when Show returns.
platform::ui::DialogAnswer SignDialogService::Show(const platform::ui::DialogRequest& request) {
  if (request.kind != kSignDialog) return {};
  // Widgets need a QApplication, so a plain QCoreApplication, or no application at all, gives the
  // empty answer.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return {};
  // The pointer form of any_cast returns null instead of throwing when details holds some other
  // type.
  const auto* content = std::any_cast<SignDialogContent>(&request.details);
  if (content == nullptr) return {};

  QDialog dialog;
  dialog.setWindowTitle(Q(content->title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* message_label = new QLabel(Q(content->messageLabel));
  message_label->setObjectName("messageLabel");
  layout->addWidget(message_label);
  // Only one of the file list and the read-only preview is built, never both; the tests tell them
  // apart by object name.
  if (content->showFiles) {
    auto* list = new QTreeWidget;
    list->setObjectName("fileList");
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHeaderLabels({Q(content->fileColumn)});
    const QMimeDatabase types;
    for (const FileListRow& row : content->files) {
      const QString path = Q(row.path);
      const QMimeType type = types.mimeTypeForFile(path);
      // comment() is the readable description of the type; when the database has none, the MIME
      // name itself, such as "text/plain", is shown instead.
      const QString type_name = type.comment().isEmpty() ? type.name() : type.comment();
      auto* item = new QTreeWidgetItem(list, {path});
      item->setIcon(0, FileIcon(path, type));
      item->setToolTip(0, Q(row.TipWithType(content->typeLabel, type_name.toStdU16String())));
    }
    ShowTipsPromptly(list);
    // A double click passes the row's text, which is the full path, to the desktop opener with the
    // dialog as parent, so a program chooser it raises sits over this modal window.
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog,
                     [&dialog](QTreeWidgetItem* item, int) {
                       OpenWithDesktop(item->text(0), &dialog);
                     });
    layout->addWidget(list);
  } else {
    auto* preview = new QPlainTextEdit(Q(content->preview));
    preview->setObjectName("preview");
    preview->setReadOnly(true);
    layout->addWidget(preview);
  }
  auto* hash_label = new QLabel(Q(content->hashLabel));
  hash_label->setObjectName("hashLabel");
  layout->addWidget(hash_label);
  auto* hash = new QLabel(Q(content->hashText));
  hash->setObjectName("hashText");
  hash->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(hash);

  // Exactly three certificate slots are read. Each slot's line label is made even when unused, but
  // the change button and link only when used, so change1 does not exist for an unused second
  // slot.
  for (int i = 0; i < 3; ++i) {
    const SignDialogCert& cert = content->certs[i];
    auto* line = new QLabel(Q(cert.line));
    line->setObjectName(QString("line%1").arg(i));
    layout->addWidget(line);
    if (!cert.used) continue;
    auto* row = new QHBoxLayout;
    auto* change = new QPushButton(Q(content->changeCaption));
    change->setObjectName(QString("change%1").arg(i));
    change->setEnabled(cert.canChange);
    auto* link = new QLabel(Q(cert.identification));
    link->setObjectName(QString("link%1").arg(i));
    // Blue text on the button face; a click opens the certificate.
    link->setStyleSheet("color: rgb(0, 0, 255);");
    // The hand cursor shows only when a view callback exists; the click handler checks for the
    // callback again before calling it.
    link->setCursor(content->view ? Qt::PointingHandCursor : Qt::ArrowCursor);
    link->setTextFormat(Qt::RichText);
    // The identification is HTML-escaped because the label is rich text; a name containing "<" or
    // "&" would otherwise be read as markup.
    link->setText(QString("<a href=\"#\" style=\"color: rgb(0, 0, 255);\">%1</a>")
                      .arg(Q(cert.identification).toHtmlEscaped()));
    QObject::connect(link, &QLabel::linkActivated, [content, i](const QString&) {
      if (content->view) content->view(i);
    });
    QObject::connect(change, &QPushButton::clicked, [content, link, i] {
      if (!content->change) return;
      // An empty optional from change leaves the link as it was. A returned string replaces the
      // link text, as with "Petr [2049-12-31][3005](CA)" in the test.
      if (auto id = content->change(i))
        link->setText(QString("<a href=\"#\" style=\"color: rgb(0, 0, 255);\">%1</a>")
                          .arg(Q(*id).toHtmlEscaped()));
    });
    row->addWidget(change);
    row->addWidget(link, 1);
    layout->addLayout(row);
  }

  auto* bottom = new QHBoxLayout;
  auto* question = new QLabel(Q(content->question));
  question->setObjectName("question");
  bottom->addWidget(question, 1);
  auto* yes = new QPushButton(Q(content->yes));
  yes->setObjectName("yes");
  // Yes is the default button, so Enter answers Yes.
  yes->setDefault(true);
  auto* no = new QPushButton(Q(content->no));
  no->setObjectName("no");
  auto* cancel = new QPushButton(Q(content->cancel));
  cancel->setObjectName("cancel");
  bottom->addWidget(yes);
  bottom->addWidget(no);
  bottom->addWidget(cancel);
  layout->addLayout(bottom);
  auto* version = new QLabel(Q(content->version));
  version->setObjectName("version");
  layout->addWidget(version);

  // Escape and the close box reject, which is Cancel.
  QObject::connect(yes, &QPushButton::clicked, [&dialog] { dialog.done(IDYES); });
  QObject::connect(no, &QPushButton::clicked, [&dialog] { dialog.done(IDNO); });
  QObject::connect(cancel, &QPushButton::clicked, [&dialog] { dialog.done(IDCANCEL); });
  const int result = dialog.exec();
  // Any exec() result other than IDYES or IDNO, including the Rejected code from Escape or the
  // close box, becomes IDCANCEL.
  return {result == IDYES || result == IDNO ? result : IDCANCEL, {}, {}};
}

}  // namespace vardec::ui
