// The About box speaks the user's language throughout, the reason why the machine cannot be
// woken included, and its OK is the default button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include <cstdlib>

#include "platform/Strings.h"
#include "tests/support/TempRoot.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/AboutDlg.h"
#include "tray/WakeTimer.h"

namespace {

// One dialog per entry: available and reason go into the constructor, and shown is the complete
// text expected in the wake line, compared as a whole and not by parts.
struct AboutCase {
    const char* lang;
    bool available;
    // A std::string because the French case joins a constant with an appended error text at run
    // time; it stays empty when available is true.
    std::string reason;
    const char* shown;
};

}  // namespace

TEST(AboutBox, WakeLineInTheUsersLanguage)
{
    traytest::EnsureQtApp();
    velktest::TempRoot root;
    ::setenv("VELK_RES_DIR", (velktest::sourceDir() + "/res").c_str(), 1);
    // In the French case only the fixed part of the reason is translated: "Invalid argument",
    // appended after kVelkWakeTimersUnavailable, must come through unchanged within the French
    // sentence.
    const AboutCase cases[] = {
        {"de", true, "", "Aufwecken aus dem Standby für geplante Synchronisationen: verfügbar."},
        {"de", false, kVelkWakeNoClock,
         "Aufwecken aus dem Standby für geplante Synchronisationen: auf diesem Rechner nicht verfügbar (keine "
         "Echtzeituhr, die den Rechner aufwecken kann)"},
        {"de", false, kVelkWakeNoRight,
         "Aufwecken aus dem Standby für geplante Synchronisationen: auf diesem Rechner nicht verfügbar (dem Programm "
         "fehlt das Recht, den Rechner aufzuwecken (cap_wake_alarm))"},
        {"fr", false, std::string(kVelkWakeTimersUnavailable) + "Invalid argument",
         "Réveil de la veille pour les synchronisations planifiées : non disponible sur cette machine (les minuteries "
         "de réveil ne sont pas disponibles : Invalid argument)"},
        {"it", false, kVelkWakeNoClock,
         "Risveglio dallo standby per le sincronizzazioni pianificate: non disponibile su questo computer (nessun "
         "orologio in tempo reale in grado di risvegliare il computer)"},
        {"en", false, kVelkWakeNoRight,
         "Wake from standby for scheduled syncs: not available on this machine (the program lacks the right to wake "
         "the machine (cap_wake_alarm))"},
    };
    for (const AboutCase& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.reason);
        // The language is set before the box is built, because the label is read straight after
        // construction.
        VelkSetLanguage(c.lang);
        CVELKAboutDlg about(c.available, c.reason);
        const auto* wake = about.findChild<QLabel*>("aboutWake");
        // ASSERT rather than EXPECT, since the next line dereferences the pointer.
        ASSERT_NE(wake, nullptr);
        EXPECT_EQ(wake->text().toStdString(), c.shown);
        const auto* box = about.findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->button(QDialogButtonBox::Ok)->isDefault());
    }
    // The language setting outlives each dialog, so English is put back for the tests that follow.
    VelkSetLanguage("en");
}
