#pragma once

#include "card.h"

class QLayout;
class QVBoxLayout;
class TextLabel;

// A titled card: the heading above its content, each piece of content a separate child 10
// points apart, on the rounded secondary-background card. Every result card is one.
class Section2 : public Card
{
    Q_OBJECT

public:
    explicit Section2(const QString &title, QWidget *parent = nullptr);

    QString title() const;
    void addContent(QWidget *content);
    void addContent(QLayout *content);

private:
    TextLabel *m_title;
    QVBoxLayout *m_stack;
};
