// The web-site page: the target list from the store or, without one, from the service; what
// Next and Apply write; a user without write access.
#include <QComboBox>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "prefs/CVELKPreferences.h"
#include "prefs/CVELKPropTarget.h"
#include "sync/SyncRun.h"
#include "tests/prefs/PrefsTestEnv.h"

namespace {

using prefstest::Installation;

// Asks for the data folder on each call and keeps no path, so call it only while the test's
// Installation exists.
std::string targetStore() { return QRTGetDataFolder() + "/targets.xml"; }

// Replaces the whole store. The names go into the attributes unescaped, so they must hold no
// quote, ampersand or angle bracket. The stream closes on return, and a page made afterwards reads
// the complete file.
void writeTargets(const std::vector<std::string>& targets) {
    std::ofstream out(targetStore(), std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<epg_data serial=\"1\">\n";
    for (const std::string& t : targets) out << "<epg_data_entry target=\"" << t << "\" country=\"x\" />\n";
    out << "</epg_data>\n";
}

QStringList items(const QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
    return out;
}

// Takes a new page through reading and activation, in this order, before the test looks at its
// list. Store, registry values and access rights have to be set up before the call.
std::unique_ptr<CVELKPropTarget> shownPage() {
    auto page = std::make_unique<CVELKPropTarget>();
    page->EnsureRead();
    page->OnSetActive();
    return page;
}

std::string storedTarget() { return Installation::String(kVelkServiceKey, "targetSystem"); }

TEST(TargetPage, FirstRunFetchesTheListAndNextWritesTheFirstEntry) {
    Installation inst;
    inst.StoreAccount();
    std::remove(targetStore().c_str());
    auto page = shownPage();
    EXPECT_EQ(items(page->List()), (QStringList{"www.velkweb.example", "www.velkweb.example.ch"}));
    EXPECT_TRUE(page->List()->isEnabled());
    EXPECT_EQ(page->List()->currentIndex(), 0);
    // Filling the list costs exactly one request.
    EXPECT_EQ(inst.sim.requestCount(), 1u);

    // No target is stored yet, so Next writes the preselected entry although the user touched
    // nothing. With a stored target and no change it writes nothing, as a later test checks.
    ASSERT_TRUE(page->OnWizardNext());
    EXPECT_EQ(storedTarget(), "www.velkweb.example");
}

TEST(TargetPage, ListComesFromTheStoreWithoutAskingTheService) {
    Installation inst;
    inst.StoreAccount();
    writeTargets({"a.example", "b.example", "c.example"});
    velktest::SetMachineString(kVelkServiceKey, "targetSystem", "b.example");
    auto page = shownPage();
    EXPECT_EQ(items(page->List()), (QStringList{"a.example", "b.example", "c.example"}));
    EXPECT_EQ(page->List()->currentText(), "b.example");
    // The account is there and the service could be asked, so a count of 0 shows that the store
    // alone was enough.
    EXPECT_EQ(inst.sim.requestCount(), 0u);
}

TEST(TargetPage, SelectsTheLastExactMatchOrTheFirstEntry) {
    struct Case {
        const char* stored;
        int selected;
    };
    const Case cases[] = {
        {"a.example", 2},   // listed twice: the last one
        {"b.example", 1},
        {"B.example", 0},   // case counts
        {"", 0},
        {"z.example", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Installation inst;
        // The double entry tells a match from the fallback. "a.example" stands at 0 and 2 and has
        // to give 2, so an expected 0 in the table means that no entry matched.
        writeTargets({"a.example", "b.example", "a.example"});
        velktest::SetMachineString(kVelkServiceKey, "targetSystem", c.stored);
        auto page = shownPage();
        EXPECT_EQ(page->List()->currentIndex(), c.selected);
    }
}

TEST(TargetPage, NextWithoutAChangeWritesNothingApplyWritesTheSelection) {
    Installation inst;
    writeTargets({"a.example", "b.example"});
    velktest::SetMachineString(kVelkServiceKey, "targetSystem", "b.example");
    auto page = shownPage();
    // Changed behind the page's back: a write would show.
    velktest::SetMachineString(kVelkServiceKey, "targetSystem", "elsewhere");
    ASSERT_TRUE(page->OnWizardNext());
    EXPECT_EQ(storedTarget(), "elsewhere");

    page->List()->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt sends for a choice by the user. The
    // test emits it by hand so that the page counts as modified.
    emit page->List()->activated(0);
    EXPECT_TRUE(page->IsModified());
    ASSERT_TRUE(page->OnWizardNext());
    EXPECT_EQ(storedTarget(), "a.example");

    // Moved by code alone, without activated(): Apply saves what the list shows and clears the
    // modified mark.
    page->List()->setCurrentIndex(1);
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(storedTarget(), "b.example");
    EXPECT_FALSE(page->IsModified());

    // A second page has to find the saved target through the registry, as it shares no object with
    // the first.
    auto again = shownPage();
    EXPECT_EQ(again->List()->currentText(), "b.example");
}

TEST(TargetPage, NoStoreAndNoServiceLeaveTheListEmptyAndDisabled) {
    Installation inst;
    inst.StoreAccount();
    std::remove(targetStore().c_str());
    // Without a store the page turns to the service, and this table, in force until the end of the
    // test, makes that fail too.
    velktest::ScopedNetTable offline(velktest::ScopedNetTable::Offline());
    auto page = shownPage();
    EXPECT_EQ(page->List()->count(), 0);
    EXPECT_FALSE(page->List()->isEnabled());
    // With no entry to save, both calls still succeed, so the user can leave the page, and no
    // empty value is created in the registry.
    ASSERT_TRUE(page->OnApply());
    ASSERT_TRUE(page->OnWizardNext());
    EXPECT_FALSE(Installation::HasValue(kVelkServiceKey, "targetSystem"));
}

TEST(TargetPage, MissingKeyIsLoggedAndTheFirstEntrySelected) {
    Installation inst;
    writeTargets({"a.example", "b.example"});
    // The key goes before the page reads, while the store stays. The list is therefore filled as
    // usual, and only the stored selection is missing.
    ASSERT_EQ(VelkRegDeleteTree(HKEY_LOCAL_MACHINE, kVelkServiceKey), ERROR_SUCCESS);
    auto page = shownPage();
    EXPECT_TRUE(inst.log->hasError("PropTarget: Key not found!"));
    EXPECT_EQ(page->List()->currentIndex(), 0);
    EXPECT_TRUE(page->OnApply()) << "a failed save does not keep the sheet open";
    EXPECT_TRUE(inst.log->hasError("PropTarget: Save failed no key found!"));
}

TEST(TargetPage, PageNeverShownWritesNothing) {
    Installation inst;
    writeTargets({"a.example"});
    // Neither EnsureRead() nor OnSetActive() runs here. The store holds an entry, but Apply must
    // not write a target that was never on display.
    CVELKPropTarget page;
    ASSERT_TRUE(page.OnApply());
    EXPECT_FALSE(Installation::HasValue(kVelkServiceKey, "targetSystem"));
}

TEST(TargetPage, ListDisabledWithoutWriteAccess) {
    Installation inst;
    writeTargets({"a.example", "b.example"});
    // Set before the page is shown, since the page has to take the access right into account while
    // it reads or becomes active. The list is still filled, so the user can see the targets but
    // not choose one.
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    auto page = shownPage();
    EXPECT_EQ(page->List()->count(), 2);
    EXPECT_FALSE(page->List()->isEnabled());
}

TEST(TargetPage, WizardPageEnablesBackAndNext) {
    Installation inst;
    writeTargets({"a.example"});
    std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard("velkforPC Setup"));
    CVELKPropPage* page = wizard->TargetPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), "pageTarget");
    page->EnsureRead();
    page->OnSetActive();
    // Compared for equality, so an additional button such as Finish would fail as well.
    EXPECT_EQ(page->WizardButtons(), PSWIZB_BACK | PSWIZB_NEXT);
}

}  // namespace
