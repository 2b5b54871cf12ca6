// Runs the graphical start-up with the QML root named on the command line.
#include "ui/gui_start.h"

int main(int argc, char** argv) {
    const char* root = argc > 1 ? argv[1] : "qrc:/main.qml";
    return start_gui(argc, argv, root);
}
