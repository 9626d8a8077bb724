/*
 * Draws and edits table cells according to the column they are in: check box, number, choice list,
 * colour, date or value bar. The constructor fixes the column lists, and createEditor,
 * setEditorData and setModelData have to agree on the editor type for each of them, while other
 * columns fall back to QItemDelegate. Values are read from the display role and written to the
 * edit role, so the model has to reflect an edit in what it displays. Check boxes and colours have
 * no editor step; editorEvent changes them directly on a mouse press.
 */
#include "enhancedtabledelegate.h"

#include "ui/table/bargeometry.h"

#include <QBrush>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QDate>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <cmath>

namespace {

const QString dateFormat = QStringLiteral("dd/M/yyyy");
constexpr Qt::Alignment numberAlignment = Qt::AlignRight | Qt::AlignVCenter;

bool isUsable(const QModelIndex &index)
{
    return index.isValid() && index.model();
}

// Spin boxes and combo indices take the value truncated towards zero, within int range.
int truncatedInt(const QVariant &value)
{
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return 0;
    // Clamping comes before the cast because converting a double outside int range is undefined.
    // 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
    return static_cast<int>(std::trunc(qBound(-2147483648.0, d, 2147483647.0)));
}

QPalette::ColorGroup colorGroup(const QStyleOptionViewItem &option)
{
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return (option.state & QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
}

bool paintableBrush(const QVariant &value, QBrush *brush)
{
    // Goes by the exact stored type. A text such as "red" is not taken as a colour although Qt
    // could convert it, so that cell is painted as ordinary text.
    switch (value.metaType().id()) {
    case QMetaType::QBrush:
        *brush = value.value<QBrush>();
        return true;
    case QMetaType::QColor:
        *brush = QBrush(value.value<QColor>());
        return true;
    default:
        return false;
    }
}

} // namespace

EnhancedTableDelegate::EnhancedTableDelegate(QList<int> checkBoxColumns, QList<int> doubleColumns,
                                             QList<int> intColumns,
                                             QPair<QList<int>, QList<QStringList>> combo,
                                             QList<int> colorColumns, QList<int> dateColumns,
                                             QList<int> barColumns)
    : checkBoxColumns(std::move(checkBoxColumns)), doubleColumns(std::move(doubleColumns)),
      intColumns(std::move(intColumns)), colorColumns(std::move(colorColumns)),
      dateColumns(std::move(dateColumns)), barColumns(std::move(barColumns)),
      comboColumns(std::move(combo.first)), comboItems(std::move(combo.second))
{
    // Runs after the member list has moved the items in. Widths are stored in the order of
    // comboItems, so one position serves both lists.
    comboWidths.reserve(comboItems.size());
    for (const QStringList &texts : std::as_const(comboItems)) {
        qsizetype longest = 0;
        for (const QString &text : texts)
            longest = qMax(longest, text.size());
        // Seven pixels for each character of the longest text: 12 characters give 84.
        comboWidths.append(static_cast<int>(7 * longest));
    }
}

QStringList EnhancedTableDelegate::comboTexts(int column) const
{
    // Columns and item lists match by position. With combo columns 2 and 5, column 5 uses the
    // second list. A column without a list gets an empty one, so createEditor opens no editor and
    // paint shows "--".
    const qsizetype i = comboColumns.indexOf(column);
    return i >= 0 && i < comboItems.size() ? comboItems.at(i) : QStringList();
}

QWidget *EnhancedTableDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    if (!isUsable(index))
        return QItemDelegate::createEditor(parent, option, index);
    const int column = index.column();
    if (checkBoxColumns.contains(column))
        return nullptr; // toggled by a click instead
    if (doubleColumns.contains(column)) {
        auto *spin = new QDoubleSpinBox(parent);
        // The spin box clamps what setEditorData puts in. A stored 450 opens as 300, and
        // committing the editor writes 300 to the model.
        spin->setMinimum(0.0);
        spin->setMaximum(300.0);
        return spin;
    }
    if (intColumns.contains(column)) {
        auto *spin = new QSpinBox(parent);
        spin->setMinimum(0);
        spin->setMaximum(300);
        return spin;
    }
    if (comboColumns.contains(column)) {
        const QStringList texts = comboTexts(column);
        if (texts.isEmpty())
            return nullptr;
        const qsizetype i = comboColumns.indexOf(column);
        const int width = i < comboWidths.size() ? comboWidths.at(i) : 0;
        auto *combo = new QComboBox(parent);
        combo->setStyleSheet(
            QStringLiteral("QComboBox QAbstractItemView { min-width: %1px;}").arg(width));
        combo->addItems(texts);
        return combo;
    }
    if (dateColumns.contains(column)) {
        auto *edit = new QDateTimeEdit(parent);
        edit->setDisplayFormat(dateFormat);
        edit->setCalendarPopup(true);
        return edit;
    }
    return QItemDelegate::createEditor(parent, option, index);
}

void EnhancedTableDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (!isUsable(index)) {
        QItemDelegate::setEditorData(editor, index);
        return;
    }
    const int column = index.column();
    const QVariant value = index.data(Qt::DisplayRole);
    if (doubleColumns.contains(column)) {
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
            spin->setValue(value.toDouble());
        return;
    }
    if (intColumns.contains(column)) {
        if (auto *spin = qobject_cast<QSpinBox *>(editor))
            spin->setValue(truncatedInt(value));
        return;
    }
    if (comboColumns.contains(column)) {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // The cell holds the position in the list, not the text. A position outside the list
            // leaves nothing selected.
            combo->setCurrentIndex(truncatedInt(value));
            // Remembered so that the mouse release in editorEvent can open the list; setModelData
            // forgets it again.
            activeCombo = combo;
        }
        return;
    }
    if (dateColumns.contains(column)) {
        if (auto *edit = qobject_cast<QDateTimeEdit *>(editor)) {
            const QDate date = QDate::fromString(value.toString(), dateFormat);
            // A text that does not parse in the display format, such as that of an empty cell,
            // opens on today's date.
            edit->setDate(date.isValid() ? date : QDate::currentDate());
        }
        return;
    }
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(value.toString());
    else
        QItemDelegate::setEditorData(editor, index);
}

void EnhancedTableDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                         const QModelIndex &index) const
{
    if (!isUsable(index)) {
        QItemDelegate::setModelData(editor, model, index);
        return;
    }
    const int column = index.column();
    if (doubleColumns.contains(column)) {
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
            model->setData(index, spin->value(), Qt::EditRole);
        return;
    }
    if (intColumns.contains(column)) {
        if (auto *spin = qobject_cast<QSpinBox *>(editor))
            model->setData(index, spin->value(), Qt::EditRole);
        return;
    }
    if (comboColumns.contains(column)) {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            model->setData(index, combo->currentIndex(), Qt::EditRole);
        // Cleared even if the editor was of another type, so a later release does not open a list
        // whose edit is finished.
        activeCombo = nullptr;
        return;
    }
    if (dateColumns.contains(column)) {
        // The model receives a QDate, not formatted text.
        if (auto *edit = qobject_cast<QDateTimeEdit *>(editor))
            model->setData(index, edit->date(), Qt::EditRole);
        return;
    }
    QItemDelegate::setModelData(editor, model, index);
}

void EnhancedTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    if (!isUsable(index))
        return;
    const QStyleOptionViewItem opt = setOptions(index, option);
    const bool selected = opt.state & QStyle::State_Selected;
    // Painted first so that it lies under the branches that draw only a check box or a text and
    // fill no background themselves.
    if (selected)
        painter->fillRect(option.rect,
                          option.palette.brush(colorGroup(option), QPalette::Highlight));

    const int column = index.column();
    const QVariant value = index.data(Qt::DisplayRole);

    if (checkBoxColumns.contains(column)) {
        // A read-only or empty cell shows no box at all, in line with editorEvent, which toggles
        // only editable cells.
        if (!(index.flags() & Qt::ItemIsEditable) || !value.isValid())
            return;
        painter->save();
        const QRect check = doCheck(opt, opt.rect, value).translated(15, 0);
        drawCheck(painter, opt, check, value.toBool() ? Qt::Checked : Qt::Unchecked);
        painter->restore();
        return;
    }
    if (doubleColumns.contains(column) || intColumns.contains(column)) {
        // Starts from the plain option, as QItemDelegate::paint applies the index's own settings
        // itself. An alignment supplied by the model therefore still overrides the right alignment
        // set here.
        QStyleOptionViewItem right = option;
        right.displayAlignment = numberAlignment;
        QItemDelegate::paint(painter, right, index);
        return;
    }
    if (comboColumns.contains(column)) {
        if (!value.isValid())
            return;
        painter->save();
        const QStringList texts = comboTexts(column);
        const int i = value.toInt();
        drawDisplay(painter, opt, opt.rect,
                    i >= 0 && i < texts.size() ? texts.at(i) : QStringLiteral("--"));
        painter->restore();
        return;
    }
    QBrush swatch;
    // A colour cell without a brush or colour falls through to the painting below.
    if (colorColumns.contains(column) && paintableBrush(value, &swatch)) {
        const QPointF origin = painter->brushOrigin();
        // Patterns and textures start at the cell's corner instead of shifting with its position
        // in the view. The painter is shared with other cells, so the old origin is put back.
        painter->setBrushOrigin(option.rect.topLeft());
        painter->fillRect(option.rect, swatch);
        painter->setBrushOrigin(origin);
        return;
    }
    if (barColumns.contains(column)) {
        paintBar(painter, option, index);
        return;
    }
    QItemDelegate::paint(painter, option, index);
}

