#include "batch.h"
#include "pipeline/core_facade.h"
#include "runtime/interrupt.h"
#include "ui/gui_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Qt would abort with its own message when it finds no display; a platform
// forced by the environment or "-platform" is left to Qt.
bool no_display(int argc, char** argv) {
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The core comes up first: the log file is truncated, the pool and
    // the registries exist before either front end runs.
    CoreFacade::instance().get_info("");
    if (argc == 2 && argv[1][0] != '-') {
        // Before the job is read: a signal from here on is the job's.
        orvex_interrupt::install();
        return process_cli(argv[1]);
    }
    if (no_display(argc, argv)) {
        std::fprintf(stderr, "The interface needs a display (DISPLAY or WAYLAND_DISPLAY is not set); "
                             "to run a job in the batch mode: clipmend JOB.json\n");
        return 1;
    }
    return start_gui(argc, argv);
}
