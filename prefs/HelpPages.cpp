/*
 * Shows the installed help in one modeless window with a text browser. VelkShowHelpPages picks the
 * page from the help folder, creates the window if none exists, then loads the page and brings the
 * window to the front. The window deletes itself on closing, and g_helpWindow tells the next call
 * whether there is still one to reuse.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/Strings.h"
#include "prefs/CVELKPreferences.h"
#include "prefs/HelpPopup.h"

namespace {
// Turns null by itself when the dialog is destroyed, by its own closing or along with its parent;
// a plain pointer would dangle.
QPointer<QDialog> g_helpWindow;
}

// One help window at a time; it stays open beside the sheet (not modal).
void VelkShowHelpPages(QWidget* parent, const char* topic)
{
    const std::string folder = VelkHelpFolder();
    if (folder.empty())
        return;
    QString page = QString::fromStdString(folder) + QStringLiteral("/index.html");
    if (topic && *topic) {
        // A topic without a page of its own falls back to index.html, as does a null or empty
        // topic.
        const QString candidate = QString::fromStdString(folder) + QLatin1Char('/') +
                                  QString::fromLatin1(topic) + QStringLiteral(".html");
        if (QFileInfo::exists(candidate))
            page = candidate;
    }
    if (!g_helpWindow) {
        auto* window = new QDialog(parent ? parent->window() : nullptr);
        window->setObjectName(QStringLiteral("velkHelpWindow"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QString::fromStdString(VelkLoadStringUtf8(2708)));
        auto* layout = new QVBoxLayout(window);
        auto* browser = new QTextBrowser(window);
        browser->setObjectName(QStringLiteral("helpBrowser"));
        browser->setOpenExternalLinks(false);
        layout->addWidget(browser);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
        buttons->button(QDialogButtonBox::Close)->setText(QString::fromStdString(VelkLoadStringUtf8(2709)));
        QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
        layout->addWidget(buttons);
        window->resize(640, 520);
        g_helpWindow = window;
    }
    // Looked up by object name because the window may stem from an earlier call; the name must
    // match the one set at creation.
    auto* browser = g_helpWindow->findChild<QTextBrowser*>(QStringLiteral("helpBrowser"));
    browser->setSource(QUrl::fromLocalFile(page));
    g_helpWindow->show();
    g_helpWindow->raise();
    g_helpWindow->activateWindow();
}
