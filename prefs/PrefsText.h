#pragma once
// Texts of the pages: string-table ids to QString, and long work kept off the GUI thread.
#include <QEventLoop>
#include <QString>

#include <thread>
#include <type_traits>
#include <utility>

#include "platform/Strings.h"

inline QString VelkText(int id) { return QString::fromStdString(VelkLoadStringUtf8(id)); }

// Runs `work` on a thread of its own and keeps the GUI painting until it ends; user input
// waits meanwhile. Returns work's result.
template <class Work>
auto VelkRunResponsive(Work work) -> decltype(work())
{
    using Result = decltype(work());
    QEventLoop loop;
    if constexpr (std::is_void_v<Result>) {
        std::thread worker([&] {
            work();
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker.join();
    } else {
        Result result{};
        std::thread worker([&] {
            result = work();
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker.join();
        return result;
    }
}
