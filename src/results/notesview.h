#pragma once

#include "vivasession.h"

#include <QWidget>

// The examiner-notes tab: the examiner's working notes with their session times, exactly as
// stored (interjections and private assessments keep their prefixes), in stored order.
class NotesView : public QWidget
{
    Q_OBJECT

public:
    explicit NotesView(const VivaSession &session, QWidget *parent = nullptr);

    static QString caption(); // what the notes are, above them
};
