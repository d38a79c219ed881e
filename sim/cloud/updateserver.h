#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>

namespace cloudsim {

// The update server: the version file "/client/update/qvlx/version.json" and the patch it
// names, served under "/client/update/qvlx/<Name>". Until a test says otherwise it announces
// the client's own version, so nothing is downloaded.
class UpdateServer
{
public:
    static const QString versionPath;
    static const QString patchFolder;
    static const QString currentVersion;

    struct File
    {
        QByteArray body;
        QByteArray contentType;
    };

    UpdateServer();

    void setBaseUrl(const QString &baseUrl);
    // A version file that names our own patch, with its MD5.
    void setUpdate(const QString &version, const QByteArray &patch, const QString &name);
    // The same until the patch has been fetched once; from then on the version file announces
    // the client's own version again, so that the client the updater starts finds nothing newer.
    void offerUpdateOnce(const QString &version, const QByteArray &patch, const QString &name);
    // Any body at all, served as the version file.
    void setVersionFile(const QByteArray &body);
    void setPatch(const QByteArray &patch);
    QString patchUrl() const;

    bool serves(const QString &path) const;
    std::optional<File> file(const QString &path);

private:
    void rebuildVersionFile();

    mutable std::mutex mutex_;
    QString baseUrl_;
    QString version_;
    QString name_;
    QByteArray patch_;
    QByteArray versionFile_;
    bool customVersionFile_ = false;
    bool offeredOnce_ = false;
};

}  // namespace cloudsim
