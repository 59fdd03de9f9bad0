#pragma once

#include <QWidget>

// The "Viva" tab: the format of the viva (target length, number of questions, examiner style,
// spoken questions, interjections, notepad, automatic finish, recognition locale) and what the
// student tells the examiner about themselves. The controls are bound by their names.
class VivaTab : public QWidget
{
    Q_OBJECT

public:
    explicit VivaTab(QWidget *parent = nullptr);
};
