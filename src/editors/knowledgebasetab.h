#pragma once

#include <QWidget>

class KnowledgeBase;
class QLabel;
class QTreeWidget;

// The "Knowledge base" tab: the student's submitted materials with their sizes, adding,
// revealing and removing them (to the Trash, after asking), the folder, a reload and the size
// of the materials in tokens.
class KnowledgeBaseTab : public QWidget
{
    Q_OBJECT

public:
    // The item data role holding a row's file path.
    static constexpr int pathRole = Qt::UserRole;
    // The item data role naming a row's symbol: "doc.richtext" for PDF files, else "doc.text".
    static constexpr int symbolRole = Qt::UserRole + 1;

    explicit KnowledgeBaseTab(KnowledgeBase *kb, QWidget *parent = nullptr);

    // "≈ 12k tokens": whole thousands, the remainder dropped.
    static QString tokenEstimate(qint64 tokens);
    // In the empty list: what belongs there and how it gets there.
    static QString emptyText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeEmptyNote();
    void showFiles();
    void showTokens();
    void addFiles();
    void removeCurrent();
    QString currentFile() const;

    KnowledgeBase *m_kb;
    QTreeWidget *m_list;
    QLabel *m_empty;
    QLabel *m_tokens;
};
