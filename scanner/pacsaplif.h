#pragma once

// The Panasonic image capture toolkit's application interface "PacsAplIF.dll" as the client
// binds it at run time: the 19 exports by name.
//
// Every export returns a signed 32-bit status (0 success, negative failure) and sets the signed
// 32-bit detail code whose address is its last argument. Strings are 8-bit, zero-terminated.

#include <cstdint>

#include "vendorapi.h"

// The vendor's `long`, which is 32 bits wide on the toolkit's platform.
typedef int32_t AplIFLong;

// Size of the buffer AplIFGetScannerList fills: display names, each followed by ",".
inline constexpr int aplIFScannerListSize = 1024;

// What the toolkit hands the event function about each page it has written.
struct AplIFImageInfo
{
    AplIFLong size;        // sizeof(AplIFImageInfo)
    AplIFLong pageNumber;  // within the running AplIFScanExec, from 1
    AplIFLong width;       // pixels
    AplIFLong height;      // pixels
    AplIFLong resolution;  // dots per inch
    char fileName[260];    // the page file, zero-terminated
};

// Called once per page on the thread of AplIFInitInstance; 0 or more goes on, negative stops.
typedef int(SCAN_VENDOR_API *AplIFEventFunc)(void *imageInfo);

// The six operations the client calls.
typedef AplIFLong(SCAN_VENDOR_API *AplIFInitInstanceProc)(const char *caption, void *parentWindow,
                                                          AplIFLong messageMode, AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFGetScannerListProc)(char *buffer, AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFScanSelectProc)(AplIFLong index, const char *name,
                                                        AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFEntryEventFuncProc)(AplIFEventFunc eventFunc,
                                                            intptr_t userValue, AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFScanExecProc)(const char *baseIniPath,
                                                      const char *customIniPath, AplIFLong mode,
                                                      AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFExitInstanceProc)(AplIFLong *detail);

// The other exports.
typedef AplIFLong(SCAN_VENDOR_API *AplIFSetScanCancelProc)(AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFGetFileNameProc)(char *buffer, AplIFLong size,
                                                         AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFCurrentScanSettingProc)(const char *baseIniPath,
                                                                AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFScanSettingProc)(void *parentWindow,
                                                         const char *baseIniPath,
                                                         const char *customIniPath,
                                                         AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFScanSelectDlgProc)(void *parentWindow, AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFCheckIniFileProc)(const char *iniPath, AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFScanUserSettingProc)(void *parentWindow,
                                                             const char *customIniPath,
                                                             AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFGetImprinterStrProc)(char *buffer, AplIFLong size,
                                                             AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFGetWarningProc)(AplIFLong *warning, AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFCheckADFPaperProc)(AplIFLong *paperLoaded,
                                                           AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFGetCounterInfoProc)(AplIFLong *counter, AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFGetOrgFileNameProc)(char *buffer, AplIFLong size,
                                                            AplIFLong *detail);
typedef AplIFLong(SCAN_VENDOR_API *AplIFGetBarcodeInfoProc)(char *buffer, AplIFLong size,
                                                            AplIFLong *detail);

inline constexpr int aplIFExportCount = 19;
inline constexpr const char *aplIFExports[aplIFExportCount] = {
    "AplIFInitInstance",    "AplIFExitInstance",       "AplIFScanExec",       "AplIFSetScanCancel",
    "AplIFGetFileName",     "AplIFCurrentScanSetting", "AplIFScanSetting",    "AplIFScanSelect",
    "AplIFScanSelectDlg",   "AplIFGetScannerList",     "AplIFEntryEventFunc", "AplIFCheckIniFile",
    "AplIFScanUserSetting", "AplIFGetImprinterStr",    "AplIFGetWarning",     "AplIFCheckADFPaper",
    "AplIFGetCounterInfo",  "AplIFGetOrgFileName",     "AplIFGetBarcodeInfo",
};

// Detail codes the toolkit sets itself; device conditions come as the scanner's sense data,
// sense key * 65536 + additional sense code * 256 + qualifier.
enum : AplIFLong {
    APLIF_DETAIL_NONE = 0,
    APLIF_DETAIL_NO_SCANNER = 4,
    APLIF_DETAIL_INIT_FAILED = 161,
    APLIF_DETAIL_SYSTEM_ERROR = 162,
    APLIF_DETAIL_INI_NOT_FOUND = 164,
    APLIF_DETAIL_INI_UNREADABLE = 166,
    APLIF_DETAIL_INI_INVALID_KEY = 168,
    APLIF_DETAIL_INVALID_ARGUMENT = 169,
    APLIF_DETAIL_INVALID_EXTENSION = 170,
    APLIF_DETAIL_FOLDER_CREATE_FAILED = 4147,
    APLIF_DETAIL_COUNTER_OVERFLOW = 4148,
    APLIF_DETAIL_FILE_CREATE_FAILED = 4149,
    APLIF_DETAIL_BUSY = 4161,
    APLIF_DETAIL_SENSE_NO_PAPER = 0x033A00,  // 03/3A/00
};

// Status of a failed call.
inline constexpr AplIFLong aplIFFailure = -1;
