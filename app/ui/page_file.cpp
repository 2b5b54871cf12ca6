/*
 * Helpers every page uses around the file it shows. A process-wide map, guarded by one mutex,
 * holds the stamp each path had after this program's own last write; note_own_write fills it and
 * changed_line reads it to tell a change made from another page from one made by another program.
 * write_cause turns a failed write's result into a line a user can act on, and tc_display and
 * take_restored_lines format text for the pages.
 */
#include "page_file.h"

#include "pipeline/file_cause.h"
#include "runtime/file_transaction.h"
#include "runtime/orvex.h"
#include "runtime/timecode.h"

#include <QtCore/QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Function-local statics are built on first use, so the mutex and the map exist whichever page
// calls first.
std::mutex& own_mutex() {
    static std::mutex m;
    return m;
}

// The stamp each file had after this program last wrote it.
std::map<std::string, orvex_io::FileStamp>& own_writes() {
    static std::map<std::string, orvex_io::FileStamp> m;
    return m;
}

}  // namespace

void note_own_write(const std::string& path, const orvex_io::FileStamp& after) {
    std::lock_guard<std::mutex> lock(own_mutex());
    // A later write to the same path replaces the earlier stamp; only the last one is compared.
    own_writes()[path] = after;
}

QString changed_line(const QString& path, const orvex_io::FileStamp& now) {
    bool ours = false;
    {
        std::lock_guard<std::mutex> lock(own_mutex());
        auto it = own_writes().find(path.toStdString());
        // Only a known stamp equal to the recorded one counts as ours; an unknown stamp always
        // reads as another program's change.
        ours = it != own_writes().end() && now.known && it->second == now;
    }
    if (ours) return path + QStringLiteral(" was changed on another page since it was opened here; it was reloaded");
    return path + QStringLiteral(" was changed by another program since it was opened; it was reloaded");
}

std::string write_cause(const std::string& path, int result, int error) {
    // Results other than write_failed already have their cause from result_cause.
    if (result != orvex_error_code::write_failed) return result_cause(path, result);
    // What the core recorded of the failure, as the batch mode gives it.
    const std::string recorded = orvex_io::failure_cause(path);
    if (!recorded.empty()) return recorded;
    // The journal goes into the file's real folder.
    std::string folder = ".";
    // realpath resolves links so the folder checked is the one the file really lives in; if it
    // fails, "." is checked. For "/a/b/f" the cut gives "/a/b"; for "/f" the cut is at 0, so the
    // folder is "/".
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        const std::string r(real);
        std::free(real);
        const size_t cut = r.find_last_of('/');
        folder = cut == 0 ? "/" : r.substr(0, cut);
    }
    struct statvfs room {};
    // f_bavail counts blocks free to unprivileged users; zero means nothing more fits. A failing
    // statvfs skips this check.
    if (::statvfs(folder.c_str(), &room) == 0 && room.f_bavail == 0)
        return path + ": no space left on the device";
    // The folder is checked rather than the file, since the journal is created beside it.
    if (::access(folder.c_str(), W_OK) != 0)
        return path + ": the folder " + folder + " is not writable, so the undo journal cannot be made there";
    if (error != 0) return path + ": writing failed (" + std::strerror(error) + ")";
    return result_cause(path, result);
}

QString take_restored_lines() {
    QStringList lines;
    for (const std::string& line : orvex_io::take_restored_notes()) lines << QString::fromStdString(line);
    return lines.join(QLatin1Char('\n'));
}

QString tc_display(uint32_t frame, uint32_t rate, int drop) {
    QString text = QString::fromStdString(tc_to_str(frame, rate, drop));
    // Only 30 and 60 frames a second count drop-frame; others read as they are.
    if (drop && (rate == 30 || rate == 60) && text.size() > 3) text[text.size() - 3] = QLatin1Char(';');
    return text;
}
