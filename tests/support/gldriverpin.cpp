// Built into the suites of the sanitized build (SCAN_SANITIZE) only.
//
// Mesa's GL driver, which Qt Quick loads for a web view, is unloaded as the display connection
// closes, before LeakSanitizer looks for leaks at the process's end: what the driver's globals
// still held then looks leaked, and under no library's name that a suppression could match.
// Loaded here for good, the driver's globals are looked through like any others.

#include <dlfcn.h>

namespace {

[[maybe_unused]] const bool driverHeld = dlopen(SCAN_GL_DRIVER, RTLD_NOW | RTLD_NODELETE);

}  // namespace
