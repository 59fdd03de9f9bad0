#pragma once

#include "vivasession.h"

#include <QList>
#include <QScrollArea>
#include <QUuid>

#include <optional>

class QVBoxLayout;

// The questions asked before the open one, newest first, each with its answer cut to four
// lines ("—" when nothing was answered).
class PreviousTurns : public QScrollArea
{
    Q_OBJECT

public:
    explicit PreviousTurns(QWidget *parent = nullptr);

    void setTurns(const QList<QATurn> &turns, const std::optional<QUuid> &current);

    // The turns listed, in the order shown.
    static QList<QATurn> listed(const QList<QATurn> &turns, const std::optional<QUuid> &current);
    static QString questionLine(const QATurn &turn);

private:
    QWidget *m_content;
    QVBoxLayout *m_column;
    QList<QATurn> m_listed;
    bool m_built = false;
};
