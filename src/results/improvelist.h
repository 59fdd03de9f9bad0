#pragma once

#include "rubric.h"
#include "vivasession.h"

#include <QWidget>

// "Where to improve": what the latest session asks for next, the weakest rubric areas of the
// last sessions and the weakest lenses of the latest one.
class ImproveList : public QWidget
{
    Q_OBJECT

public:
    // graded: the marked sessions, oldest first (not empty).
    ImproveList(const QList<VivaSession> &graded, const Rubric &rubric, QWidget *parent = nullptr);

    static QString areasHeading(qint64 window);
};
