#pragma once

#include "objectupload.h"
#include "storagecredentials.h"

#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;
class UploadNotices;

// The storage credentials of the automatic upload: asked for on the window's network access
// manager, renewed on request and when the storage refused them, and kept as the last answer
// gave them. A request that fails keeps what is held, and is told through the notices.
//
// Lives on the GUI thread, owned by the uploader. The replies are read through the connection
// to their own finished signal; the window's reply slot releases them.
class CredentialsKeeper : public QObject
{
    Q_OBJECT

public:
    CredentialsKeeper(QNetworkAccessManager &network, UploadNotices &notices,
                      QObject *parent = nullptr);

    void request();
    // The storage refused the credentials held: they are dropped, and fresh ones asked for.
    void renew();

    bool isHeld() const { return credentials.isHeld(); }
    // The last request failed and none are held: no sheet can go until one succeeds.
    bool isFailing() const { return failing; }
    ObjectUpload::Credentials texts() const { return credentials.texts(); }

signals:
    // Credentials are held since an answer has just come.
    void arrived();

private:
    void answered(QNetworkReply *reply);

    QNetworkAccessManager &network;
    UploadNotices &notices;
    StorageCredentials credentials;
    bool failing = false;
};
