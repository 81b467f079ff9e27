// The four windows: each built from its request's details, run modally, answered with the
// button that ended it and what the user left in it.
#include "crypto/ui/module_dialogs_qt.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "crypto/certs/module_dialogs.h"
#include "crypto/ui/list_tips.h"
#include "platform/ui/window_types.h"

namespace vardec::ui {
namespace {

using platform::ui::DialogAnswer;
using platform::ui::DialogRequest;

QString Q(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
// U converts edited texts and chosen paths back for the answers.
std::u16string U(const QString& s) { return s.toStdU16String(); }

// The two symbols of the list: a green tick for a valid signature, a red disc with a white
// cross for an invalid one.
QIcon Symbol(bool valid) {
  // A transparent background lets the row's own colours show around the symbol.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (valid) {
    p.setPen(QPen(QColor(0, 150, 0), 3));
    p.drawPolyline(QPolygon({QPoint(2, 8), QPoint(6, 12), QPoint(14, 3)}));
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 0, 0));
    p.drawEllipse(1, 1, 14, 14);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(5, 5, 11, 11);
    p.drawLine(11, 5, 5, 11);
  }
  return QIcon(pixmap);
}

// Colours all three cells of an invalid row.
constexpr QRgb kInvalidText = qRgb(160, 0, 0);

// The results list: rows sorted by the layout, refilled after every heading click.
class SignVerWindow : public QDialog {
 public:
  // content_ is kept by reference, so the content must outlive the window; ShowSignVer keeps it
  // alive for the whole exec(). layout_ is a copy that heading clicks change and Layout() hands
  // back.
  SignVerWindow(const DialogRequest& request, const SignVerContent& content)
      : content_(content), layout_(content.layout) {
    setWindowTitle(Q(request.caption));
    auto* box = new QVBoxLayout(this);
    auto* summary = new QLabel(Q(request.text));
    summary->setObjectName("summary");
    box->addWidget(summary);
    list_ = new QTreeWidget;
    list_->setObjectName("signatures");
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // itemEntered only fires while no button is pressed if mouse tracking is on; the hand cursor
    // depends on it.
    list_->setMouseTracking(true);
    // Exactly three columns: headings[0..2] and widths[0..2] are read without a size check.
    list_->setHeaderLabels({Q(content.headings[0]), Q(content.headings[1]),
                            Q(content.headings[2])});
    for (int c = 0; c < 3; ++c) list_->setColumnWidth(c, layout_.widths[c]);
    list_->header()->setSectionsClickable(true);
    list_->header()->setSortIndicatorShown(true);
    list_->header()->setStretchLastSection(false);
    list_->setMinimumSize(560, 180);
    ShowTipsPromptly(list_);
    box->addWidget(list_);
    auto* ok = new QPushButton("OK");
    ok->setObjectName("ok");
    ok->setDefault(true);
    box->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The shown code passes layout_ to SignVerHeaderClick and then refills, so the row order
    // follows whatever sort column and direction it leaves.
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
      SignVerHeaderClick(&layout_, column);
      Fill();
    });
    connect(list_, &QTreeWidget::itemEntered, this, [this](QTreeWidgetItem* item, int column) {
      const bool hand = column == 1 && HasCertificate(item);
      list_->viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });
    // Below the rows no item is entered: the hand must not stay from the last certificate.
    connect(list_, &QAbstractItemView::viewportEntered, this,
            [this] { list_->viewport()->setCursor(Qt::ArrowCursor); });
    // view gets the row's slot, not its visual position, because sorting reorders the items. A row
    // without a certificate, or a missing view callback, does nothing.
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
      if (column == 1 && HasCertificate(item) && content_.view) content_.view(Slot(item));
    });
    // Filled before measuring, so resizeColumnToContents sees the real numbers and times.
    Fill();
    // The number beside its symbol and the signing time have one short form each: their columns
    // open wide enough for it and for their headings, whatever width was stored (the stored
    // defaults fit a smaller font than the machine's).
    for (int c : {0, 2}) {
      list_->resizeColumnToContents(c);
      // A stored width of 8 for the number column grows to the content's width. A stored width
      // wider than the content is kept.
      list_->setColumnWidth(c, std::max(layout_.widths[c], list_->columnWidth(c)));
    }
  }

  // Sort state comes from layout_, and widths are read back from the list, so widths the user
  // dragged are kept. In the test, column 1 set to 200 comes back as 200.
  SignVerLayout Layout() const {
    SignVerLayout out = layout_;
    for (int c = 0; c < 3; ++c) out.widths[c] = list_->columnWidth(c);
    return out;
  }

 private:
  // The slot stored in column 0's UserRole survives sorting and maps an item back to its entry in
  // content_.rows.
  static int Slot(const QTreeWidgetItem* item) { return item->data(0, Qt::UserRole).toInt(); }
  // A linear search; a slot that matches no row counts as having no certificate.
  bool HasCertificate(const QTreeWidgetItem* item) const {
    const int slot = Slot(item);
    for (const SignVerRow& row : content_.rows) {
      if (row.slot == slot) return !row.certificate.empty();
    }
    return false;
  }

  void Fill() {
    // Sorts a copy, so content_.rows keeps its order and every refill starts from it.
    std::vector<SignVerRow> rows = content_.rows;
    SortSignVerRows(&rows, layout_);
    list_->clear();
    for (const SignVerRow& row : rows) {
      auto* item = new QTreeWidgetItem({Q(row.number), Q(row.certificate), Q(row.time)});
      item->setIcon(0, Symbol(row.valid));
      item->setData(0, Qt::UserRole, row.slot);
      for (int c = 0; c < 3; ++c) {
        // The same tip sits on every cell, so it appears wherever the row is hovered.
        item->setToolTip(c, Q(row.tip));
        if (!row.valid) item->setForeground(c, QColor(kInvalidText));
      }
      // The underline marks the cells a click opens through view.
      if (!row.certificate.empty()) {
        QFont link = item->font(1);
        link.setUnderline(true);
        item->setFont(1, link);
      }
      list_->addTopLevelItem(item);
    }
    // Qt's header draws AscendingOrder as a downward triangle; the list shows the upward one when
    // the smaller comes first.
    list_->header()->setSortIndicator(
        layout_.sortColumn, layout_.ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }

  const SignVerContent& content_;
  SignVerLayout layout_;
  QTreeWidget* list_ = nullptr;
};

