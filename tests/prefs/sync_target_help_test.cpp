// Help of the sync and web-site pages: every control with a help id has its pop-up text in
// every language, each page has its help page, and a what's-this request shows the text.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "prefs/CVELKPropSync.h"
#include "prefs/CVELKPropTarget.h"
#include "prefs/HelpPopup.h"
#include "tests/prefs/PrefsTestEnv.h"

namespace {

// A directory of that name does not count: stat() has to succeed and the entry has to be a regular
// file.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Checks the page against all four languages. The control count restarts with each language, so
// the last comparison sees a single round and not the sum of four. A page that gains or loses a
// control with a help id fails there until the caller's number follows.
void expectHelpForEveryControl(CVELKPropPage& page, int expectedControls) {
    int controls = 0;
    for (const char* lang : {"en", "de", "fr", "it"}) {
        SCOPED_TRACE(lang);
        const std::string folder = velktest::sourceDir() + "/res/help/" + lang;
        EXPECT_TRUE(fileExists(folder + "/" + page.HelpTopic() + ".html"));
        controls = 0;
        for (QWidget* control : page.findChildren<QWidget*>()) {
            const int id = CVELKPropPage::HelpId(control);
            // -1 marks a widget without a help id; it needs no text and is not counted.
            if (id == -1) continue;
            ++controls;
            EXPECT_FALSE(control->objectName().isEmpty()) << "help id " << id;
            EXPECT_FALSE(VelkHelpPopUpText(folder, page.PopUpFile(), id).isEmpty())
                << page.PopUpFile() << " topic " << id << " (" << control->objectName().toStdString() << ")";
        }
    }
    EXPECT_EQ(controls, expectedControls);
    // Every widget the page made itself carries a name the tests and tools can find.
    for (QWidget* w : page.findChildren<QWidget*>()) {
        QWidget* parent = w->parentWidget();
        // Only direct children of the page or of a group box are held to this. Widgets that Qt
        // builds inside others, such as the parts of a combo box, have a different parent and may
        // be nameless.
        if (parent == &page || qobject_cast<QGroupBox*>(parent)) {
            EXPECT_FALSE(w->objectName().isEmpty()) << w->metaObject()->className();
        }
    }
}

TEST(SyncTargetHelp, EveryControlHasItsTextInEveryLanguage) {
    prefstest::Installation inst;
    CVELKPropSync sync;
    expectHelpForEveryControl(sync, 19);
    CVELKPropTarget target;
    expectHelpForEveryControl(target, 2);
}

// Kept outside the test because the hook is a plain function, which has no other place to leave
// the text.
QString g_text;
void capture(const QString& text, const QPoint&) { g_text = text; }

TEST(SyncTargetHelp, WhatsThisOnAControlShowsItsTextInTheChosenLanguage) {
    struct Case {
        const char* lang;
        const char* start;
    };
    for (const Case& c : {Case{"en", "Switches the log on or off."}, Case{"de", "Schaltet das Protokoll"}}) {
        SCOPED_TRACE(c.lang);
        prefstest::Installation inst;
        VelkSetLanguage(c.lang);
        VelkSetHelpPopUpHook(&capture);
        g_text.clear();
        CVELKPropSync page;
        QCheckBox* box = page.findChild<QCheckBox*>("checkLogging");
        QHelpEvent event(QEvent::WhatsThis, QPoint(2, 2), QPoint(40, 40));
        // sendEvent() delivers at once, so g_text is filled by the time it returns.
        QApplication::sendEvent(box, &event);
        VelkSetHelpPopUpHook(nullptr);
        EXPECT_TRUE(g_text.startsWith(QString::fromUtf8(c.start))) << g_text.toStdString();
        // The check above is an EXPECT, so this line is reached even after a mismatch and German
        // does not stay set for later tests.
        VelkSetLanguage("en");
    }
}

}  // namespace
