#pragma once
// The add and edit server sheets' link to the manager: their starting values, the rules of
// the form, and saving. Secrets go straight into the password fields, never into a value
// QML could read back.

#include "ui/server_form.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class AppState;

class ServerFormController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *app MEMBER _app NOTIFY appChanged)
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)

public:
    explicit ServerFormController(QObject *parent = nullptr);

    static QVariantList presets();
    // The form as a map of its texts and switches; secrets are left out.
    static QVariantMap toMap(const ServerFormValues &values);
    static ServerFormValues fromMap(const QVariantMap &form);

    // The add sheet's start, with the default identity from the settings.
    Q_INVOKABLE QVariantMap addDefaults() const;
    // The edit sheet's start for a configured server; empty when it is gone.
    Q_INVOKABLE QVariantMap editValues(const QString &serverId) const;
    // Puts the server's stored secrets into the three hidden fields' "text".
    Q_INVOKABLE void fillSecrets(const QString &serverId, QObject *password, QObject *saslPassword,
                                 QObject *nickservPassword) const;
    Q_INVOKABLE static QString swapPort(const QString &portText, bool useSsl);
    // {name, host, port, useSsl} of the preset.
    Q_INVOKABLE static QVariantMap preset(int index);
    // {name, host, port, nickname: message or "", ok}.
    Q_INVOKABLE static QVariantMap validate(const QVariantMap &form);
    // {fingerprint, error} of a client certificate file, as shown under its field.
    Q_INVOKABLE static QVariantMap certificateInfo(const QString &path);
    // The local path of a file dialog's URL.
    Q_INVOKABLE static QString localPath(const QUrl &url);
    // Stores a new server (not waited for); {id, name}, or empty when the form fails.
    Q_INVOKABLE QVariantMap add(const QVariantMap &form);
    // Replaces the server's stored configuration in place; its new name, or empty.
    Q_INVOKABLE QVariantMap update(const QString &serverId, const QVariantMap &form);
    Q_INVOKABLE void connectServer(const QString &serverId);

Q_SIGNALS:
    void appChanged();

private:
    QPointer<AppState> _app;
};
