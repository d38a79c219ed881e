// The HG_ functions of the HuaGo scanner SDK.

#include "hgscannersdk.h"
#include "hgscanner.h"

// Each HG_ function forwards unchanged to the one HgScanner, which logs the call and keeps all
// state between calls.
int SCAN_VENDOR_API HG_Init(void)
{
    return HgScanner::instance().init();
}

HG_DEVICE SCAN_VENDOR_API HG_GetDevices(unsigned char *deviceCount)
{
    return HgScanner::instance().getDevices(deviceCount);
}

HG_SCANNER SCAN_VENDOR_API HG_OpenScanner(HG_DEVICE device)
{
    return HgScanner::instance().openScanner(device);
}

int SCAN_VENDOR_API HG_Get_Scan_Params(HG_SCANNER scanner, HGScanParams *params, int size)
{
    return HgScanner::instance().getScanParams(scanner, params, size);
}

// The block arrives by value and is stored only if the call succeeds.
int SCAN_VENDOR_API HG_Set_Scan_Params(HG_SCANNER scanner, HGScanParams params)
{
    return HgScanner::instance().setScanParams(scanner, params);
}

int SCAN_VENDOR_API HG_Is_FeederLoaded(HG_SCANNER scanner)
{
    return HgScanner::instance().isFeederLoaded(scanner);
}

int SCAN_VENDOR_API HG_StartScan(HG_SCANNER scanner, int count)
{
    return HgScanner::instance().startScan(scanner, count);
}

// Returns only once the batch has ended, unless it is called from inside the image callback.
int SCAN_VENDOR_API HG_StopScan(HG_SCANNER scanner)
{
    return HgScanner::instance().stopScan(scanner);
}

int SCAN_VENDOR_API HG_Set_AquireImg_callback(HG_AQUIREIMG_CALLBACK callback, void *userData)
{
    return HgScanner::instance().setCallback(callback, userData);
}
