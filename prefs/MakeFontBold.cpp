/*
 * Changes only the weight of the widget's font; null is ignored.
 */
#include "prefs/MakeFontBold.h"

#include <QFont>
#include <QWidget>

void MakeFontBold(QWidget* window)
{
    if (!window)
        return;
    QFont font = window->font();
    font.setWeight(QFont::Bold);
    window->setFont(font);
}
