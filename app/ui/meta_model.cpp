/*
 * Backs the metadata page of one open file: the QuickTime atoms in mov_, the MXF picture
 * descriptor in mxf_, the ProRes frame header values and the timecode entry in tc_. Edits change
 * these copies in memory, and mark_saved keeps a baseline so unapplied_changes can list the
 * differences. Writes take a StampedWrite from guard_write, and a failed write reads the file
 * again. Frame header and timecode rewrites run as editor jobs: flush, on a pool thread, posts
 * job_ended to the GUI thread, where generation_ drops news of a file that is no longer open.
 */
#include "meta_model.h"

#include "labels.h"
#include "meta_values.h"
#include "page_file.h"

#include "pipeline/core_facade.h"
#include "pipeline/file_cause.h"
#include "pipeline/mov_meta_plan.h"

#include <QtCore/QMetaObject>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Compared with the video track's fourcc in open to set is_dnxhd_ and is_dnxhr_.
const uint32_t kFourccAVdn = 0x4156646E;
const uint32_t kFourccAVdh = 0x41566468;

template <class T>
bool same(const T& a, const T& b) {
    // Whole records are compared byte for byte, so any changed field counts as an edit, not only
    // the present flag.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One atom of the QuickTime record against the file's: added, removed, or
// its values edited.
template <class T>
void atom_change(QStringList& out, const char* name, const T& now, const T& saved) {
    // If the saved record lacks the atom and the current one has it, the list gets "Add NCLC". If
    // both have it and any byte differs, the list gets "NCLC values". If neither has it, nothing
    // is added.
    const bool was = saved.present != 0, is = now.present != 0;
    if (was != is) out << QStringLiteral("%1 %2").arg(is ? QStringLiteral("Add") : QStringLiteral("Remove"),
                                                       QLatin1String(name));
    else if (is && !same(now, saved)) out << QStringLiteral("%1 values").arg(QLatin1String(name));
}

int command(orvex_media_info* info, uint32_t id, void* value) {
    // An id and a value pointer are wrapped as a property. Every caller treats a return of 0 as
    // success.
    orvex_property p{id, value};
    return info->set_property(&p);
}

}  // namespace

// tc_ lives on the heap, and reset_state gives every field its starting value.
MetaModel::MetaModel(QObject* parent) : QObject(parent), tc_(new orvex_timecode_info) { reset_state(); }

MetaModel::~MetaModel() {
    // The jobs end (and call flush) while every member is still here.
    release_jobs();
}

void MetaModel::reset_state() {
    have_tc_ = false;
    tc_in_progress_ = false;
    fps_num_ = 0;
    fps_den_ = 1;
    width_ = height_ = 0;
    // mov_ and tc_ start as all zero bytes and mxf_ as all 0xFF bytes. Throughout this file, a
    // reel_language of 0xFFFF marks a timecode entry with no reel name.
    prores_ = prores_stream_info{};
    std::memset(&mov_, 0, sizeof mov_);
    std::memset(&mxf_, 0xFF, sizeof mxf_);
    std::memset(tc_.get(), 0, sizeof *tc_);
    tc_->reel_language = 0xFFFF;
    reel_name_.clear();
    bad_tc_reason_.clear();
    is_mov_ = is_mxf_ = false;
    is_prores_ = is_dnxhd_ = is_dnxhr_ = false;
}

void MetaModel::set_error(const QString& message, const std::string& cause) {
    error_ = message;
    // The cause goes on a second line only when it is not empty.
    if (!cause.empty()) error_ += QLatin1Char('\n') + QString::fromStdString(cause);
    emit error_changed();
}

void MetaModel::mark_saved() {
    // This is the baseline for unapplied_changes. It is taken after a read or a whole save, never
    // after a plain edit.
    saved_mov_ = mov_;
    saved_mxf_ = mxf_;
    saved_reel_language_ = tc_->reel_language;
    tree_changed_ = false;
}

QStringList MetaModel::unapplied_changes() const {
    QStringList out;
    // With no file open there is nothing to apply.
    if (!info_) return out;
    if (is_mov_) {
        atom_change(out, "NCLC", mov_.nclc, saved_mov_.nclc);
        atom_change(out, "FIEL", mov_.fiel, saved_mov_.fiel);
        atom_change(out, "CLAP", mov_.clap, saved_mov_.clap);
        atom_change(out, "GAMA", mov_.gama, saved_mov_.gama);
        atom_change(out, "PASP", mov_.pasp, saved_mov_.pasp);
        atom_change(out, "MDCV", mov_.mdcv, saved_mov_.mdcv);
        atom_change(out, "CLLI", mov_.clli, saved_mov_.clli);
        atom_change(out, "ACLR", mov_.aclr, saved_mov_.aclr);
        atom_change(out, "APRG", mov_.aprg, saved_mov_.aprg);
        atom_change(out, "ADHR", mov_.adhr, saved_mov_.adhr);
        // The current side counts a reel only when a timecode track exists; the saved side looks
        // at the language alone.
        const bool had_reel = saved_reel_language_ != 0xFFFF, has_reel = have_tc_ && tc_->reel_language != 0xFFFF;
        if (had_reel != has_reel) out << (has_reel ? QStringLiteral("Add reel name") : QStringLiteral("Remove reel name"));
        // An atom removed and added again leaves the same record and
        // still another tree in memory.
        if (out.isEmpty() && tree_changed_) out << QStringLiteral("Atoms removed and added again");
    } else if (is_mxf_) {
        // MXF differences are reported in three groups rather than field by field.
        const auto& a = mxf_;
        const auto& b = saved_mxf_;
        if (a.depth != b.depth || a.black_ref != b.black_ref || a.white_ref != b.white_ref ||
            a.color_range != b.color_range)
            out << QStringLiteral("Color Range");
        if (a.primaries != b.primaries || a.transfer != b.transfer || a.equations != b.equations)
            out << QStringLiteral("Color Characteristics");
        if (!same(a.display, b.display) || !same(a.white_point, b.white_point) || !same(a.luma, b.luma))
            out << QStringLiteral("Mastering Display Color Volume");
    }
    return out;
}

