/*
 * Holds one patch with its name and version, and a compact JSON version file built from them, all
 * under one mutex, and hands out either by exact request path. The version file is rebuilt after
 * any change to base URL, patch, name or version, unless setVersionFile supplied a raw body, which
 * stays until setUpdate leaves that mode. offerUpdateOnce arms a one-shot flag: the first fetch of
 * the patch turns the announced version back to currentVersion.
 */
#include "updateserver.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace cloudsim {

namespace {

// An empty ZIP archive: only its end-of-central-directory record.
const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

}  // namespace

const QString UpdateServer::versionPath = QStringLiteral("/client/update/qvlx/version.json");
const QString UpdateServer::patchFolder = QStringLiteral("/client/update/qvlx/");
const QString UpdateServer::currentVersion = QStringLiteral("1.2.1.6");

// Starts on the client's own version and an empty archive, so the version file names a patch with
// a valid MD5 and nothing newer.
UpdateServer::UpdateServer()
    : version_(currentVersion), name_(QStringLiteral("Patches.zip")), patch_(emptyZip)
{
    rebuildVersionFile();
}

// The base URL is baked into "Url" when the file is rebuilt; a raw body from setVersionFile is not
// touched.
void UpdateServer::setBaseUrl(const QString &baseUrl)
{
    std::lock_guard<std::mutex> lock(mutex_);
    baseUrl_ = baseUrl;
    rebuildVersionFile();
}

void UpdateServer::setUpdate(const QString &version, const QByteArray &patch, const QString &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    version_ = version;
    patch_ = patch;
    name_ = name;
    customVersionFile_ = false;
    offeredOnce_ = false;
    rebuildVersionFile();
}

// setUpdate clears the flag and this sets it under a second lock, so a fetch in between sees no
// one-shot offer.
void UpdateServer::offerUpdateOnce(const QString &version, const QByteArray &patch,
                                   const QString &name)
{
    setUpdate(version, patch, name);
    std::lock_guard<std::mutex> lock(mutex_);
    offeredOnce_ = true;
}

// No rebuild here, and later setBaseUrl or setPatch calls keep this body, since rebuildVersionFile
// returns early.
void UpdateServer::setVersionFile(const QByteArray &body)
{
    std::lock_guard<std::mutex> lock(mutex_);
    versionFile_ = body;
    customVersionFile_ = true;
}

void UpdateServer::setPatch(const QByteArray &patch)
{
    std::lock_guard<std::mutex> lock(mutex_);
    patch_ = patch;
    rebuildVersionFile();
}

QString UpdateServer::patchUrl() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return baseUrl_ + patchFolder + name_;
}

bool UpdateServer::serves(const QString &path) const
{
    return path.startsWith(patchFolder);
}

// serves() accepts the whole folder, but only the version path and the current patch name give a
// file; anything else is nullopt. The patch is copied before the reset, so the fetch that clears
// the flag still receives the offered patch, and exchange makes only that first fetch reset the
// version.
std::optional<UpdateServer::File> UpdateServer::file(const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (path == versionPath) {
        return File{versionFile_, "application/json"};
    }
    if (path == patchFolder + name_) {
        const File patch{patch_, "application/zip"};
        if (std::exchange(offeredOnce_, false)) {
            version_ = currentVersion;
            rebuildVersionFile();
        }
        return patch;
    }
    return std::nullopt;
}

void UpdateServer::rebuildVersionFile()
{
    if (customVersionFile_) {
        return;
    }
    const QJsonObject version{
        {QStringLiteral("Url"), baseUrl_ + patchFolder + name_},
        {QStringLiteral("Name"), name_},
        {QStringLiteral("Md5"),
         QString::fromLatin1(QCryptographicHash::hash(patch_, QCryptographicHash::Md5).toHex())},
        {QStringLiteral("Version"), version_},
    };
    versionFile_ = QJsonDocument(version).toJson(QJsonDocument::Compact);
}

}  // namespace cloudsim
