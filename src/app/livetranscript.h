#pragma once

#include "vivasession.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class CapsuleLabel;
class QTextEdit;
class QPropertyAnimation;
class QScrollBar;

// The words recognised so far, one block per final segment with its time, and the unfinished
// words in italics at the end. A new segment scrolls to the end with a short animation, new
// unfinished words without one; what is already shown is never rebuilt, and nothing scrolls
// on the first fill.
class LiveTranscript : public QWidget
{
    Q_OBJECT

public:
    explicit LiveTranscript(QWidget *parent = nullptr);

    void setContent(const QList<TranscriptSegment> &segments, const QString &volatileText);
    QTextEdit *view() const { return m_view; }
    QScrollBar *scrollBar() const;
    bool isAnimating() const;
    // Times the whole text was laid down afresh (the segments were not a continuation).
    int rebuilds() const { return m_rebuilds; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void recolour();
    void appendSegment(const TranscriptSegment &segment);
    void replaceVolatile(const QString &text);
    void scrollToEnd(bool animated);
    void placeBadge();

    QTextEdit *m_view;
    CapsuleLabel *m_badge;
    QPropertyAnimation *m_scroll;
    QList<QUuid> m_shown;
    QString m_volatile;
    int m_volatileStart = -1; // document position where the unfinished words begin
    bool m_filled = false;
    int m_rebuilds = 0;
};
