#pragma once
// The program's icons: idle (entry 145, blue screen with a green mark) and syncing (entry 138,
// orange with two turning arrows), told apart at 16 px by colour and shape. The installed PNGs
// are used when present; otherwise the same picture is drawn.
#include <QIcon>
#include <QImage>

#include <cstdint>

QImage VelkDrawTrayIcon(uint32_t iconId, int size);
QIcon VelkTrayQIcon(uint32_t iconId);
