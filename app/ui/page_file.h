// What every page does around the file it shows: the stamp of its reading,
// the line that refuses a write from a reading another program made stale,
// and the lines of a restore found when it read the file.
#pragma once

#include "runtime/file_stamp.h"

#include <QtCore/QString>

#include <string>

// "PATH was changed by another program since it was opened; it was
// reloaded", or, when the change was this program's own write from another
// page, a line that says so.
QString changed_line(const QString& path, const orvex_io::FileStamp& now);

// A write of this program ended and left the file with this stamp.
void note_own_write(const std::string& path, const orvex_io::FileStamp& after);

// The "Restored …" lines of files restored from an interrupted write since
// the last call, one a line; empty when none.
QString take_restored_lines();

// Why a write of the interface failed, for the line under its message:
// "PATH: writing failed" says nothing a user can act on: the core's
// recorded cause of the failure, or else what the file's folder shows (no
// room left, no journal can be made there), or the system's error.
std::string write_cause(const std::string& path, int result, int error = 0);

// A drop-frame timecode shown as the file counts it: ';' before the frames.
QString tc_display(uint32_t frame, uint32_t rate, int drop);