// details carries the layout even on cancel, so the caller can keep widths and sort order either
// way.
DialogAnswer ShowSignVer(const DialogRequest& request, const SignVerContent& content) {
  SignVerWindow window(request, content);
  const int result = window.exec();
  DialogAnswer answer;
  answer.result = result == QDialog::Accepted ? IDOK : IDCANCEL;
  answer.details = window.Layout();
  return answer;
}

DialogAnswer ShowDefaultOptions(const DialogRequest& request,
                                const DefaultOptionsContent& content) {
  QDialog dialog;
  dialog.setWindowTitle(Q(request.caption));
  auto* box = new QVBoxLayout(&dialog);
  box->addWidget(new QLabel(Q(content.serverLabel)));
  auto* server = new QLineEdit(Q(content.server));
  server->setObjectName("server");
  // 511 characters is the most either field accepts.
  server->setMaxLength(511);
  box->addWidget(server);
  box->addWidget(new QLabel(Q(content.policyLabel)));
  auto* policy = new QLineEdit(Q(content.policy));
  policy->setObjectName("policy");
  policy->setMaxLength(511);
  box->addWidget(policy);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText("OK");
  buttons->button(QDialogButtonBox::Cancel)->setText(Q(content.cancel));
  box->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  dialog.setMinimumWidth(420);
  DialogAnswer answer;
  // On cancel details stay empty; the test checks has_value() is false.
  if (dialog.exec() != QDialog::Accepted) {
    answer.result = IDCANCEL;
    return answer;
  }
  answer.result = IDOK;
  // The fields are read after exec() returns; they still exist because the dialog owns them until
  // this scope ends.
  answer.details = DefaultOptionsResult{U(server->text()), U(policy->text())};
  return answer;
}

DialogAnswer ShowNoCert(const DialogRequest& request, const NoCertContent& content) {
  QDialog dialog;
  dialog.setWindowTitle(Q(request.caption));
  auto* box = new QVBoxLayout(&dialog);
  // Two wrapped, centred lines: the request's text first, then the content's second line.
  for (const std::u16string* line : {&request.text, &content.secondLine}) {
    auto* label = new QLabel(Q(*line));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    box->addWidget(label);
  }
  // There is only one button; Escape and the close box still reject, giving IDCANCEL.
  auto* ok = new QPushButton("&OK");
  ok->setDefault(true);
  box->addWidget(ok, 0, Qt::AlignHCenter);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  dialog.setMinimumWidth(380);
  DialogAnswer answer;
  answer.result = dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  return answer;
}

DialogAnswer ShowFileName(const DialogRequest& request, const FileNameContent& content) {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (!request.caption.empty()) dialog.setWindowTitle(Q(request.caption));
  dialog.setAcceptMode(content.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving allows any name. Otherwise multiselect allows several existing files, and without it
  // only one.
  dialog.setFileMode(content.save          ? QFileDialog::AnyFile
                     : content.multiselect ? QFileDialog::ExistingFiles
                                           : QFileDialog::ExistingFile);
  if (!content.folder.empty()) dialog.setDirectory(Q(content.folder));
  if (!content.file.empty()) dialog.selectFile(Q(content.file));
  QStringList filters;
  for (const auto& [description, pattern] : content.filters) {
    // Qt separates patterns with spaces, so {u"Texty", u"*.txt;*.log"} becomes "Texty (*.txt
    // *.log)".
    filters << Q(description) + " (" + Q(pattern).replace(';', ' ') + ")";
  }
  // With no filters, the dialog keeps its own default filter.
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  DialogAnswer answer;
  if (dialog.exec() != QDialog::Accepted) {
    answer.result = IDCANCEL;
    return answer;
  }
  FileNameResult result;
  // Every selected path is returned, one for each file chosen.
  for (const QString& path : dialog.selectedFiles()) result.paths.push_back(U(path));
  answer.result = IDOK;
  answer.details = std::move(result);
  return answer;
}

}  // namespace

DialogAnswer ModuleDialogsService::Show(const DialogRequest& request) {
  // Same QApplication check as the provider window: without it, nothing is shown.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return {};
  // A known kind whose details hold another type falls through to the empty answer.
  if (request.kind == kSignVerDialog) {
    if (const auto* c = std::any_cast<SignVerContent>(&request.details)) return ShowSignVer(request, *c);
  } else if (request.kind == kDefaultOptionsDialog) {
    if (const auto* c = std::any_cast<DefaultOptionsContent>(&request.details)) {
      return ShowDefaultOptions(request, *c);
    }
  } else if (request.kind == kNoCertDialog) {
    if (const auto* c = std::any_cast<NoCertContent>(&request.details)) return ShowNoCert(request, *c);
  } else if (request.kind == kFileNameDialog) {
    if (const auto* c = std::any_cast<FileNameContent>(&request.details)) {
      return ShowFileName(request, *c);
    }
  }
  // An unknown kind, or mismatched details, gets the empty answer, result 0.
  return {};
}

}  // namespace vardec::ui