void MetaModel::set_status(const QString& text) {
    if (status_ == text) return;
    status_ = text;
    emit status_changed();
}

std::unique_ptr<orvex_io::StampedWrite> MetaModel::guard_write() {
    const std::string path = file_path_.toStdString();
    std::unique_ptr<orvex_io::StampedWrite> guard(new orvex_io::StampedWrite(path, stamp_));
    // A file that is in use is reported, and the caller gets null and writes nothing.
    if (guard->status() == orvex_error_code::in_use) {
        set_error(QStringLiteral("Failed to save video file"), result_cause(path, orvex_error_code::in_use));
        return nullptr;
    }
    if (!guard->unchanged()) {
        // Written from this reading, the page would undo what the other
        // program did: nothing is written, and the page shows the file now.
        const QString line = changed_line(file_path_, orvex_io::stamp_of(path));
        // The guard is dropped before the reopen, so the reopen runs without it.
        guard.reset();
        reload_after_failure(line, std::string());
        return nullptr;
    }
    return guard;
}

void MetaModel::written(const orvex_io::StampedWrite& guard) {
    // The stamp after this program's write becomes the new baseline, so the next guard_write finds
    // the file unchanged.
    stamp_ = guard.stamp();
    note_own_write(file_path_.toStdString(), stamp_);
}

void MetaModel::reset_error() {
    error_.clear();
    emit error_changed();
}

bool MetaModel::open(const QString& path) {
    // Jobs end first. generation_ then moves on, so any job_ended already queued for the previous
    // file returns without effect.
    release_jobs();
    generation_ += 1;
    in_progress_ = false;
    info_.reset();
    emit valid_changed();
    file_path_ = QString::fromStdString(normalize_path(path.toStdString()));
    const std::string file = file_path_.toStdString();
    stamp_ = orvex_io::read_stamped(file, [&] { info_ = CoreFacade::instance().get_info(file.c_str()); });
    // A restore of an interrupted write is news of this file; what the
    // previous file's writes said is not.
    set_status(take_restored_lines());
    // reset_state runs after the read, so the flags filled from the tracks below start clean for
    // each file.
    reset_state();
    audio_tracks_.clear();
    emit free_size_changed();
    emit meta_changed();
    emit mxf_meta_changed();
    emit file_path_changed();
    emit audio_tracks_changed();
    emit in_progress_changed();
    if (!info_) {
        set_error(QStringLiteral("Failed to open: ") + file_path_, open_failure_cause(file));
        return false;
    }
    emit valid_changed();
    for (unsigned int i = 0; i < info_->tracks(); ++i) {
        orvex_track_info t;
        // A track whose track_info call fails is skipped, with no Unknown entry.
        if (info_->track_info(i, &t) != 0) continue;
        if (t.kind & orvex_track_video) {
            // is_prores_ follows whether the track carries ProRes data; with several video tracks
            // the last one decides.
            is_prores_ = t.prores != nullptr;
            if (t.info) {
                const auto* v = static_cast<const orvex_video_info*>(t.info);
                width_ = v->width;
                height_ = v->height;
                fps_num_ = v->fps_num;
                fps_den_ = v->fps_den;
                is_dnxhd_ = v->fourcc == kFourccAVdn;
                is_dnxhr_ = v->fourcc == kFourccAVdh;
            }
            if (t.prores) prores_ = *t.prores;
        } else if (t.kind & orvex_track_timecode) {
            if (!t.info) continue;
            std::memcpy(tc_.get(), t.info, sizeof *tc_);
            // The last byte is forced to zero, so reel_name is terminated even when the file's
            // record fills the array.
            tc_->reel_name[sizeof tc_->reel_name - 1] = 0;
            have_tc_ = true;
            // A drop flag is kept only at timebase 30 or 60, the same rates can_set_drop_flag
            // accepts.
            if (tc_->timebase != 30 && tc_->timebase != 60) tc_->drop = 0;
            // strnlen keeps the read inside the array even though the name was terminated above.
            reel_name_ = QString::fromUtf8(tc_->reel_name, int(strnlen(tc_->reel_name, sizeof tc_->reel_name)));
        } else if (t.kind & orvex_track_audio) {
            audio_tracks_ << QStringLiteral("Track %1").arg(i);
        }
    }
    orvex_property kind{orvex_prop_container_kind, nullptr};
    // A value of 1 marks QuickTime and 0 marks MXF. Any other value, or none at all, leaves both
    // flags false, and apply_file_data then writes nothing.
    info_->get_property(&kind);
    if (kind.value) {
        const uint32_t k = *static_cast<const uint32_t*>(kind.value);
        is_mov_ = k == 1;
        is_mxf_ = k == 0;
    }
    if (is_mov_) {
        orvex_property p{orvex_prop_mov_meta, &mov_};
        info_->get_property(&p);
    } else if (is_mxf_) {
        orvex_property p{orvex_prop_mxf_meta, &mxf_};
        info_->get_property(&p);
        emit mxf_meta_changed();
    }
    // The baseline is taken once everything has been read, so a freshly opened file lists no
    // unapplied changes.
    mark_saved();
    emit meta_changed();
    emit free_size_changed();
    emit audio_tracks_changed();
    return true;
}

void MetaModel::eject() {
    release_jobs();
    generation_ += 1;
    in_progress_ = false;
    info_.reset();
    emit valid_changed();
    file_path_.clear();
    // The last write's line stays until another file is opened: an
    // Apply answered on Eject is still said.
    stamp_ = orvex_io::FileStamp();
    reset_state();
    emit free_size_changed();
    emit meta_changed();
    emit mxf_meta_changed();
    emit file_path_changed();
    emit in_progress_changed();
}

