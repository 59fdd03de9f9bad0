#include "livebar.h"

#include "fonts.h"
#include "plainlabel.h"
#include "recdot.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

LiveBar::LiveBar(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(14, 10, 14, 10);
    m_row->setSpacing(14);
    m_row->addWidget(new RecDot(this));
    m_row->addWidget(
        PlainLabel::make(title, Fonts::headline(), Roles::Color::primary, this, false));
}

QPushButton *LiveBar::destructiveButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    PlainLabel::setTextRole(button, Roles::Color::red);
    return button;
}

QFrame *LiveBar::divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
