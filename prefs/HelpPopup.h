#pragma once
// Help of the installation: the text pop-ups of the pages' controls and the help pages.
//
// The help is a folder per language below the installation's "Path" (App Paths key):
// <Path>/help/<name of string 1046>/, holding index.html, one page per sheet page and
// textPopUp/<Page>.txt. A pop-up file holds topics as
//     .topic <control id>
//     text lines ...
// (UTF-8; a topic ends at the next ".topic" line or the end of the file). See res/help/README.md.
#include <QPoint>
#include <QString>

#include <string>

class QWidget;

// Folder of the installation's help for the current language; empty when the App Paths entry
// is missing or unusable, or no such folder exists.
std::string VelkHelpFolder();
// The text of one topic of a pop-up file below the help folder; empty when missing.
QString VelkHelpPopUpText(const std::string& helpFolder, const char* textFile, int controlId);
// Topic text from a pop-up file's content.
QString VelkHelpTopicFromText(const QString& content, int controlId);

// Shows the control's text as a what's-this pop-up at `position` (global). `window` is not
// used. A control id of -1, a missing help or a missing topic shows nothing.
void GuidexHtmlHelpTextPopUp(QWidget* window, QPoint position, int controlId,
                             const char* textFile);

// Test seam: receives every pop-up instead of QWhatsThis (null restores it).
void VelkSetHelpPopUpHook(void (*hook)(const QString& text, const QPoint& position));
