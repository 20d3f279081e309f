#include "tray/AboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "platform/Strings.h"
#include "tray/TrayIcons.h"
#include "tray/TrayIds.h"

namespace {
QString text(int id) { return QString::fromStdString(VelkLoadStringUtf8(id)); }
}  // namespace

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
    if (!wakeAvailable && !wakeReason.empty()) wake += QString(" (%1)").arg(QString::fromStdString(wakeReason));
    auto* wakeLine = new QLabel(wake, this);
    wakeLine->setObjectName("aboutWake");
    wakeLine->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(text(133));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(version, 0, 1);
    grid->addWidget(maker, 1, 1);
    grid->addWidget(wakeLine, 2, 1);
    grid->addWidget(buttons, 3, 0, 1, 2);
    setMinimumWidth(340);
}
