/*
 * Swaps the application's Qt translator for one in the requested language. Once an application
 * exists, the old translator goes first, so after a failed load, as for English, Qt falls back to
 * its built-in texts.
 */
#include "prefs/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

#include "platform/Strings.h"
#include "sync/GuidexLogger.h"

namespace {
// Owned here because installTranslator takes no ownership; the translator has to live as long as
// it is installed.
std::unique_ptr<QTranslator> g_installed;
}  // namespace

bool VelkLoadQtTranslations(const std::string& lang)
{
    if (!QCoreApplication::instance())
        return false;
    if (g_installed) {
        QCoreApplication::removeTranslator(g_installed.get());
        g_installed.reset();
    }
    const std::string code = VelkNormaliseLanguage(lang);
    if (code == "en")
        return true;
    // Becomes g_installed only after a successful load; on failure it is freed on return without
    // having been installed.
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt_<lang>" bundles qtbase and the other modules' files.
    if (!translator->load(QStringLiteral("qt_%1").arg(QString::fromStdString(code)), folder) &&
        !translator->load(QStringLiteral("qtbase_%1").arg(QString::fromStdString(code)), folder)) {
        GuidexLog(GUIDEX_LOG_INFO, "Qt translations for %s not found in %s", code.c_str(),
                  folder.toLocal8Bit().constData());
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    g_installed = std::move(translator);
    return true;
}

bool VelkLoadQtTranslationsForCurrentLanguage() { return VelkLoadQtTranslations(VelkLanguage()); }
