// Help of the channel management, PVR control and PVR pages: every control with a help id has
// its pop-up text in every language, and each page has its help page.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>

#include "prefs/HelpPopup.h"
#include "tests/pvr/PvrxTestSupport.h"
#include "tests/support/QtPageTest.h"
#include "tray/pvr/ui/CVELKPropChannel.h"
#include "tray/pvr/ui/CVELKPropPVRChoice.h"
#include "tray/pvr/ui/CVELKPropPVRControl.h"

namespace {

// True just for a regular file: a missing path or a folder gives false, while a symbolic link is
// followed to what it names.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(PvrPagesHelp, EveryControlHasItsTextInEveryLanguage) {
    velktest::QtApp();
    pvrxtest::Installation inst(std::time(nullptr));
    CVELKPropChannel channel(0);
    CVELKPropPVRControl control;
    CVELKPropPVRChoice choice;
    struct Case {
        CVELKPropPage* page;
        int controls;
    };
    // The channel page's two list labels share their lists' topics.
    for (const Case& c : {Case{&channel, 9}, Case{&control, 9}, Case{&choice, 8}}) {
        SCOPED_TRACE(c.page->PopUpFile());
        for (const char* lang : {"en", "de", "fr", "it"}) {
            SCOPED_TRACE(lang);
            const std::string folder = velktest::sourceDir() + "/res/help/" + lang;
            EXPECT_TRUE(fileExists(folder + "/" + c.page->HelpTopic() + ".html"));
            int controls = 0;
            for (QWidget* w : c.page->findChildren<QWidget*>()) {
                const int id = CVELKPropPage::HelpId(w);
                if (id == -1) continue;
                ++controls;
                EXPECT_FALSE(VelkHelpPopUpText(folder, c.page->PopUpFile(), id).isEmpty())
                    << "topic " << id << " (" << w->objectName().toStdString() << ")";
            }
            EXPECT_EQ(controls, c.controls);
        }
    }
}

}  // namespace
