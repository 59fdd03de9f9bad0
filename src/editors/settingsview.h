#pragma once

#include <QWidget>

class AppSettings;
class ExaminerTab;
class KnowledgeBase;
class KnowledgeBaseTab;
class QTabWidget;
class VivaTab;

// The settings window: the "Examiner", "Viva" and "Knowledge base" tabs. Every control writes
// its setting as soon as it changes; only the API key waits for "Save key".
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize fixedSize = QSize(620, 520);

    SettingsView(AppSettings *settings, KnowledgeBase *kb, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    ExaminerTab *examinerTab() const { return m_examiner; }
    VivaTab *vivaTab() const { return m_viva; }
    KnowledgeBaseTab *knowledgeBaseTab() const { return m_knowledgeBase; }

private:
    QTabWidget *m_tabs;
    ExaminerTab *m_examiner;
    VivaTab *m_viva;
    KnowledgeBaseTab *m_knowledgeBase;
};
