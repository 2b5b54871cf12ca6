// The graphical road of the program entry.
#pragma once

// Runs the interface until its window closes and returns the event loop's
// exit code; -1 when the QML root yields no root object.
int start_gui(int& argc, char** argv, const char* root_url = "qrc:/main.qml");

// Makes the QML files, scripts and icons of the interface available
// under qrc:/ (they live in a static library).
void init_ui_resources();
