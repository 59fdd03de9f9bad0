#pragma once

#include "claudeaccounts.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>

class AppSettings;
class ClaudeLoginStatus;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The Claude Code account of the examiner: a picker of the discovered accounts, the
// configuration folder they stand for (typed by hand when it is none of them) and whether that
// account is logged in. It adds its three rows to the form of the section that holds it.
class AccountPicker : public QObject
{
    Q_OBJECT

public:
    // Typing settles for this long before the login is checked again.
    static constexpr std::chrono::milliseconds settleTime = std::chrono::milliseconds(400);

    AccountPicker(AppSettings *settings, QFormLayout *form, QObject *parent = nullptr);

    // The picker as when it first appears: the accounts found again, the login checked.
    void restart();
    // Checks the login now, for the folder and tool path as they stand.
    void check();

    QList<ClaudeAccount> accounts() const { return m_accounts; }
    QList<QWidget *> rows() const;

private:
    void showOptions();
    void settingChanged();
    void showStatus();

    AppSettings *m_settings;
    QList<ClaudeAccount> m_accounts;
    QComboBox *m_picker;
    QLineEdit *m_folder;
    QWidget *m_statusRow;
    QLabel *m_status;
    QPushButton *m_check;
    ClaudeLoginStatus *m_login;
    QTimer m_settle;
    bool m_settling = false;
};
