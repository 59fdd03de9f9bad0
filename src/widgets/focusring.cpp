/*
 * Keeps a transparent child widget stretched over its target and shows it just while the target
 * has focus. An event filter on the target drives the geometry, stacking and visibility.
 */
#include "focusring.h"

#include <QEvent>
#include <QPainter>

FocusRing *FocusRing::attach(QWidget *target)
{
    // Direct children only, so a ring attached to some nested widget is not taken for the target's
    // own.
    if (auto *existing = target->findChild<FocusRing *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new FocusRing(target);
}

FocusRing::FocusRing(QWidget *target)
    : QWidget(target)
    , m_target(target)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::Show:
        // A child added later would be stacked above the ring, so follow() raises it again.
        case QEvent::ChildAdded:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::follow()
{
    setGeometry(m_target->rect());
    raise();
    setVisible(m_target->hasFocus());
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    // The 2 wide pen is centred on a path inset by 1, so the stroke stays inside the widget.
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
}
