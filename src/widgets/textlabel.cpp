#include "textlabel.h"

#include <QApplication>
#include <QEvent>

TextLabel::TextLabel(const QString &text, const QFont &font, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
}

TextLabel *TextLabel::setRole(Roles::Color role)
{
    m_role = role;
    applyRole();
    return this;
}

TextLabel *TextLabel::wrapping()
{
    setWordWrap(true);
    return this;
}

TextLabel *TextLabel::selectable()
{
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setCursor(Qt::IBeamCursor);
    return this;
}

QSize TextLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    if (!wordWrap())
        return hint;
    const QMargins m = contentsMargins();
    return { hint.width(), fontMetrics().height() + m.top() + m.bottom() };
}

void TextLabel::applyRole()
{
    if (!m_role)
        return;
    // From the application palette, not our own: ours already carries the role colour.
    const QColor color = Roles::color(*m_role, QApplication::palette(this));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    // Only a real change: setting the palette sends the palette change that brought us here.
    if (p != palette() || p.resolveMask() != palette().resolveMask())
        setPalette(p);
}

void TextLabel::changeEvent(QEvent *event)
{
    // A child widget hears of a new theme palette as a change of its own palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyRole();
    QLabel::changeEvent(event);
}
