#pragma once

// The calling convention of the scanner vendors' C interfaces.
#ifndef SCAN_VENDOR_API
#if defined(_WIN32)
#define SCAN_VENDOR_API __stdcall
#else
#define SCAN_VENDOR_API
#endif
#endif