void MetaModel::reload_after_failure(const QString& message, const std::string& cause) {
    // The tree in memory may hold what the file does not: read the file
    // again so nothing that failed is shown as done.
    const QString path = file_path_;
    error_.clear();
    // After a successful reread, the reread state stands and only the failure is reported.
    if (open(path)) return set_error(message, cause);
    // The file cannot be read again (gone, or no longer media): both say so.
    const QString why = error_;
    set_error(message, cause);
    // The result reads: the failure message, its cause, then the "Failed to open" text and its
    // cause, each on its own line.
    set_error(error_ + QLatin1Char('\n') + why);
}

bool MetaModel::may_write(bool quicktime) {
    // A file that is not QuickTime is refused silently when QuickTime is required, without an
    // error.
    if (!info_ || (quicktime && !is_mov_)) return false;
    if (in_progress_ || tc_in_progress_) {
        set_error(QStringLiteral("A frame header or timecode job is running on this file; wait for it to end or cancel it"));
        return false;
    }
    const std::string path = file_path_.toStdString();
    // The check asks the operating system for write permission on the path before any write is
    // tried.
    if (::access(path.c_str(), W_OK) != 0) {
        set_error(QStringLiteral("Video file is read-only"), write_failure_cause(path));
        return false;
    }
    orvex_file_state state;
    orvex_property p{orvex_prop_file_state, &state};
    // A truncated file's own reason is shown, and no write is attempted.
    if (info_->get_property(&p) == 0 && state.truncated) {
        set_error(QString::fromStdString(state.reason));
        return false;
    }
    return true;
}

// Only the free counter is taken from a fresh read, so edits waiting in mov_ are kept.
void MetaModel::refresh_free_space() {
    orvex_mov_meta now;
    std::memset(&now, 0, sizeof now);
    orvex_property p{orvex_prop_mov_meta, &now};
    if (info_ && info_->get_property(&p) == 0) mov_.free = now.free;
}

bool MetaModel::mov_command(uint32_t id, const char* failure) {
    // The flag is set before the command runs. On failure, the reread's mark_saved clears it
    // again.
    tree_changed_ = true;
    // errno is cleared so that write_cause sees only what this command left.
    errno = 0;
    const int rc = command(info_.get(), id, &mov_);
    if (rc != 0) {
        reload_after_failure(QString::fromLatin1(failure), write_cause(file_path_.toStdString(), rc, errno));
        return false;
    }
    return true;
}

bool MetaModel::add_atom(uint32_t id, const std::function<void()>& fill) {
    // Adding runs in this order: the checks, the guard, making room (which may move the movie
    // atom), fill, the command, a check of the free counter, and finally the stamp.
    if (!is_mov_ || !may_write(true)) return false;
    // Making room may move the movie atom, and a timecode track is saved
    // at once: both are writes of the file.
    std::unique_ptr<orvex_io::StampedWrite> guard = guard_write();
    if (!guard) return false;
    // mov_meta_room gives, for each add command, the room it needs and the message to show when
    // that room cannot be found.
    const MovMetaRoom need = mov_meta_room(id);
    MovMetaResult room = make_mov_room(file_path_.toStdString(), info_.get(), &mov_, need.room, need.message,
                                       allow_move_headers_);
    if (!room.ok()) {
        // The guard's stamp becomes stamp_ even though the add failed, before the error is shown.
        written(*guard);
        set_error(QString::fromStdString(room.message), room.cause);
        emit free_size_changed();
        return false;
    }
    fill();
    bool done = mov_command(id, "Failed to change the metadata atoms");
    // A negative free counter after the add means the atom did not fit, so the file is read again
    // and need.message is shown.
    if (done && mov_.free < 0) {
        reload_after_failure(QString::fromLatin1(need.message), std::string());
        done = false;
    }
    // The stamp is recorded on every path that reaches here. When the add failed, the reopen has
    // already read the file again.
    written(*guard);
    emit free_size_changed();
    emit meta_changed();
    return done;
}

void MetaModel::remove_atom(uint32_t id, const std::function<void()>& clear) {
    // Unlike add_atom, there is no StampedWrite and no room check here: clear runs, then the
    // remove command.
    if (!is_mov_ || !may_write(true)) return;
    clear();
    mov_command(id, "Failed to change the metadata atoms");
    emit free_size_changed();
    emit meta_changed();
}

// The free counter is compared with the room the given add command needs.
bool MetaModel::can_add(uint32_t add_command) const { return mov_.free >= mov_meta_room(add_command).room; }
bool MetaModel::can_add_nclc() const { return can_add(orvex_mov_add_colr); }
bool MetaModel::can_add_fiel() const { return can_add(orvex_mov_add_fiel); }
bool MetaModel::can_add_clap() const { return can_add(orvex_mov_add_clap); }
bool MetaModel::can_add_gama() const { return can_add(orvex_mov_add_gama); }
bool MetaModel::can_add_pasp() const { return can_add(orvex_mov_add_pasp); }
bool MetaModel::can_add_clli() const { return can_add(orvex_mov_add_clli); }
bool MetaModel::can_add_mdcv() const { return can_add(orvex_mov_add_mdcv); }
bool MetaModel::can_add_adhr() const { return can_add(orvex_mov_add_adhr); }
bool MetaModel::can_add_aclr() const { return can_add(orvex_mov_add_aclr); }
bool MetaModel::can_add_aprg() const { return can_add(orvex_mov_add_aprg); }
bool MetaModel::can_add_tc() const { return can_add(orvex_mov_add_timecode_track); }
bool MetaModel::can_add_reel() const { return can_add(orvex_mov_add_reel); }

void MetaModel::set_allow_move_headers(bool allow) {
    // Only a real change emits, since the free-size display depends on this flag.
    if (allow == allow_move_headers_) return;
    allow_move_headers_ = allow;
    emit free_size_changed();
}

