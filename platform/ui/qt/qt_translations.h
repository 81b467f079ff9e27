// Qt's own texts (the standard buttons, the file dialog) in Czech, the language of the desktop
// the system was made for: loaded where an application object of ours starts.
#pragma once

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform::ui::qt {

// InstallCzechQtTexts: installs the Czech translation of Qt's own texts into `app`. False when
// the translation is not installed on the machine (Qt's English texts stay).
inline bool InstallCzechQtTexts(QCoreApplication* app) {
  auto* translator = new QTranslator(app);
  if (!translator->load(QStringLiteral("qtbase_cs"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace platform::ui::qt
