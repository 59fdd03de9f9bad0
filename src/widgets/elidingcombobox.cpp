#include "elidingcombobox.h"

#include <QAbstractItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

ElidingComboBox::ElidingComboBox(QWidget *parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::currentTextChanged, this, &ElidingComboBox::refreshTip);
    // Items come and go: the room their tails need with them.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { updateGeometry(); });
    connect(model(), &QAbstractItemModel::dataChanged, this, [this] { updateGeometry(); });
}

int ElidingComboBox::textRoom() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field
        = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The style draws the label a pixel in from each side of the field, after the icon.
    int room = field.width() - 2;
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;
    return qMax(0, room);
}

QString ElidingComboBox::fit(
    const QString &text, const QString &tail, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    if (!tail.isEmpty() && text.endsWith(tail)) {
        const int room = width - metrics.horizontalAdvance(tail);
        const QString head = text.chopped(tail.size());
        // At least a letter and the ellipsis before the tail, or the tail cannot stay whole.
        if (room >= metrics.horizontalAdvance(head.left(1) + QChar(0x2026)))
            return metrics.elidedText(head, Qt::ElideRight, room) + tail;
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

QString ElidingComboBox::shownText() const
{
    return fit(currentText(), currentData(tailRole).toString(), fontMetrics(), textRoom());
}

QSize ElidingComboBox::minimumSizeHint() const
{
    const QSize base = QComboBox::minimumSizeHint();
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        const QString tail = itemData(i, tailRole).toString();
        if (!tail.isEmpty())
            widest = qMax(
                widest, fontMetrics().horizontalAdvance(QStringLiteral("MMMM\u2026") + tail));
    }
    if (widest == 0)
        return base;
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QSize frame = style()->sizeFromContents(
        QStyle::CT_ComboBox, &option, QSize(widest + 2, fontMetrics().height()), this);
    return { qMax(base.width(), frame.width()), base.height() };
}

void ElidingComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    // Items change under a signal blocker too: the tip is checked whenever the face is drawn.
    refreshTip();
}

void ElidingComboBox::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    refreshTip();
}

void ElidingComboBox::refreshTip()
{
    setToolTip(shownText() == currentText() ? QString() : currentText());
}
