#pragma once

#include "cloudsim.h"
#include "config.h"

// Points the client's configuration at a local cloud: both services' base addresses. False when
// the file does not name them afterwards, as the client would then reach for the real services.
inline bool pointClientAt(const CloudSim &cloud)
{
    const QString group = QStringLiteral("CONFIG");
    const QString userHost = QStringLiteral("USR_API_HOST");
    const QString examHost = QStringLiteral("KTR_API_HOST");
    writeConfig(group, userHost, cloud.userServiceUrl());
    writeConfig(group, examHost, cloud.examServiceUrl());
    return readStoredConfig(group, userHost) == cloud.userServiceUrl() &&
           readStoredConfig(group, examHost) == cloud.examServiceUrl();
}
