// TfrmOutput and its output viewer.
#include "demo/Output.h"

#include <QResizeEvent>

#include <string>

#include "demo/demo_controls.h"
#include "demo/output_text.h"
#include "platform/text/code_page.h"

namespace tarvelo_demo {
namespace {

// The size the controls' coordinates were laid out for. FormResize measures growth from it, and
// because it is also the minimum size, that growth is never negative.
constexpr int kDesignWidth = 640;
constexpr int kDesignHeight = 594;

// The length is passed explicitly, so the view need not end in a null character.
QString FromUtf16(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// SetLines: the memo takes `text` as lines (a line ends at CR, LF or CR LF).
void SetLines(QPlainTextEdit* memo, std::u16string_view text) {
  // Joining with LF gives one break per line ending. For example, "a\r\nb" and "a\rb" both show as
  // the two lines "a" and "b".
  QStringList lines;
  for (const std::u16string& line : SplitLines(text)) lines << FromUtf16(line);
  memo->setPlainText(lines.join(QChar(u'\n')));
}

// Wrapped memos, used for the warnings, get default scroll bars. Unwrapped ones, used for the XML,
// always show both bars so that long lines can be scrolled to.
QPlainTextEdit* Memo(QWidget* parent, int left, int top, int width, int height, bool wrap) {
  auto* memo = Place<QPlainTextEdit>(parent, left, top, width, height);
  memo->setReadOnly(true);
  memo->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  if (!wrap) {
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  return memo;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, int left, int top) {
  // The fixed size is 121 x 21. NoFocus keeps these read-only fields out of the tab order.
  auto* edit = Place<QLineEdit>(parent, left, top, 121, 21);
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  return edit;
}

QLabel* BoldLabel(QWidget* parent, int left, int top, const char* text) {
  // Place sizes the label with the plain font. After the bold font is set, adjustSize measures it
  // again so the wider bold caption is not cut off.
  auto* label = Place<QLabel>(parent, left, top, 0, 0, QString::fromUtf8(text));
  label->setFont(WindowFont(true));
  label->adjustSize();
  return label;
}

}  // namespace

// The empty QVariant means any image or style sheet the page refers to renders without it.
QVariant OutputDocument::loadResource(int /*type*/, const QUrl& /*name*/) { return {}; }

OutputBrowser::OutputBrowser(QWidget* parent) : QTextBrowser(parent) {
  // The browser gets a document that also refuses resources, so neither layer reads a file.
  setDocument(new OutputDocument(this));
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
}

QVariant OutputBrowser::loadResource(int /*type*/, const QUrl& /*name*/) { return {}; }

void LoadHTMLToBrowser(OutputBrowser* browser, std::string_view text) {
  // Clearing first keeps a blank result from leaving the previous call's page on screen.
  browser->clear();  // the blank page
  const std::string page = BrowserText(text);
  if (page.empty()) return;
  // The code page is chosen from the page text itself before it is widened for Qt.
  const std::u16string wide = platform::text::ToUtf16(page, BrowserCodePage(page));
  browser->setHtml(FromUtf16(wide));
}

TfrmOutput::TfrmOutput(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QString::fromUtf8("Demo aplikace - Výsledek komunikace s Tarvelo"));
  setFont(WindowFont());
  resize(kDesignWidth, kDesignHeight);
  // With this minimum, grow_x and grow_y in FormResize stay zero or more.
  setMinimumSize(kDesignWidth, kDesignHeight);
  setSizeGripEnabled(true);
  setModal(true);
  Label1 = BoldLabel(this, 12, 16, "ID_Podani:");
  edtID_Podani = ReadOnlyEdit(this, 84, 12);
  Label2 = BoldLabel(this, 12, 40, "Chyba:");
  edtChyba = ReadOnlyEdit(this, 84, 36);
  Label6 = BoldLabel(this, 228, 16, "Varování:");
  memoVarovani = Memo(this, 288, 12, 335, 45, true);
  Label7 = BoldLabel(this, 188, 64, "Interní varování:");
  memoInternalWarning = Memo(this, 288, 60, 335, 45, true);
  Label3 = BoldLabel(this, 12, 92, "Výstup:");
  wbOutput = Place<OutputBrowser>(this, 16, 112, 605, 221);
  wbOutput->setFocusPolicy(Qt::NoFocus);
  Label4 = BoldLabel(this, 12, 340, "XML vstupní požadavek");
  MemoXMLIn = Memo(this, 12, 356, 300, 157, false);
  Label5 = BoldLabel(this, 320, 340, "Odpověď (XML/HTML)");
  memoXMLOut = Memo(this, 320, 356, 298, 161, false);
  btnOK = Place<QPushButton>(this, 279, 524, 75, 25, QStringLiteral("OK"));
  btnOK->setFont(WindowFont(true));
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmOutput::ShowResult(std::u16string_view Chyba, std::u16string_view Varovani,
                            std::int64_t ID_Podani, std::u16string_view DataOut,
                            std::u16string_view Debug_internal_warning,
                            std::u16string_view Debug_XML_vyzva,
                            std::u16string_view Debug_XML_odpoved) {
  edtID_Podani->setText(QString::number(ID_Podani));
  edtChyba->setText(FromUtf16(Chyba));
  // DataOut is narrowed in the system ANSI code page, so LoadHTMLToBrowser works on 8-bit text.
  LoadHTMLToBrowser(wbOutput, platform::text::FromUtf16(DataOut, CP_ACP));
  // Only the request is masked; the answer is shown as received.
  SetLines(MemoXMLIn, MaskSmsPassword(Debug_XML_vyzva));
  SetLines(memoXMLOut, Debug_XML_odpoved);
  SetLines(memoVarovani, Varovani);
  SetLines(memoInternalWarning, Debug_internal_warning);
}

void TfrmOutput::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

// FormResize: the browser as wide as the window less twice its left margin; the memos follow
// the edges they are anchored to, and the button, anchored to the bottom alone, keeps its place
// to the window's horizontal centre.
void TfrmOutput::FormResize() {
  // For an 800 x 700 window, grow_x is 160 and grow_y is 106.
  const int grow_x = width() - kDesignWidth;
  const int grow_y = height() - kDesignHeight;
  // The browser's left edge stays at 16, so at 800 wide it becomes 768 wide.
  wbOutput->setGeometry(wbOutput->x(), wbOutput->y(), width() - 2 * wbOutput->x(),
                        wbOutput->height());
  memoVarovani->resize(335 + grow_x, memoVarovani->height());
  memoInternalWarning->resize(335 + grow_x, memoInternalWarning->height());
  // This memo keeps its width because memoXMLOut sits to its right; it only grows downward.
  MemoXMLIn->resize(MemoXMLIn->width(), 157 + grow_y);
  memoXMLOut->resize(298 + grow_x, 161 + grow_y);
  // At 800 x 700 the button moves to (359, 630).
  btnOK->move(279 + grow_x / 2, 524 + grow_y);
}

}  // namespace tarvelo_demo
