#pragma once

#include "capsulelabel.h"

// A short label (a question's kind, a criterion's name) on a faint grey capsule, capitalised.
class Chip : public CapsuleLabel
{
    Q_OBJECT

public:
    explicit Chip(const QString &text, QWidget *parent = nullptr);

    // First letter of each word upper case, the rest lower case; words are separated by spaces,
    // tabs and line breaks only ("LO1" -> "Lo1", "follow_up" stays one word).
    static QString capitalised(const QString &text);
};
