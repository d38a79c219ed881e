// The TWAIN source manager's one export.

#include "simexport.h"
#include "twain.h"
#include "twainsourcemanager.h"

#include <type_traits>

// Every call goes to the single process-wide manager, which serialises calls under its mutex and
// records each one.
extern "C" SIM_EXPORT TW_UINT16 SCAN_VENDOR_API DSM_Entry(pTW_IDENTITY origin,
                                                          pTW_IDENTITY destination,
                                                          TW_UINT32 dataGroup,
                                                          TW_UINT16 dataArgumentType,
                                                          TW_UINT16 message, TW_MEMREF data)
{
    return TwainSourceManager::instance().entry(origin, destination, dataGroup, dataArgumentType,
                                                message, data);
}

// Breaks the build if this signature stops matching the entry-point pointer type declared in the
// TWAIN header.
static_assert(std::is_same_v<decltype(&DSM_Entry), DSMENTRYPROC>);
