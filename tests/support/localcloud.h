#pragma once

#include "cloudsim.h"
#include "config.h"

// Points the client's configuration at a local cloud: both services' base addresses.
inline void pointClientAt(const CloudSim &cloud)
{
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("USR_API_HOST"), cloud.userServiceUrl());
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("KTR_API_HOST"), cloud.examServiceUrl());
}
