#pragma once

#include "knowledgebase.h"
#include "tempdataroot.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// What a settings screen stands on in a test: a temporary home folder (no Claude Code tool
// and no accounts until the test adds them), a private data root, a settings file of its own
// and a knowledge base on that root. The home folder is given back when the rig goes.
class SettingsRig
{
public:
    SettingsRig()
        : m_savedHome(qgetenv("HOME"))
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("home"));
        qputenv("HOME", home().toUtf8());
        store = std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
        kb = std::make_unique<KnowledgeBase>(m_data.dataRoot());
    }
    ~SettingsRig()
    {
        kb.reset();
        store.reset();
        qputenv("HOME", m_savedHome);
    }
    SettingsRig(const SettingsRig &) = delete;
    SettingsRig &operator=(const SettingsRig &) = delete;

    bool isValid() const { return m_dir.isValid() && m_data.isValid(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("settings.ini")); }
    QString dataHome() const { return m_data.path(); }

    std::unique_ptr<QSettings> store;
    std::unique_ptr<KnowledgeBase> kb;

private:
    QTemporaryDir m_dir;
    TempDataRoot m_data;
    QByteArray m_savedHome;
};