void MetaModel::remove_nclc() { remove_atom(orvex_mov_remove_colr, [this] { mov_.nclc = {0, 2, 2, 2}; }); }
void MetaModel::add_nclc() { add_atom(orvex_mov_add_colr, [this] { mov_.nclc = {1, 2, 2, 2}; }); }
void MetaModel::remove_fiel() { remove_atom(orvex_mov_remove_fiel, [this] { mov_.fiel = {0, 0, 0}; }); }
void MetaModel::add_fiel() { add_atom(orvex_mov_add_fiel, [this] { mov_.fiel = {1, 0, 0}; }); }
void MetaModel::remove_clap() { remove_atom(orvex_mov_remove_clap, [this] { mov_.clap.present = 0; }); }
void MetaModel::add_clap() {
    add_atom(orvex_mov_add_clap, [this] {
        auto& c = mov_.clap;
        c.present = 1;
        // The clean aperture defaults to the full frame: width and height over 1, and zero offsets
        // over 1.
        c.width_num = int32_t(width_), c.width_den = 1;
        c.height_num = int32_t(height_), c.height_den = 1;
        c.hoffset_den = 1, c.voffset_den = 1;
        emit meta_changed();
    });
}
void MetaModel::remove_gama() { remove_atom(orvex_mov_remove_gama, [this] { mov_.gama.present = 0; }); }
void MetaModel::add_gama() {
    add_atom(orvex_mov_add_gama, [this] {
        uint32_t g = 0;
        // The default gamma text goes through the same 16.16 conversion that set_gamma uses.
        qstring_to_float16_16("01.80", &g);
        mov_.gama = {1, g};
    });
}
void MetaModel::remove_pasp() { remove_atom(orvex_mov_remove_pasp, [this] { mov_.pasp.present = 0; }); }
void MetaModel::add_pasp() { add_atom(orvex_mov_add_pasp, [this] { mov_.pasp = {1, 1, 1}; }); }
void MetaModel::remove_clli() { remove_atom(orvex_mov_remove_clli, [this] { mov_.clli.present = 0; }); }
void MetaModel::add_clli() { add_atom(orvex_mov_add_clli, [this] { mov_.clli = {1, 1000, 400}; }); }
void MetaModel::remove_mdcv() { remove_atom(orvex_mov_remove_mdcv, [this] { mov_.mdcv.present = 0; }); }
void MetaModel::add_mdcv() {
    add_atom(orvex_mov_add_mdcv, [this] { mdcv_preset(6, &mov_.mdcv); });
}
void MetaModel::add_adhr() { add_atom(orvex_mov_add_adhr, [this] { mov_.adhr = {1, 1270, 2, 3, 1, 0, 0, 0}; }); }
void MetaModel::remove_adhr() { remove_atom(orvex_mov_remove_adhr, [this] { mov_.adhr.present = 0; }); }
void MetaModel::add_aclr() { add_atom(orvex_mov_add_aclr, [this] { mov_.aclr = {1, 1}; }); }
void MetaModel::remove_aclr() { remove_atom(orvex_mov_remove_aclr, [this] { mov_.aclr.present = 0; }); }
void MetaModel::add_aprg() { add_atom(orvex_mov_add_aprg, [this] { mov_.aprg = {1, 1}; }); }
void MetaModel::remove_aprg() { remove_atom(orvex_mov_remove_aprg, [this] { mov_.aprg.present = 0; }); }

void MetaModel::add_reel() {
    // A reel is added only to an existing timecode track that has no reel yet.
    if (!have_tc_ || have_reel()) return;
    // The fill is empty because the room comes from add_atom alone. Only after success does
    // reel_language leave 0xFFFF, with an empty name.
    if (add_atom(orvex_mov_add_reel, [] {})) {
        tc_->reel_language = 0;
        tc_->reel_name[0] = 0;
        emit meta_changed();
        emit free_size_changed();
    }
}

void MetaModel::remove_reel() {
    if (!have_tc_ || !have_reel()) return;
    // The name is cleared and the language set back to the 0xFFFF no-reel marker before the remove
    // command runs.
    remove_atom(orvex_mov_remove_reel, [this] {
        reel_name_.clear();
        tc_->reel_language = 0xFFFF;
        tc_->reel_name[0] = 0;
    });
}

void MetaModel::add_timecode() {
    if (!is_mov_ || have_tc_) return;
    // A frame rate is required, because both the timebase and the frame duration come from it.
    if (fps_num_ == 0 || fps_den_ == 0) {
        set_error(QStringLiteral("Failed to add Timecode track: the video has no frame rate"));
        return;
    }
    const bool added = add_atom(orvex_mov_add_timecode_track, [this] {
        have_tc_ = true;
        reel_name_.clear();
        tc_->reel_name[0] = 0;
        // The timebase is the rate as rate_rounded_up gives it, and each frame lasts fps_den_
        // units.
        tc_->timebase = rate_rounded_up(fps_num_, fps_den_);
        tc_->start_frame = 0;
        tc_->drop = 0;
        tc_->reel_language = 0xFFFF;
        tc_->frame_duration = fps_den_;
    });
    if (added) {
        // The tree was saved whole: what waited is written too.
        mark_saved();
        // The status is set only when the add succeeded.
        set_status(QStringLiteral("Timecode track added to ") + file_path_);
    }
}

void MetaModel::move_headers() {
    if (!is_mov_ || !may_write(true)) return;
    std::unique_ptr<orvex_io::StampedWrite> guard = guard_write();
    if (!guard) return;
    // On failure, mov_command has already read the file again, so only the stamp and the free size
    // follow.
    if (mov_command(orvex_mov_move_moov, "Failed to save video file")) {
        set_status(QStringLiteral("Movie header moved to the end of ") + file_path_);
        mark_saved();
        emit meta_changed();
    }
    written(*guard);
    emit free_size_changed();
}

// With a track the timecode uses its timebase; without one it uses the video rate from
// rate_rounded_up.
uint32_t MetaModel::timecode_rate() const { return have_tc_ ? tc_->timebase : rate_rounded_up(fps_num_, fps_den_); }

QString MetaModel::timecode() const {
    // A file with no timecode track shows zeros.
    if (!have_tc_) return QStringLiteral("00:00:00:00");
    return tc_display(uint32_t(tc_->start_frame), tc_->timebase, int(tc_->drop));
}

