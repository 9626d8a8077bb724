/*
 * Shows one message with an icon and a tint by level, and stays hidden until showMessage is
 * called. A new message overwrites the last one. Closing only hides the bar, so text and level
 * still return the last message. A click on the log button is passed on as logRequested and leaves
 * the bar open.
 */
#include "messagebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

MessageBar::MessageBar(QWidget *parent) : QFrame(parent)
{
    // The style sheets in showMessage select by this name, which keeps the tint and border off the
    // child widgets.
    setObjectName(QStringLiteral("messageBar"));
    icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("messageIcon"));
    icon->setAlignment(Qt::AlignTop);
    message = new QLabel(this);
    message->setObjectName(QStringLiteral("messageText"));
    message->setWordWrap(true);
    // Markup in a message is shown as typed instead of being rendered.
    message->setTextFormat(Qt::PlainText);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    showLog = new QPushButton(tr("Show log"), this);
    showLog->setObjectName(QStringLiteral("pbShowLog"));
    closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("pbCloseMessage"));
    closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    closeButton->setFlat(true);
    closeButton->setToolTip(tr("Close"));
    connect(showLog, &QPushButton::clicked, this, &MessageBar::logRequested);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 6, 6);
    layout->setSpacing(8);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // The text takes the spare width, while the icon and buttons stay at the top when it wraps.
    layout->addWidget(message, 1);
    layout->addWidget(showLog, 0, Qt::AlignTop);
    layout->addWidget(closeButton, 0, Qt::AlignTop);
    // Hidden explicitly, or showing the parent would also show an empty bar.
    hide();
}

void MessageBar::showMessage(int level, const QString &text)
{
    shownLevel = level;
    // Levels other than 1 are drawn as warnings, though level() returns the number as given.
    const bool error = level == 1;
    // One and a half times the small icon: 16 pixels give 24.
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) * 3 / 2;
    icon->setPixmap(
        style()
            ->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning)
            .pixmap(side, side));
    // the tint and frame of the level, as desktop message bars have them
    setStyleSheet(error ? QStringLiteral("#messageBar { background: #fbe9e7; border: 1px solid "
                                         "#d9534f; border-radius: 4px; }")
                        : QStringLiteral("#messageBar { background: #fff8e1; border: 1px solid "
                                         "#f0ad4e; border-radius: 4px; }"));
    message->setText(text);
    show();
}

QString MessageBar::text() const
{
    return message->text();
}
