#pragma once

#include "card.h"

class QLabel;

// The examiner's interjection during the presentation: a raised hand and the words, on a faint
// orange card.
class InterjectionCard : public Card
{
    Q_OBJECT

public:
    explicit InterjectionCard(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColours();

    QLabel *m_icon;
    QLabel *m_text;
};
