/*
 * Builds the About dialog: icon, version, maker and a line on whether the machine can be woken
 * from standby. The constructor creates the widgets, then places them in a grid, and takes the
 * wake state as arguments instead of asking for it. When waking is unavailable, it appends the
 * reason in brackets, translated by VelkWakeReasonText.
 */
#include "tray/AboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "platform/Strings.h"
#include "prefs/DialogLook.h"
#include "tray/TrayIcons.h"
#include "tray/TrayIds.h"
#include "tray/WakeTimer.h"

namespace {
// Loads a UI string by its resource id as a QString.
QString text(int id) { return QString::fromStdString(VelkLoadStringUtf8(id)); }
}  // namespace

// Two reasons match as a whole and have fixed strings. The third is a prefix followed by a
// variable detail, which is cut off and put in place of %1. A reason that matches none of them is
// shown unchanged.
QString VelkWakeReasonText(const std::string& reason) {
    if (reason == kVelkWakeNoClock) return text(63602);
    if (reason == kVelkWakeNoRight) return text(63603);
    const std::string prefix = kVelkWakeTimersUnavailable;
    if (reason.compare(0, prefix.size(), prefix) == 0)
        return text(63604).replace("%1", QString::fromLocal8Bit(reason.substr(prefix.size()).c_str()));
    return QString::fromLocal8Bit(reason.c_str());
}

CVELKAboutDlg::CVELKAboutDlg(bool wakeAvailable, const std::string& wakeReason, QWidget* parent) : QDialog(parent) {
    setObjectName("aboutDialog100");
    setWindowTitle(text(4603));
    auto* icon = new QLabel(this);
    icon->setObjectName("aboutIcon");
    icon->setPixmap(VelkTrayQIcon(IDI_TRAY_IDLE).pixmap(48, 48));
    auto* version = new QLabel(QString("velkforPC %1").arg(kVelkVersion), this);
    version->setObjectName("aboutVersion");
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);
    auto* maker = new QLabel(text(4604), this);
    maker->setObjectName("aboutMaker");
    QString wake = text(wakeAvailable ? 4605 : 4606);
    // The reason is used only when waking is unavailable and one was given; otherwise the line has
    // no brackets.
    if (!wakeAvailable && !wakeReason.empty()) wake += QString(" (%1)").arg(VelkWakeReasonText(wakeReason));
    auto* wakeLine = new QLabel(wake, this);
    wakeLine->setObjectName("aboutWake");
    wakeLine->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // Replaces Qt's own OK caption with the program's string.
    buttons->button(QDialogButtonBox::Ok)->setText(text(133));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    VelkDecorateButtonBox(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    // The icon spans the three text rows, and the buttons span both columns below.
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(version, 0, 1);
    grid->addWidget(maker, 1, 1);
    grid->addWidget(wakeLine, 2, 1);
    grid->addWidget(buttons, 3, 0, 1, 2);
    setMinimumWidth(340);
}
