/*
 * A plain-text field whose height is either fixed or computed from its text. m_maxLines selects
 * the mode: at 0 the height is left alone, above 0 it is fitted again after each change of text or
 * size. The user's typing passes through textChanged to the edited signal, while setText() blocks
 * that path and fits the height itself.
 */
#include "rubrictextedit.h"

#include "fonts.h"
#include "theme.h"

#include <QAbstractTextDocumentLayout>
#include <QSignalBlocker>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

RubricTextEdit::RubricTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFont(Fonts::body());
    setTabChangesFocus(true);
    // A style sheet takes its palette colours when set: set again for a new theme.
    Theme::follow(this, [this] { applySheet(); });
    // The height is fitted before the signal goes out, so receivers see the field at its new size.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_maxLines > 0)
            fitToText();
        Q_EMIT edited(toPlainText());
    });
}

RubricTextEdit *RubricTextEdit::fixed(int height, QWidget *parent)
{
    auto *edit = new RubricTextEdit(parent);
    edit->setFixedHeight(height);
    return edit;
}

RubricTextEdit *RubricTextEdit::growing(int maxLines, QWidget *parent)
{
    // maxLines must be at least 1, because fitToText() clamps between 1 and this value.
    auto *edit = new RubricTextEdit(parent);
    edit->m_maxLines = maxLines;
    // As tall as a one-line field while it holds one line.
    edit->document()->setDocumentMargin(1);
    edit->m_padding = 1;
    // The sheet contains the padding as a number, so the new value takes effect only when the
    // sheet is built again.
    edit->applySheet();
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->fitToText();
    return edit;
}

void RubricTextEdit::applySheet()
{
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(base); border: 1px solid "
                                 "palette(mid); border-radius: 6px; padding: %1px; }")
                      .arg(m_padding));
}

void RubricTextEdit::setText(const QString &text)
{
    // This also silences textChanged, and with it the handler that fits the height; hence the
    // explicit call below.
    const QSignalBlocker blocker(this);
    setPlainText(text);
    if (m_maxLines > 0)
        fitToText();
}

void RubricTextEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the text differently. Setting the height can bring another resize event,
    // but the line count is then unchanged, so the same height comes out and it ends there.
    if (m_maxLines > 0)
        fitToText();
}

void RubricTextEdit::fitToText()
{
    // Wrapped lines count: each block reports how many lines its layout took.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, m_maxLines);
    // With a frame width of 1 and a margin of 1 this is 2 * (1 + 1) + 2 = 6. Seven lines at a
    // limit of 4 and a spacing of 18 then give 4 * 18 + 6 = 78 pixels.
    const int frame = 2 * (frameWidth() + 1) + int(std::ceil(document()->documentMargin() * 2));
    setFixedHeight(lines * fontMetrics().lineSpacing() + frame);
}
