/*
 * Checks a line edit's text on attaching and after every change, and switches a red frame and
 * tooltip on or off. The current state lives in a dynamic property of the edit itself, which
 * isMarked reads back.
 */
#include "ui/panel/numberfieldmark.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

namespace {

const char *const markProperty = "orvantoNumberMarked";

void apply(QLineEdit *edit, const QString &text)
{
    const bool wrong = !NumberFieldMark::acceptable(text);
    // An unset property reads as false, so a fresh edit counts as unmarked; the style sheet is
    // touched only when the state flips.
    if (wrong == edit->property(markProperty).toBool())
        return;
    edit->setProperty(markProperty, wrong);
    if (wrong) {
        edit->setStyleSheet(QStringLiteral(
            "QLineEdit { border: 1px solid #d32f2f; border-radius: 2px; padding: 1px 2px; }"));
        edit->setToolTip(QCoreApplication::translate(
            "Interface_ActionSAP",
            "Not a number: the run reads this as 0. Type a number or a ${VARIABLE}."));
    } else {
        edit->setStyleSheet(QString());
        edit->setToolTip(QString());
    }
}

} // namespace

bool NumberFieldMark::acceptable(const QString &text)
{
    static const QRegularExpression variable(QStringLiteral("\\$\\{[^}]*\\}"));
    if (text.contains(variable))
        return true;
    bool ok = false;
    // The C locale wants a decimal point: "1.5" passes, "1,5" and an empty text do not.
    QLocale::c().toDouble(text.trimmed(), &ok);
    return ok;
}

void NumberFieldMark::attach(QLineEdit *edit)
{
    apply(edit, edit->text());
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [edit](const QString &text) { apply(edit, text); });
}

bool NumberFieldMark::isMarked(const QLineEdit *edit)
{
    return edit->property(markProperty).toBool();
}
