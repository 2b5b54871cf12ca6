// Mesa unloads its DRI driver when the display closes, so LeakSanitizer
// reports the driver's own leftovers at exit from an "unknown module" that
// no suppression can name. Test programs pin the loaded drivers once GL
// has run; the suppressions file then matches them by name.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstring>

inline void pin_gl_drivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
