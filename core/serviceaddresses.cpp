/*
 * Resolves each cloud address from its environment variable, or falls back to a built-in address
 * when the variable is unset or empty.
 */
#include "serviceaddresses.h"

#include <QtGlobal>

namespace {

QString addressOrDefault(const char *variable, const char *fallback)
{
    const QString overridden = qEnvironmentVariable(variable);
    // An empty variable counts as unset, so setting SCAN_EXAM_SERVICE to nothing keeps the
    // default. A set value is used as given, not trimmed or checked.
    return overridden.isEmpty() ? QString::fromLatin1(fallback) : overridden;
}

}  // namespace

QString ServiceAddresses::userService()
{
    return addressOrDefault("SCAN_USER_SERVICE", "https://usr.lumeqa.com/api");
}

QString ServiceAddresses::examService()
{
    return addressOrDefault("SCAN_EXAM_SERVICE", "https://ktr.lumeqa.com/api");
}

QString ServiceAddresses::examWebFrontEnd()
{
    return addressOrDefault("SCAN_EXAM_WEB", "https://www.lumeqa.com");
}

QString ServiceAddresses::ossEndpoint()
{
    return addressOrDefault("SCAN_OSS_ENDPOINT", "https://oss.lumeqa.com");
}

QString ServiceAddresses::updateServer()
{
    return addressOrDefault("SCAN_UPDATE_SERVER", "https://update.lumeqa.com");
}