QString MetaModel::timebase() const { return QStringLiteral("%1").arg(timecode_rate()); }

QRegExp MetaModel::validator() const {
    QString pattern = QString::fromStdString(timecode_pattern(timecode_rate()));
    // Drop-frame reads with ';' before the frames.
    const int last = pattern.lastIndexOf(QStringLiteral("):("));
    // The ':' after the last "):(" becomes ';', and only when the drop flag is set.
    if (timecode_drop() && last >= 0) pattern[last + 1] = QLatin1Char(';');
    return QRegExp(pattern, Qt::CaseSensitive);
}

bool MetaModel::can_set_drop_flag() const {
    const uint32_t rate = timecode_rate();
    // Drop frame is offered at these two rates only, the same rule open applies.
    return rate == 30 || rate == 60;
}

qlonglong MetaModel::max_reel_length() const {
    if (!have_tc_ || tc_->reel_language == 0xFFFF) return 0;
    // The room is the bytes the current name uses plus the free counter, clamped to 0 to 65535. A
    // 10-byte name with free 100 gives 110.
    const qlonglong room = qlonglong(reel_name_.toUtf8().size()) + mov_.free;
    return room < 0 ? 0 : room > 65535 ? 65535 : room;
}

void MetaModel::set_reel_name(const QString& name) {
    if (!have_tc_) return;
    // The record holds bytes: the room is counted in UTF-8 bytes.
    const qlonglong now = reel_name_.toUtf8().size();
    const qlonglong next = name.toUtf8().size();
    if (next > 65535) {
        set_error(QStringLiteral("The reel name is longer than 65535 bytes"));
        emit meta_changed();
        return;
    }
    // Only growth is checked, and not when free is at or above orvex_mov_free_unlimited. Growing a
    // name from 5 to 20 bytes with free 10 fails, since 15 is more than 10.
    if (next > now && next - now > mov_.free && mov_.free < orvex_mov_free_unlimited) {
        set_error(QString::fromLatin1(mov_meta_room(orvex_mov_add_reel).message));
        emit meta_changed();
        return;
    }
    // Free changes by the size difference: 5 to 20 bytes takes free from 100 to 85, and a shorter
    // name gives the bytes back.
    mov_.free += now - next;
    reel_name_ = name;
    emit free_size_changed();
}

void MetaModel::change_drop_flag(int value, bool keep_text) {
    if (!have_tc_) return;
    // The text is taken before the flag changes, so keep_text reparses the same digits under the
    // new flag. Without it, start_frame stays and only the display changes.
    const QString text = timecode();
    set_drop_flag(value);
    if (keep_text) set_tc(text);
    emit meta_changed();
}

void MetaModel::set_tc(const QString& text) {
    uint32_t frame = 0;
    std::string reason;
    // A failed parse keeps the previous start frame and stores the reason, and apply_tc_data
    // refuses to run while a reason is held.
    if (tc_parse_strict(text.toStdString(), timecode_rate(), int(tc_->drop), &frame, &reason)) {
        tc_->start_frame = frame;
        bad_tc_reason_.clear();
    } else {
        bad_tc_reason_ = QString::fromStdString(reason);
    }
}

int MetaModel::prores_primaries() const { return primaries_to_ui(prores_.primaries); }
int MetaModel::prores_transfer() const { return transfer_to_ui(prores_.transfer); }
int MetaModel::prores_matrix() const { return matrix_to_ui(prores_.matrix); }
void MetaModel::set_prores_primaries(int index) { prores_.primaries = ui_to_primaries(index); }
void MetaModel::set_prores_transfer(int index) { prores_.transfer = ui_to_transfer(index); }
void MetaModel::set_prores_matrix(int index) { prores_.matrix = ui_to_matrix(index); }
int MetaModel::nclc_primaries() const { return primaries_to_ui(mov_.nclc.primaries); }
int MetaModel::nclc_transfer() const { return transfer_to_ui(mov_.nclc.transfer); }
int MetaModel::nclc_matrix() const { return matrix_to_ui(mov_.nclc.matrix); }
void MetaModel::set_nclc_primaries(int index) { mov_.nclc.primaries = ui_to_primaries(index); }
void MetaModel::set_nclc_transfer(int index) { mov_.nclc.transfer = ui_to_transfer(index); }
void MetaModel::set_nclc_matrix(int index) { mov_.nclc.matrix = ui_to_matrix(index); }
int MetaModel::fiel() const { return fiel_to_ui(mov_.fiel.detail); }
void MetaModel::set_fiel(int index) {
    mov_.fiel.detail = ui_to_fiel(index);
    // A detail of 0 gives one field; any other detail gives two.
    mov_.fiel.count = mov_.fiel.detail != 0 ? 2 : 1;
}

QString MetaModel::gamma() const {
    // Without the atom, the 1.80 default is shown.
    return have_gama() ? QString::fromStdString(float16_16_to_str(mov_.gama.gamma)) : QStringLiteral("1.80");
}

void MetaModel::set_gamma(const QString& text) {
    // Gamma text is ignored when the file has no gama atom.
    if (!have_gama()) return;
    uint32_t v = 0;
    // Text that does not convert leaves the stored gamma unchanged.
    if (!qstring_to_float16_16(text.toStdString(), &v)) {
        set_error(QStringLiteral("Gamma %1 is out of range: a number below 32768 with two decimal places is expected").arg(text));
        return;
    }
    mov_.gama.gamma = v;
}

QString MetaModel::mdcv_text(uint16_t v) const {
    return have_mdcv() ? QString::fromStdString(color_int_to_str(v)) : QStringLiteral("0.0000");
}

QString MetaModel::display_text(uint16_t v) const {
    return have_mxf_md() ? QString::fromStdString(color_int_to_str(v)) : QStringLiteral("0.0000");
}

QString MetaModel::max_luma() const {
    return have_mdcv() ? QString::fromStdString(luma_int_to_str(mov_.mdcv.max_luminance)) : QStringLiteral("0.0000");
}

