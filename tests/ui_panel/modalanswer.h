#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Acts on the next modal dialog as soon as it is shown (the test's user at the keyboard). The
// answer lasts as long as the returned timer: it must not outlive the locals it captures, nor
// wait forever in a test where no dialog opens.
[[nodiscard]] inline std::unique_ptr<QTimer> whenModal(std::function<void(QWidget *)> act)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer *t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, act] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        t->stop();
        act(w);
    });
    timer->start();
    return timer;
}
