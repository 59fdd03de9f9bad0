#pragma once

#include <QPlainTextEdit>

// The rubric editor's multi-line text field: plain text on a rounded field of the text
// background. Either exactly a given height, or growing with its text from one line up to a
// number of lines. `edited` follows the user's typing only, never setText.
class RubricTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    static RubricTextEdit *fixed(int height, QWidget *parent = nullptr);
    static RubricTextEdit *growing(int maxLines, QWidget *parent = nullptr);

    // Replaces the text without emitting `edited`.
    void setText(const QString &text);

Q_SIGNALS:
    void edited(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit RubricTextEdit(QWidget *parent);
    void fitToText();
    void applySheet();

    int m_maxLines = 0; // 0: fixed height
    int m_padding = 4;
};
