#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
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

// Acts on the next modal dialogs one after the other, each with its own answer.
[[nodiscard]] inline std::unique_ptr<QTimer> whenModals(QList<std::function<void(QWidget *)>> acts)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer *t = timer.get();
    auto last = std::make_shared<QPointer<QWidget>>();
    auto next = std::make_shared<qsizetype>(0);
    QObject::connect(t, &QTimer::timeout, [t, acts, last, next] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == last->data())
            return;
        *last = w;
        const qsizetype i = (*next)++;
        if (*next >= acts.size())
            t->stop();
        acts.at(i)(w);
    });
    timer->start();
    return timer;
}
