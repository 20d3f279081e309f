/*
 * Answers the app's requests without a display: texts go to the error stream, and callers get 0 or
 * false at once instead of waiting for a user.
 */
#include "tray/HeadlessUi.h"

#include <QCoreApplication>

#include <ostream>

#include "platform/Strings.h"
#include "sync/GuidexLogger.h"

VelkHeadlessUi::VelkHeadlessUi(std::ostream& err) : err_(err) {}

int VelkHeadlessUi::MessageBox(const std::string& text, unsigned) {
    err_ << "velkforPC: " << text << std::endl;
    // Neither IDYES nor IDNO, so a question counts as unanswered.
    return 0;
}

int VelkHeadlessUi::RunWizard(const std::string&) {
    // The account is set up with --set-account on a machine without a display.
    err_ << "velkforPC: " << VelkLoadStringUtf8(4601) << std::endl;
    return 0;
}

bool VelkHeadlessUi::RunPreferences(const std::string&, bool, uint32_t, const std::function<void()>&) {
    return false;
}

void VelkHeadlessUi::QuitLoop() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->quit();
}
