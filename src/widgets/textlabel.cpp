/*
 * Keeps a plain-text label's colour in step with its role. The role is stored and turned into
 * palette entries by applyRole, both when it is set and when the application palette changes. The
 * setters return the label so that calls can be chained.
 */
#include "textlabel.h"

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
    // Without a role the label keeps its inherited palette.
    if (!m_role)
        return;
    // From the application palette, not our own: ours already carries the role colour.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Roles::color(*m_role));
    p.setColor(QPalette::Text, Roles::color(*m_role));
    setPalette(p);
}

void TextLabel::changeEvent(QEvent *event)
{
    // setPalette in applyRole sends PaletteChange, a different event, so reacting to this one does
    // not loop.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyRole();
    QLabel::changeEvent(event);
}
