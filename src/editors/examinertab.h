#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class AccountPicker;
class AppSettings;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Examiner" tab: where the examiner runs (the backend, and for Claude Code the account,
// the tool's path and whether it is found), the API key with "Save key", the model and the
// three effort levels. The key is stored only in the keyring and never shown again.
class ExaminerTab : public QWidget
{
    Q_OBJECT

public:
    static const QStringList efforts;
    static const QUrl keyPage;

    explicit ExaminerTab(AppSettings *settings, QWidget *parent = nullptr);

    AccountPicker *accountPicker() const { return m_accounts; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showBackendRows();
    void showToolState();
    void showKeyField();
    void keyEdited();
    static QCoro::Task<void> saveKey(QPointer<ExaminerTab> self);

    AppSettings *m_settings;
    QFormLayout *m_where;
    AccountPicker *m_accounts;
    QLineEdit *m_cliPath;
    QLabel *m_cliCaption;
    QLineEdit *m_key;
    QPushButton *m_saveKey;
    QLabel *m_keyStatus;
    bool m_claudeRowsShown = true;
    // Counts the user's edits of the key field, so a save answers only for the text it saved.
    quint64 m_keyEdits = 0;
};
