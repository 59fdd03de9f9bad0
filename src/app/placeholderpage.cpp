/*
 * Centres one line of text in the page and derives the label's object name from the page's by
 * adding ".text".
 */
#include "placeholderpage.h"

#include "fonts.h"
#include "plainlabel.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString &text, const QString &objectName, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setObjectName(objectName);
    auto *label = new QLabel(text);
    label->setObjectName(objectName + QStringLiteral(".text"));
    // Text with angle brackets shows as written instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(Fonts::title());
    PlainLabel::setTextRole(label, Roles::Color::secondary);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
}
