#include "batch.h"
#include "pipeline/core_facade.h"
#include "ui/gui_start.h"

int main(int argc, char** argv) {
    // The core comes up first: the log file is truncated, the pool and
    // the registries exist before either front end runs.
    CoreFacade::instance().get_info("");
    if (argc == 2 && argv[1][0] != '-') return process_cli(argv[1]);
    return start_gui(argc, argv);
}