QString MetaModel::min_luma() const {
    return have_mdcv() ? QString::fromStdString(luma_int_to_str(mov_.mdcv.min_luminance)) : QStringLiteral("0.0000");
}

QString MetaModel::mxf_wp_x() const {
    return have_mxf_wp() ? QString::fromStdString(color_int_to_str(mxf_.white_point.x)) : QStringLiteral("0.0000");
}

QString MetaModel::mxf_wp_y() const {
    return have_mxf_wp() ? QString::fromStdString(color_int_to_str(mxf_.white_point.y)) : QStringLiteral("0.0000");
}

QString MetaModel::mxf_max_luma() const {
    return have_mxf_luma_max() ? QString::fromStdString(luma_int_to_str(mxf_.luma.max_luminance))
                               : QStringLiteral("0.0000");
}

QString MetaModel::mxf_min_luma() const {
    return have_mxf_luma_min() ? QString::fromStdString(luma_int_to_str(mxf_.luma.min_luminance))
                               : QStringLiteral("0.0000");
}

void MetaModel::set_chromaticity(const QString& text, uint16_t* field) {
    uint32_t v = 0;
    // Text that does not convert leaves the field unchanged.
    if (!str_to_color_int(text.toStdString(), &v)) {
        set_error(QStringLiteral("Chromaticity %1 is out of range: 0.0000 to 1.3107 is expected").arg(text));
        return;
    }
    *field = uint16_t(v);
}

void MetaModel::set_luminance(const QString& text, uint32_t* field) {
    uint32_t v = 0;
    // Text that does not convert leaves the field unchanged.
    if (!str_to_luma_int(text.toStdString(), &v)) {
        set_error(QStringLiteral("Luminance %1 is out of range: 0.0000 to 429496.7295 cd/m2 is expected").arg(text));
        return;
    }
    *field = v;
}

void MetaModel::set_clap_preset(int preset) {
    // A preset fills the values of an atom the file has; it adds none.
    const uint32_t present = mov_.clap.present;
    // The old present flag is put back only when clap_preset returns true.
    if (clap_preset(preset, width_, height_, &mov_.clap)) mov_.clap.present = present;
    emit meta_changed();
}

void MetaModel::set_pasp_preset(int preset) {
    // Unlike the CLAP and MDCV presets, this one does not restore the atom's present flag
    // afterwards.
    pasp_preset(preset, &mov_.pasp);
    emit meta_changed();
}

void MetaModel::set_mdcv_preset(int preset) {
    const uint32_t present = mov_.mdcv.present;
    // The old present flag is put back only when mdcv_preset returns true.
    if (mdcv_preset(preset, &mov_.mdcv)) mov_.mdcv.present = present;
    emit meta_changed();
}

void MetaModel::apply_file_data() {
    if (!info_) return;
    const std::string path = file_path_.toStdString();
    if (is_mov_) {
        if (!may_write(true)) return;
        // A present gama of 0 is refused before anything is written.
        if (mov_.gama.present && mov_.gama.gamma == 0) {
            set_error(QStringLiteral("Invalid value for \"gamma\": a number above 0 and below 32768 is expected"));
            return;
        }
        std::unique_ptr<orvex_io::StampedWrite> guard = guard_write();
        if (!guard) return;
        // Never a save with a negative counter: the movie atom moves first
        // where allowed, else nothing is written.
        MovMetaResult room = make_mov_room(path, info_.get(), &mov_, 0, nullptr, allow_move_headers_);
        if (!room.ok()) {
            written(*guard);
            set_error(QString::fromStdString(room.message), room.cause);
            return;
        }
        orvex_property p{orvex_prop_mov_meta, &mov_};
        errno = 0;
        int rc = info_->set_property(&p);
        // The record is set and then saved, and both steps share errno, which was cleared before
        // them.
        if (rc == 0) rc = command(info_.get(), orvex_mov_save, nullptr);
        if (rc != 0) {
            reload_after_failure(QStringLiteral("Failed to save video file"), write_cause(path, rc, errno));
            return;
        }
        written(*guard);
        mark_saved();
        set_status(QStringLiteral("QuickTime metadata written to ") + file_path_);
        // The free counter is read from the file again after the save, while the rest of mov_
        // stays as written.
        refresh_free_space();
        emit free_size_changed();
        emit meta_changed();
    } else if (is_mxf_) {
        if (!may_write(false)) return;
        std::unique_ptr<orvex_io::StampedWrite> guard = guard_write();
        if (!guard) return;
        errno = 0;
        // The whole MXF record goes through in a single command.
        const int rc = command(info_.get(), orvex_prop_mxf_apply, &mxf_);
        if (rc != 0) {
            reload_after_failure(QStringLiteral("Failed to save video file"), write_cause(path, rc, errno));
            return;
        }
        written(*guard);
        set_status(QStringLiteral("MXF picture descriptor written to ") + file_path_);
        // What the descriptor now holds, which is what the page shows.
        std::memset(&mxf_, 0xFF, sizeof mxf_);
        orvex_property p{orvex_prop_mxf_meta, &mxf_};
        info_->get_property(&p);
        mark_saved();
        emit mxf_meta_changed();
    }
}

void MetaModel::apply_frame_data() {
    if (!info_) return;
    // Only ProRes files may take a frame header patch, and the check comes before any write check.
    if (!is_prores_) {
        set_error(QStringLiteral("Frame headers can be patched in ProRes files only"));
        return;
    }
    if (!may_write(false)) return;
    // Held until the job ends: nobody else writes the file in between.
    job_guard_ = guard_write();
    if (!job_guard_) return;
    const std::string path = file_path_.toStdString();
    header_job_ = CoreFacade::instance().get_meta_editor(path.c_str(), info_.get(), this);
    // Without an editor, the guard is dropped so that nothing stays held.
    if (!header_job_) {
        job_guard_.reset();
        set_error(QStringLiteral("Failed to create Processor"), write_failure_cause(path));
        return;
    }
    // Seven header values in a fixed order, passed to the job as a single property.
    unsigned int values[7] = {prores_.interlace_mode, prores_.aspect_ratio, prores_.frame_rate, prores_.primaries,
                              prores_.transfer,       prores_.matrix,       prores_.alpha_info};
    start_job(header_job_, header_job_raw_, in_progress_, orvex_prop_frame_header_values, values);
}

