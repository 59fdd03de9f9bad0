#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

class QWidget;

// One Kestova per user: the first start owns a name on the session bus and answers
// org.freedesktop.Application.Activate on it, as GNOME and KDE applications do; a later start
// asks that instance to come to the front and ends, so that it never repairs or records beside
// it. The usual data folder gets the application id, "app.kestova.Kestova"; another data folder
// (XDG_DATA_HOME set elsewhere) gets a name of its own, so instances on two folders both run.
// Without a session bus every start runs.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit SingleInstance(QString dataRoot, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Nothing when this start is the instance; otherwise the exit status of this start, after
    // saying on standard error what happened: 0 once the running instance has come to the
    // front, 1 when it did not answer.
    std::optional<int> claim();

    // The window that a later start brings to the front (not owned).
    void setWindow(QWidget *window);

    static QString serviceName(const QString &dataRoot);
    static constexpr const char *objectPath = "/app/kestova/Kestova";

public Q_SLOTS:
    // org.freedesktop.Application: a later start asks to be shown.
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);

private:
    void bringToFront();

    QString m_service;
    QPointer<QWidget> m_window;
    bool m_registered = false;
    bool m_ownsName = false;
    bool m_activatePending = false;
};
