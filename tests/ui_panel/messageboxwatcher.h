#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the message boxes that code under test opens, so that a test never blocks on one:
// every box that shows up is recorded (title, text) and closed with its OK button.
class MessageBoxWatcher
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString informativeText;
        QString detailedText;
    };

    MessageBoxWatcher()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { answer(); });
        timer.start();
    }

    QList<Box> boxes;
    // Called for every box before it is closed (e.g. to look at the screen behind it).
    std::function<void(QMessageBox *)> onBox;

    QStringList texts() const
    {
        QStringList out;
        for (const Box &b : boxes)
            out.append(b.text);
        return out;
    }

private:
    void answer()
    {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *w : widgets) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible() || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            boxes.append({box->windowTitle(), box->text(), box->icon(), box->informativeText(),
                          box->detailedText()});
            if (onBox)
                onBox(box);
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        }
    }

    QTimer timer;
};
