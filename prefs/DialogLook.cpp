/*
 * Gives dialogs a common look: icons on their buttons and a width that leaves room for the window
 * title. The button functions take their icons from VelkButtonIcon, and VelkFitTitle takes its
 * width from VelkTitleWidth. Buttons and title are read as they are at the call, so they must be
 * set first.
 */
#include "prefs/DialogLook.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "platform/Paths.h"

namespace {
// Caption icon, the minimise/maximise/close buttons and the frame, as the common window
// managers draw them at the default size.
constexpr int kCaptionExtra = 150;
}  // namespace

QIcon VelkButtonIcon(const char* name)
{
    const QString themeName = QString::fromLatin1(name);
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    // Reached only when the theme lacks the name. The SVG is looked up under the same name, so a
    // fallback needs a file called exactly that.
    const QString file = QString::fromStdString(VelkResourceDir()) + QStringLiteral("/icons/buttons/") + themeName + QStringLiteral(".svg");
    if (QFile::exists(file))
        return QIcon(file);
    return {};
}

void VelkSetButtonIcon(QAbstractButton* button, const char* name)
{
    if (button)
        button->setIcon(VelkButtonIcon(name));
}

void VelkDecorateButtonBox(QDialogButtonBox* box)
{
    if (!box)
        return;
    static const struct {
        QDialogButtonBox::StandardButton which;
        const char* icon;
    } icons[] = {
        {QDialogButtonBox::Ok, "dialog-ok"},         {QDialogButtonBox::Cancel, "dialog-cancel"},
        {QDialogButtonBox::Close, "window-close"},   {QDialogButtonBox::Yes, "dialog-ok"},
        {QDialogButtonBox::No, "dialog-cancel"},     {QDialogButtonBox::Apply, "dialog-ok"},
        {QDialogButtonBox::Help, "help-contents"},   {QDialogButtonBox::Discard, "edit-delete"},
    };
    // button() returns null for a standard button the box does not have, and VelkSetButtonIcon
    // skips null, so the table may list more buttons than a box shows.
    for (const auto& i : icons)
        VelkSetButtonIcon(box->button(i.which), i.icon);
}

int VelkTitleWidth(const QString& title)
{
    // Measured in bold, as normal weight would usually come out too narrow. A title 200 pixels
    // wide gives 350.
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kCaptionExtra;
}

void VelkFitTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const int needed = VelkTitleWidth(box.windowTitle());
    // A spacer across the whole box: QMessageBox sizes itself from its layout only.
    grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}
