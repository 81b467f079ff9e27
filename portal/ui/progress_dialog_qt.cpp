// The communication dialog's window on Qt Widgets.
#include "portal/ui/progress_dialog_qt.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "portal/base/progress_band.h"

namespace tarvelo::ui {

BandImage::BandImage(QWidget* parent) : QWidget(parent) {
  setGeometry(12, 36, kBandWidth, kBandHeight);
}

void BandImage::SetColumns(const std::vector<RgbColor>& columns) {
  columns_ = columns;
  update();
}

void BandImage::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  for (std::size_t x = 0; x < columns_.size(); ++x) {
    const RgbColor& c = columns_[x];
    painter.setPen(QColor(c.red, c.green, c.blue));
    painter.drawLine(static_cast<int>(x), 0, static_cast<int>(x), height() - 1);
  }
}

namespace {

// The dialog's own icon: a dark square crossed by the progress band.
QIcon DialogIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1F, 0x4E, 0x79));
  painter.drawRoundedRect(2, 2, 28, 28, 5, 5);
  QLinearGradient band(4, 0, 28, 0);
  band.setColorAt(0.0, QColor(0xF0, 0xF0, 0xF0));
  band.setColorAt(0.5, Qt::black);
  band.setColorAt(1.0, QColor(0xF0, 0xF0, 0xF0));
  painter.setBrush(band);
  painter.drawRect(4, 14, 24, 5);
  return QIcon(pixmap);
}

}  // namespace

ProgressDialog::ProgressDialog(ProgressWindowEvents* events)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      events_(events) {
  setWindowTitle(QStringLiteral("Komunikace s Tarvelo"));
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(292, 52);
  setWindowIcon(DialogIcon());
  const QString text = QString::fromUtf8("Probíhá komunikace s Tarvelo, čekejte, prosím.");
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  // Where the font is missing, a wider substitute is made smaller until the text fits the
  // label's fixed place.
  while (font.pointSizeF() > 5 && QFontMetrics(font).horizontalAdvance(text) > 247) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  setFont(font);

  label_ = new QLabel(text, this);
  label_->setGeometry(24, 16, 247, 13);
  band_ = new BandImage(this);
}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::Show() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
  show();
}

void ProgressDialog::Hide() { hide(); }

void ProgressDialog::SetBand(const std::vector<RgbColor>& columns) { band_->SetColumns(columns); }

void ProgressDialog::SetBusyCursor(bool busy) {
  if (busy) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
}

RgbColor ProgressDialog::ButtonFaceColor() {
  QColor c = palette().color(QPalette::Button);
  return RgbColor{static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()),
                  static_cast<BYTE>(c.blue())};
}

void ProgressDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  events_->FormPaint();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  // The logic decides and, when it allows the close, ends its modal run; the window itself
  // goes only when the logic hides it.
  events_->FormCloseQuery();
  event->ignore();
}

// Escape closes a dialog only through the logic, as the close box does.
void ProgressDialog::reject() {}

}  // namespace tarvelo::ui
