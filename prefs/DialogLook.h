#pragma once
// What every dialog of the program shares: button icons from the desktop theme (our own SVGs
// where the theme has none), and windows wide enough for their title.
#include <QIcon>
#include <QString>

class QAbstractButton;
class QDialogButtonBox;
class QMessageBox;
class QWidget;

// The theme's icon of that freedesktop name ("window-close", "edit-delete", ...), else
// res/icons/buttons/<name>.svg; an empty icon when neither exists.
QIcon VelkButtonIcon(const char* name);
void VelkSetButtonIcon(QAbstractButton* button, const char* name);
// Icons for the standard buttons of the box (OK, Cancel, Close, Yes, No, Apply, Help).
void VelkDecorateButtonBox(QDialogButtonBox* box);

// Width in pixels a window needs so that the window manager shows its title uncut: the
// title in the bold caption font plus room for the caption's icon and buttons.
int VelkTitleWidth(const QString& title);
// Widens the message box (its layout decides its size) to VelkTitleWidth of its title.
void VelkFitTitle(QMessageBox& box);
