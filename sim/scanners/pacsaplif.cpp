// The 19 exports of the Panasonic toolkit's application interface.

#include "pacsaplif.h"
#include "apltoolkit.h"
#include "simexport.h"

#include <type_traits>

// Each export has C linkage, is exported through SIM_EXPORT, uses the vendor calling convention
// and returns AplIFLong.
#define APLIF_EXPORT extern "C" SIM_EXPORT AplIFLong SCAN_VENDOR_API

namespace {

// All exports share one AplToolkit, so the state set by one call is seen by the next.
AplToolkit &toolkit()
{
    return AplToolkit::instance();
}

}  // namespace

APLIF_EXPORT AplIFInitInstance(const char *caption, void *parentWindow, AplIFLong messageMode,
                               AplIFLong *detail)
{
    return toolkit().initInstance(caption, parentWindow, messageMode, detail);
}

APLIF_EXPORT AplIFExitInstance(AplIFLong *detail)
{
    return toolkit().exitInstance(detail);
}

APLIF_EXPORT AplIFScanExec(const char *baseIniPath, const char *customIniPath, AplIFLong mode,
                           AplIFLong *detail)
{
    return toolkit().scanExec(baseIniPath, customIniPath, mode, detail);
}

APLIF_EXPORT AplIFSetScanCancel(AplIFLong *detail)
{
    return toolkit().setScanCancel(detail);
}

APLIF_EXPORT AplIFGetFileName(char *buffer, AplIFLong size, AplIFLong *detail)
{
    return toolkit().getFileName(buffer, size, detail);
}

// Entry points the client doesn't use go to unused under their own name, which logs the call and
// answers it; their unnamed arguments are ignored.
APLIF_EXPORT AplIFCurrentScanSetting(const char *, AplIFLong *detail)
{
    return toolkit().unused("AplIFCurrentScanSetting", detail);
}

APLIF_EXPORT AplIFScanSetting(void *, const char *, const char *, AplIFLong *detail)
{
    return toolkit().unused("AplIFScanSetting", detail);
}

APLIF_EXPORT AplIFScanSelect(AplIFLong index, const char *name, AplIFLong *detail)
{
    return toolkit().scanSelect(index, name, detail);
}

APLIF_EXPORT AplIFScanSelectDlg(void *, AplIFLong *detail)
{
    return toolkit().unused("AplIFScanSelectDlg", detail);
}

APLIF_EXPORT AplIFGetScannerList(char *buffer, AplIFLong *detail)
{
    return toolkit().getScannerList(buffer, detail);
}

APLIF_EXPORT AplIFEntryEventFunc(AplIFEventFunc eventFunc, intptr_t userValue, AplIFLong *detail)
{
    return toolkit().entryEventFunc(eventFunc, userValue, detail);
}

APLIF_EXPORT AplIFCheckIniFile(const char *, AplIFLong *detail)
{
    return toolkit().unused("AplIFCheckIniFile", detail);
}

APLIF_EXPORT AplIFScanUserSetting(void *, const char *, AplIFLong *detail)
{
    return toolkit().unused("AplIFScanUserSetting", detail);
}

APLIF_EXPORT AplIFGetImprinterStr(char *buffer, AplIFLong size, AplIFLong *detail)
{
    // An empty string goes into the buffer before the call is answered, so a caller reading it
    // sees no text; a null buffer or a size of zero or less is left alone.
    if (buffer && size > 0) {
        buffer[0] = '\0';
    }
    return toolkit().unused("AplIFGetImprinterStr", detail);
}

APLIF_EXPORT AplIFGetWarning(AplIFLong *warning, AplIFLong *detail)
{
    // No warning is ever reported; a null pointer is skipped.
    if (warning) {
        *warning = 0;
    }
    return toolkit().unused("AplIFGetWarning", detail);
}

APLIF_EXPORT AplIFCheckADFPaper(AplIFLong *paperLoaded, AplIFLong *detail)
{
    return toolkit().checkAdfPaper(paperLoaded, detail);
}

APLIF_EXPORT AplIFGetCounterInfo(AplIFLong *counter, AplIFLong *detail)
{
    return toolkit().getCounterInfo(counter, detail);
}

// Answers with the same name as AplIFGetFileName.
APLIF_EXPORT AplIFGetOrgFileName(char *buffer, AplIFLong size, AplIFLong *detail)
{
    return toolkit().getFileName(buffer, size, detail);
}

APLIF_EXPORT AplIFGetBarcodeInfo(char *buffer, AplIFLong size, AplIFLong *detail)
{
    // As for the imprinter string, an empty string is the answer.
    if (buffer && size > 0) {
        buffer[0] = '\0';
    }
    return toolkit().unused("AplIFGetBarcodeInfo", detail);
}

// The exports keep the shapes the client binds them with.
#define APLIF_SAME_SHAPE(name) static_assert(std::is_same_v<decltype(&name), name##Proc>, #name)
// Each assertion compares the export's pointer type with its Proc type, so a change in parameters,
// return type or calling convention fails the build with the export's name as the message.
APLIF_SAME_SHAPE(AplIFInitInstance);
APLIF_SAME_SHAPE(AplIFExitInstance);
APLIF_SAME_SHAPE(AplIFScanExec);
APLIF_SAME_SHAPE(AplIFSetScanCancel);
APLIF_SAME_SHAPE(AplIFGetFileName);
APLIF_SAME_SHAPE(AplIFCurrentScanSetting);
APLIF_SAME_SHAPE(AplIFScanSetting);
APLIF_SAME_SHAPE(AplIFScanSelect);
APLIF_SAME_SHAPE(AplIFScanSelectDlg);
APLIF_SAME_SHAPE(AplIFGetScannerList);
APLIF_SAME_SHAPE(AplIFEntryEventFunc);
APLIF_SAME_SHAPE(AplIFCheckIniFile);
APLIF_SAME_SHAPE(AplIFScanUserSetting);
APLIF_SAME_SHAPE(AplIFGetImprinterStr);
APLIF_SAME_SHAPE(AplIFGetWarning);
APLIF_SAME_SHAPE(AplIFCheckADFPaper);
APLIF_SAME_SHAPE(AplIFGetCounterInfo);
APLIF_SAME_SHAPE(AplIFGetOrgFileName);
APLIF_SAME_SHAPE(AplIFGetBarcodeInfo);