void MetaModel::start_job(std::shared_ptr<orvex_linear_editor>& job, std::atomic<orvex_linear_editor*>& raw,
                          bool& running, uint32_t id, void* values) {
    orvex_property p{id, values};
    // raw is set before the job starts, so flush, on the job's thread, can find the job.
    raw = job.get();
    if (job->set_property(&p) != 0) {
        release_job(job, raw);
        abandon_write(QStringLiteral("Failed to create Processor"));
        return;
    }
    // The running flag is raised before start, so a job that ends at once still finds it set when
    // job_ended clears it.
    running = true;
    emit in_progress_changed();
    if (job->start() != 0) {
        release_job(job, raw);
        // A job that fails to start is released and its flag lowered before the write is
        // abandoned.
        running = false;
        emit in_progress_changed();
        abandon_write(QStringLiteral("Failed to create Processor"));
    }
}

void MetaModel::release_job(std::shared_ptr<orvex_linear_editor>& job, std::atomic<orvex_linear_editor*>& raw) {
    // Releasing the only reference aborts the job and waits for its end;
    // its listener may still ask it how far it got until then.
    job.reset();
    // raw is cleared only after the reset, since the listener may still ask the job until it ends.
    raw = nullptr;
}

void MetaModel::release_jobs() {
    release_job(header_job_, header_job_raw_);
    release_job(tc_job_, tc_job_raw_);
    // A timecode job that ended well but was not heard of yet is kept;
    // any other is undone with its entry.
    if (tc_scope_ && tc_done_ok_.load()) (void)tc_scope_->commit();
    tc_scope_.reset();
    // Dropping the guard ends the hold on the file taken for the job.
    job_guard_.reset();
}

void MetaModel::abandon_write(const QString& message, const std::string& cause) {
    // The timecode entry saved before the job goes back with it; the tree
    // in memory still holds it, so the file is read again.
    const bool reload = tc_scope_ != nullptr;
    tc_scope_.reset();
    // The guard's stamp is still recorded before the guard goes.
    if (job_guard_) written(*job_guard_);
    job_guard_.reset();
    if (reload) reload_after_failure(message, cause);
    else set_error(message, cause);
}

// Releasing the job aborts it; its flush then reports an end that job_ended handles.
void MetaModel::cancel_frame_data() { release_job(header_job_, header_job_raw_); }

void MetaModel::apply_tc_data() {
    if (!info_) return;
    // Only a QuickTime file that already has a timecode track can be rewritten.
    if (!is_mov_ || !have_tc_) {
        set_error(QStringLiteral("The file has no timecode track to write"));
        return;
    }
    if (!may_write(true)) return;
    // A timecode text that failed to parse blocks the rewrite.
    if (!bad_tc_reason_.isEmpty()) {
        set_error(QStringLiteral("Invalid value for \"tc\": ") + bad_tc_reason_);
        return;
    }
    const std::string path = file_path_.toStdString();
    job_guard_ = guard_write();
    if (!job_guard_) return;
    // The entry (drop flag and reel name) and the samples are one change:
    // a job cancelled or failed takes the entry back with its samples.
    tc_done_ok_ = false;
    tc_scope_.reset(new orvex_io::WriteScope(path));
    if (tc_->reel_language != 0xFFFF) {
        const QByteArray bytes = reel_name_.toUtf8();
        if (bytes.size() > 65535) {
            abandon_write(QStringLiteral("The reel name is longer than 65535 bytes"));
            return;
        }
        // The reel name is written into the entry as UTF-8 bytes, followed by a terminating zero.
        std::memcpy(tc_->reel_name, bytes.constData(), size_t(bytes.size()));
        tc_->reel_name[bytes.size()] = 0;
        // A longer reel name may have driven free below zero, so room is made before the entry is
        // written.
        if (mov_.free < 0) {
            MovMetaResult room = make_mov_room(path, info_.get(), &mov_, 0, mov_meta_room(orvex_mov_add_reel).message,
                                               allow_move_headers_);
            if (!room.ok()) {
                abandon_write(QString::fromStdString(room.message), room.cause);
                return;
            }
        }
    }
    errno = 0;
    // From here on, a failure goes through abandon_write, which drops tc_scope_ and so undoes the
    // entry along with it.
    int rc = command(info_.get(), orvex_mov_set_timecode, tc_.get());
    if (rc != 0) {
        abandon_write(QStringLiteral("Failed to save video file"), write_cause(path, rc, errno));
        return;
    }
    // The free counter is read again after the entry is saved, and the display is told.
    refresh_free_space();
    emit free_size_changed();
    // The tree was saved whole with the entry.
    mark_saved();
    // The text is kept for the status message once the job has ended.
    tc_text_ = timecode();
    tc_job_ = CoreFacade::instance().get_meta_editor(path.c_str(), info_.get(), this);
    if (!tc_job_) {
        abandon_write(QStringLiteral("Failed to create Processor"), write_failure_cause(path));
        return;
    }
    start_job(tc_job_, tc_job_raw_, tc_in_progress_, orvex_prop_timecode_values, tc_.get());
}

void MetaModel::cancel_tc_data() { release_job(tc_job_, tc_job_raw_); }

