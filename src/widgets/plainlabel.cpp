#include "plainlabel.h"

namespace PlainLabel {

QLabel *make(const QString &text, const QFont &font, Roles::Color role, QWidget *parent, bool wrap)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wrap);
    label->setFont(font);
    setTextRole(label, role);
    return label;
}

void setTextRole(QWidget *widget, Roles::Color role)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, Roles::color(role, p));
    p.setColor(QPalette::Text, Roles::color(role, p));
    widget->setPalette(p);
}

} // namespace PlainLabel
