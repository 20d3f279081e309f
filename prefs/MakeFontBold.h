#pragma once
class QWidget;

// Gives the widget a bold version of its current font (weight 700).
void MakeFontBold(QWidget* window);