int MetaModel::flush(int code) {
    // On the job's pool thread: ask the job how it went, then let the GUI
    // thread change the state.
    const int kind = code < 0 ? -code : code;
    // The flag is set so that release_jobs can still commit the entry if the GUI thread never
    // reaches job_ended.
    if (code == 2) tc_done_ok_ = true;
    orvex_linear_editor* job = kind == 1 ? header_job_raw_.load() : kind == 2 ? tc_job_raw_.load() : nullptr;
    // For a negative code the default passed is frames_failed; for a positive code it is 0.
    const int result = get_job_result(job, code > 0 ? 0 : int(orvex_error_code::frames_failed));
    const orvex_frame_tally_value tally = get_frame_tally(job);
    // The generation is read now; job_ended compares it with the one current at that point.
    const int generation = generation_.load();
    // The queued call runs job_ended on the GUI thread, which owns the model's state.
    QMetaObject::invokeMethod(
        this,
        [this, generation, code, result, tally] {
            job_ended(generation, code, result, tally.expected, tally.written);
        },
        Qt::QueuedConnection);
    return 0;
}

void MetaModel::job_ended(int generation, int code, int result, unsigned expected, unsigned done) {
    // A job of a file that has since been closed or replaced changes nothing.
    if (generation != generation_.load()) return;
    const int kind = code < 0 ? -code : code;
    if (kind == 1) {
        in_progress_ = false;
        release_job(header_job_, header_job_raw_);
    } else if (kind == 2) {
        tc_in_progress_ = false;
        release_job(tc_job_, tc_job_raw_);
    } else {
        return;
    }
    emit in_progress_changed();
    if (code > 0) {
        if (tc_scope_) {
            // The entry is committed only after the samples are written, so both are kept
            // together.
            const int rc = tc_scope_->commit();
            tc_scope_.reset();
            if (rc != 0) {
                abandon_write(QStringLiteral("Failed to save video file"), write_cause(file_path_.toStdString(), rc));
                return;
            }
        }
        if (job_guard_) written(*job_guard_);
        job_guard_.reset();
        if (kind == 1)
            set_status(QStringLiteral("Frame headers of %1 frames written to %2").arg(done).arg(file_path_));
        else
            set_status(QStringLiteral("Timecode %1 written to %2").arg(tc_text_, file_path_));
        return;
    }
    const QString what = kind == 1 ? QStringLiteral("Frame header patch") : QStringLiteral("Timecode rewrite");
    const QString tally = QStringLiteral("%1 of %2 frames written").arg(done).arg(expected);
    // A job stopped early is reported with the file's frames as they were; any other failure is
    // reported with its cause.
    if (result == orvex_error_code::frames_failed)
        abandon_write(what + QStringLiteral(" stopped before its end: ") + tally,
                      file_path_.toStdString() + ": the frames are as they were");
    else
        abandon_write(what + QStringLiteral(" failed: ") + tally, write_cause(file_path_.toStdString(), result));
}

void MetaModel::set_mxf_range_field(uint32_t id, uint32_t* field, int value) {
    if (!is_mxf_) return;
    *field = uint32_t(value);
    // With no file open there is no command to run, which counts as success.
    const int rc = info_ ? command(info_.get(), id, field) : 0;
    if (rc != 0) set_error(QStringLiteral("The MXF descriptor did not take the value"), result_cause(file_path_.toStdString(), rc));
    emit mxf_meta_changed();
}

bool MetaModel::mxf_range_valid() const { return mxf_range_known(mxf_); }
int MetaModel::mxf_range() const { return mxf_range_of(mxf_); }

void MetaModel::fix_mxf_range() {
    // When mxf_fix_range fails, nothing is emitted and only the error is shown.
    if (!mxf_fix_range(&mxf_)) {
        set_error(QStringLiteral("The colour range cannot be completed: the component depth it gives is not 8 to 16 bits"));
        return;
    }
    emit mxf_meta_changed();
}

void MetaModel::update_range(int video_range) {
    if (!mxf_set_range(&mxf_, video_range)) {
        set_error(QStringLiteral("The colour range cannot be set: a component depth of %1 bits is not supported")
                      .arg(mxf_.depth));
        return;
    }
    emit mxf_meta_changed();
}

namespace {

// A list index the page can show, or nothing.
bool store_index(uint32_t* field, int index, int entries) {
    // An index out of range, or equal to the stored one, returns false, so the caller emits
    // nothing.
    if (index < 0 || index >= entries || *field == uint32_t(index)) return false;
    *field = uint32_t(index);
    return true;
}

}  // namespace

void MetaModel::update_primaries(int index) {
    if (store_index(&mxf_.primaries, index, orvex_mxf_primaries_other + 1)) emit mxf_meta_changed();
}

void MetaModel::update_transfer(int index) {
    if (store_index(&mxf_.transfer, index, orvex_mxf_transfer_other + 1)) emit mxf_meta_changed();
}

void MetaModel::update_equation(int index) {
    if (store_index(&mxf_.equations, index, orvex_mxf_equations_other + 1)) emit mxf_meta_changed();
}

void MetaModel::set_md_preset(int preset) {
    // A preset of 0 or below emits nothing, even when mxf_display_preset accepts it.
    if (mxf_display_preset(preset, &mxf_) && preset > 0) emit mxf_meta_changed();
}

void MetaModel::add_mxf_md() {
    if (!is_mxf_ || have_mxf_md()) return;
    orvex_mov_mdcv row{};
    // The QuickTime MDCV preset fills a temporary row, and its six primaries are copied into the
    // MXF display record.
    mdcv_preset(6, &row);
    mxf_.display = {1, row.primaries[0], row.primaries[1], row.primaries[2],
                    row.primaries[3], row.primaries[4], row.primaries[5]};
    emit mxf_meta_changed();
}

void MetaModel::add_mxf_wp() {
    if (!is_mxf_ || have_mxf_wp()) return;
    // The page's white point is marked present with these fixed defaults.
    mxf_.white_point = {1, 15635, 16450};
    emit mxf_meta_changed();
}

void MetaModel::add_mxf_luma() {
    if (!is_mxf_) return;
    // Each bound is filled only when it is missing, so an existing maximum or minimum is kept.
    if (!have_mxf_luma_max()) mxf_.luma.max_present = 1, mxf_.luma.max_luminance = 10000000;
    if (!have_mxf_luma_min()) mxf_.luma.min_present = 1, mxf_.luma.min_luminance = 1;
    emit mxf_meta_changed();
}
