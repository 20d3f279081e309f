#pragma once
// The program's icons: idle (entry 145, blue screen with a green mark), syncing (entry 138,
// orange with two turning arrows) and idle after a failed sync (146, the blue set with a red
// screen and a white exclamation mark on a red dot), told apart at 16 px by colour and shape.
// The installed PNGs are used when present; otherwise the same picture is drawn.
#include <QIcon>
#include <QImage>

#include <cstdint>

QImage VelkDrawTrayIcon(uint32_t iconId, int size);
QIcon VelkTrayQIcon(uint32_t iconId);