void EnhancedTableDelegate::paintBar(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    bool isNumber = false;
    const double value = index.data(Qt::DisplayRole).toDouble(&isNumber);
    if (!isNumber)
        return;
    // UserRole holds the lower end of the scale and UserRole + 1 the upper. In a cell 600 wide at
    // x 0 with a scale of -50 to 50, the number takes 150 pixels and the bar has 440 from x 155.
    // Zero then lies at x 375: a value of 25 draws 375 to 485, and -25 draws 265 to 375.
    const BarGeometry g = barGeometry(option.rect, value, index.data(Qt::UserRole).toDouble(),
                                      index.data(Qt::UserRole + 1).toDouble());

    QStyleOptionViewItem text = option;
    text.rect = g.textRect;
    text.displayAlignment = numberAlignment;
    QItemDelegate::paint(painter, text, index);

    // The base class painted only the text rectangle, so the rest of the cell needs its own
    // background or highlight before the bar goes on top.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(g.areaRect,
                          option.palette.brush(colorGroup(option), QPalette::Highlight));
    else
        painter->fillRect(g.areaRect, index.data(Qt::BackgroundRole).value<QBrush>());

    // The colour follows the parity of the row, not the sign of the value.
    if (!g.barRect.isEmpty())
        painter->fillRect(g.barRect, QBrush(index.row() % 2 == 0 ? Qt::red : Qt::green));
}

bool EnhancedTableDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                        const QStyleOptionViewItem &option,
                                        const QModelIndex &index)
{
    if (!isUsable(index) || !model)
        return true;
    const int column = index.column();
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Tests the buttons held down, so a left press while the right button is down also counts
        // as a right click and changes nothing here.
        if (mouse->buttons() & Qt::RightButton) {
            emit rightClickPressed(index.row());
            return QItemDelegate::editorEvent(event, model, option, index);
        }
        if (model->flags(index) & Qt::ItemIsEditable) {
            // Emitted for a press on any editable cell, whatever its column, and before the value
            // changes, so a receiver still reads the old one.
            emit cbClicked();
            if (checkBoxColumns.contains(column)) {
                const bool checked = index.data(Qt::DisplayRole).toBool();
                model->setData(index, !checked, Qt::EditRole);
                return true;
            }
            if (colorColumns.contains(column)) {
                // The colour travels as a signed int in ARGB order, read from UserRole and written
                // to the edit role; opaque red is -65536.
                const QColor start =
                    QColor::fromRgba(static_cast<QRgb>(index.data(Qt::UserRole).toInt()));
                const QColor chosen = QColorDialog::getColor(start, nullptr, QString(),
                                                             QColorDialog::ShowAlphaChannel);
                // Cancelling the dialog returns an invalid colour, and the cell keeps its value.
                if (chosen.isValid())
                    model->setData(index, static_cast<int>(chosen.rgba()), Qt::EditRole);
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (comboColumns.contains(column) && activeCombo)
            activeCombo->showPopup();
        // Releases are consumed in every column, so QItemDelegate's own toggling of checkable
        // items, which happens on release, does not run.
        return true;
    }
    return QItemDelegate::editorEvent(event, model, option, index);
}
