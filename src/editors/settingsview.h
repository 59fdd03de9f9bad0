#pragma once

#include <QWidget>

class AppSettings;
class ExaminerTab;
class KnowledgeBase;
class KnowledgeBaseTab;
class ModelStore;
class QTabWidget;
class SpeechTab;
class VivaTab;

// The settings window: the "Examiner", "Viva", "Speech" and "Knowledge base" tabs. Every control
// writes its setting as soon as it changes; only the API key waits for "Save key".
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize fixedSize = QSize(620, 520);

    // The models are the application's model store.
    SettingsView(AppSettings *settings, KnowledgeBase *kb, QWidget *parent = nullptr);
    SettingsView(
        AppSettings *settings, KnowledgeBase *kb, ModelStore *models, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    ExaminerTab *examinerTab() const { return m_examiner; }
    VivaTab *vivaTab() const { return m_viva; }
    SpeechTab *speechTab() const { return m_speech; }
    KnowledgeBaseTab *knowledgeBaseTab() const { return m_knowledgeBase; }

private:
    QTabWidget *m_tabs;
    ExaminerTab *m_examiner;
    VivaTab *m_viva;
    SpeechTab *m_speech;
    KnowledgeBaseTab *m_knowledgeBase;
};
