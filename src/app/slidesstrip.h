#pragma once

#include "vivasession.h"

#include <QList>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

// "Screens captured: N" and thumbnails of the last twelve screenshots, oldest at the left, each
// with its time as a tooltip. Only our own "slides/NNN.jpg" files inside the session folder are
// read; a slide whose file is missing, unreadable or named otherwise is counted and left out.
class SlidesStrip : public QWidget
{
    Q_OBJECT

public:
    static constexpr qsizetype shownLimit = 12;

    explicit SlidesStrip(QWidget *parent = nullptr);

    void setSlides(const QList<SlideCapture> &slides, const std::optional<QString> &folder);

    QString countText() const;
    // The thumbnails shown, oldest first.
    QList<QLabel *> thumbnails() const;
    // Times the thumbnails were read from disk afresh.
    int rebuilds() const { return m_rebuilds; }

    static QString countLabel(qsizetype count);

private:
    void rebuild(const QList<SlideCapture> &shown, const std::optional<QString> &folder);

    QLabel *m_count;
    QWidget *m_row;
    QHBoxLayout *m_rowLayout;
    qsizetype m_countShown = -1;
    QList<SlideCapture> m_shown;
    std::optional<QString> m_folder;
    bool m_built = false;
    int m_rebuilds = 0;
};
