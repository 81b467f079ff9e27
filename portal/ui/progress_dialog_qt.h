// The communication dialog's window on Qt Widgets: a fixed dialog frame with its caption, the
// label and the progress band, reporting paints and close requests to the dialog's logic.
#pragma once

#include <QDialog>
#include <vector>

#include "portal/exchange/progress_window.h"

class QLabel;

namespace tarvelo::ui {

// BandImage: the image control holding the band; it paints the columns it was given.
class BandImage final : public QWidget {
 public:
  explicit BandImage(QWidget* parent);
  void SetColumns(const std::vector<RgbColor>& columns);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<RgbColor> columns_;
};

// ProgressDialog: the window; `events` (not owned) outlives it.
class ProgressDialog final : public QDialog, public ProgressWindow {
 public:
  explicit ProgressDialog(ProgressWindowEvents* events);
  ~ProgressDialog() override;

  // ProgressWindow.
  void Show() override;
  void Hide() override;
  void SetBand(const std::vector<RgbColor>& columns) override;
  void SetBusyCursor(bool busy) override;
  RgbColor ButtonFaceColor() override;

  QLabel* label() const { return label_; }
  BandImage* band() const { return band_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  ProgressWindowEvents* events_;
  QLabel* label_;
  BandImage* band_;
};

}  // namespace tarvelo::ui
