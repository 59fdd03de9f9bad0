#pragma once

#include "readingwindow.h"

// "Kestova Help": what the program does, a viva step by step, and where it keeps the student's
// sessions, materials, rubrics and settings.
class HelpWindow : public ReadingWindow
{
    Q_OBJECT

public:
    // `dataRoot` holds the sessions, materials and rubrics; `settingsFile` the settings.
    HelpWindow(const QString &dataRoot, const QString &settingsFile, QWidget *parent = nullptr);

    // The help text, paragraph by paragraph.
    static QStringList paragraphs(const QString &dataRoot, const QString &settingsFile);
};
