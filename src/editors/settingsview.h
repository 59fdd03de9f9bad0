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
    // The fixed size, smaller where the screen's free area is (1920x1080 at twice the scale
    // leaves 540 points for the desktop's panel, the title bar and the window): the tabs scroll
    // or shrink their lists then.
    static QSize sizeFor(const QSize &available);

    // The models are the application's model store.
    SettingsView(AppSettings *settings, KnowledgeBase *kb, QWidget *parent = nullptr);
    SettingsView(
        AppSettings *settings, KnowledgeBase *kb, ModelStore *models, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    ExaminerTab *examinerTab() const { return m_examiner; }
    VivaTab *vivaTab() const { return m_viva; }
    SpeechTab *speechTab() const { return m_speech; }
    KnowledgeBaseTab *knowledgeBaseTab() const { return m_knowledgeBase; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTabWidget *m_tabs;
    ExaminerTab *m_examiner;
    VivaTab *m_viva;
    SpeechTab *m_speech;
    KnowledgeBaseTab *m_knowledgeBase;
};
