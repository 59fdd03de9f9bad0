/*
 * Stacks a wrapping title and the caller's content vertically in a card. Content is appended, so
 * the order of the addContent calls is the order from top to bottom.
 */
#include "section2.h"

#include "fonts.h"
#include "textlabel.h"

#include <QVBoxLayout>

Section2::Section2(const QString &title, QWidget *parent)
    : Card(parent)
    , m_title(new TextLabel(title, Fonts::headline()))
    , m_stack(new QVBoxLayout(this))
{
    setRadius(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_stack->setContentsMargins(14, 14, 14, 14);
    m_stack->setSpacing(10);
    m_title->setObjectName(QStringLiteral("section.title"));
    m_title->wrapping();
    // The title was created without a parent; adding it to this card's layout makes the card its
    // owner.
    m_stack->addWidget(m_title);
}

QString Section2::title() const
{
    return m_title->text();
}

void Section2::addContent(QWidget *content)
{
    m_stack->addWidget(content);
}

void Section2::addContent(QLayout *content)
{
    m_stack->addLayout(content);
}
