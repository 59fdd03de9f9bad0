#pragma once

#include <QAbstractButton>
#include <QList>
#include <QScrollArea>
#include <QUuid>

// One line of the replay's timeline, in session-clock seconds.
struct TimelineItem
{
    QUuid id;
    double time = 0;
    QString text;
    bool isExaminer = false; // a question or the presentation-end marker
};

// A line of the timeline drawn without button chrome: the time, then the text (the examiner's
// in the accent colour and semibold). Clicking it, or Space on it, emits clicked().
class TimelineRow : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TimelineRow(const TimelineItem &item, QWidget *parent = nullptr);
    const TimelineItem &item() const { return m_item; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TimelineItem m_item;
};

// The clickable list of timeline lines, in the order given.
class TimelineView : public QScrollArea
{
    Q_OBJECT

public:
    explicit TimelineView(const QList<TimelineItem> &items, QWidget *parent = nullptr);
    QList<TimelineRow *> rows() const { return m_rows; }

Q_SIGNALS:
    void timeClicked(double time);

private:
    QList<TimelineRow *> m_rows;
};
