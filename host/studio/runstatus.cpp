/*
 * Puts a text beside a progress bar and sets the bar by what the caller knows of the run. The bar
 * is visible from showRunning() until showEnded() or clear(). Nothing here keeps time: the figures
 * change only when showRunning() is called again.
 */
#include "runstatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

RunStatus::RunStatus(QWidget *parent) : QWidget(parent)
{
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("progress"));
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progressBar"));
    progress->setFixedWidth(260);
    progress->setTextVisible(true);
    progress->hide();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 1);
    layout->addWidget(progress);
}

QString RunStatus::timeLeft(qint64 msLeft)
{
    if (msLeft < 0)
        return QString();
    // Rounded to the nearest second: 65400 ms gives 65 s, "1:05 left". Hours appear from 3600 s
    // on, as "1:00:00 left".
    const qint64 s = (msLeft + 500) / 1000;
    if (s >= 3600)
        return tr("%1:%2:%3 left")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return tr("%1:%2 left").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void RunStatus::showRunning(const QString &text, quint64 rows, qint64 total, qint64 msLeft)
{
    label->setText(text);
    // A total of 0 would divide by zero, so it gets the busy bar like an unknown one.
    if (total > 0) {
        // the bar's range is an int: scale large totals
        const double share = qMin(1.0, double(rows) / double(total));
        progress->setRange(0, 1000);
        // 500 rows of 2000 give 250 of 1000 and "25 %". Fractions are cut off, so 100 % shows only
        // when the total is reached.
        progress->setValue(int(share * 1000.0));
        const QString left = timeLeft(msLeft);
        const QString percent = QString::number(int(share * 100.0)) + QStringLiteral(" %");
        progress->setFormat(left.isEmpty() ? percent : percent + QStringLiteral(", ") + left);
    } else {
        // An empty range is how Qt is told to show a busy bar.
        progress->setRange(0, 0);
        progress->setFormat(QString());
    }
    progress->show();
}

void RunStatus::showEnded(const QString &text)
{
    label->setText(text);
    progress->hide();
}

void RunStatus::clear()
{
    label->clear();
    progress->hide();
}

QString RunStatus::text() const
{
    return label->text();
}
