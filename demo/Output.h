// Unit Output: the result window that shows what one call of the portal library gave back, and
// its viewer of the portal's output document.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>

#include <cstdint>
#include <string_view>

namespace tarvelo_demo {

// OutputDocument: the viewer's document; it loads no resource. (A document would otherwise read
// a local file itself when its browser gives nothing.)
class OutputDocument : public QTextDocument {
 public:
  explicit OutputDocument(QObject* parent) : QTextDocument(parent) {}

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

// OutputBrowser: the output viewer. It renders HTML or text and nothing else: links are not
// followed, and no image, style sheet or other resource is loaded from the network or disk.
class OutputBrowser : public QTextBrowser {
 public:
  explicit OutputBrowser(QWidget* parent);
  // loadResource: always nothing.
  QVariant loadResource(int type, const QUrl& name) override;
};

// LoadHTMLToBrowser: shows the 8-bit `text` in `browser`: a blank page first; nothing more when
// `text` is blank; else the text of BrowserText (output_text.h), read in BrowserCodePage.
void LoadHTMLToBrowser(OutputBrowser* browser, std::string_view text);

// TfrmOutput: the modal result window, filled by ShowResult.
class TfrmOutput : public QDialog {
 public:
  explicit TfrmOutput(QWidget* owner);

  // ShowResult: fills the window with the results of one call; the request text is shown with
  // the SMS password hidden.
  void ShowResult(std::u16string_view Chyba, std::u16string_view Varovani, std::int64_t ID_Podani,
                  std::u16string_view DataOut, std::u16string_view Debug_internal_warning,
                  std::u16string_view Debug_XML_vyzva, std::u16string_view Debug_XML_odpoved);

  QLabel* Label1;
  QLineEdit* edtID_Podani;
  QLabel* Label2;
  QLineEdit* edtChyba;
  QLabel* Label6;
  QPlainTextEdit* memoVarovani;
  QLabel* Label7;
  QPlainTextEdit* memoInternalWarning;
  QLabel* Label3;
  OutputBrowser* wbOutput;
  QLabel* Label4;
  QPlainTextEdit* MemoXMLIn;
  QLabel* Label5;
  QPlainTextEdit* memoXMLOut;
  QPushButton* btnOK;

 protected:
  // resizeEvent: FormResize, and the anchored controls follow the window's edges.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormResize();
};

}  // namespace tarvelo_demo
