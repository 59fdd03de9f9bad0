#include "plainlabel.h"

#include "textlabel.h"

#include <QApplication>

namespace PlainLabel {

QLabel *make(const QString &text, const QFont &font, Roles::Color role, QWidget *parent, bool wrap)
{
    auto *label = new TextLabel(text, font, parent);
    label->setRole(role);
    if (wrap)
        label->wrapping();
    return label;
}

void setTextRole(QWidget *widget, Roles::Color role)
{
    if (auto *label = qobject_cast<TextLabel *>(widget)) {
        label->setRole(role);
        return;
    }
    // From the theme's palette, not the widget's own: an earlier role would otherwise tint the
    // next one (secondary is a faded primary).
    const QColor color = Roles::color(role, QApplication::palette(widget));
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

} // namespace PlainLabel
