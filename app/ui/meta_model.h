// The model behind the Metadata Editor page: a copy of what one QuickTime
// or MXF file says about its pictures, edited by the page and written to
// the file only by the apply, add and remove operations.
#pragma once

#include "runtime/end_filter.h"
#include "runtime/file_stamp.h"
#include "runtime/orvex.h"
#include "mov/mov_meta.h"
#include "mxf/mxf_meta.h"

#include <QtCore/QObject>
#include <QtCore/QRegExp>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>

// Keeps an editable copy of one QuickTime or MXF file's picture metadata for a QML page: the MOV
// atom records, ProRes frame-header fields, timecode and reel, and the MXF descriptor values.
// Properties read and write the working copies mov_, mxf_, prores_ and tc_ directly, and the
// inline setters emit no signal, so the slots decide when meta_changed, mxf_meta_changed or
// free_size_changed fire. saved_mov_, saved_mxf_ and saved_reel_language_ hold what the file
// holds, which is what unapplied_changes is measured against. The header and timecode rewrites run
// as orvex_linear_editor jobs with this object as their listener through EndFilter. job_ended gets
// the generation a job started under, so an end from a file since closed is no news. QObject is
// the first base, as moc requires of a Q_OBJECT class.
class MetaModel : public QObject, public EndFilter {
    Q_OBJECT

    Q_PROPERTY(QString error READ error NOTIFY error_changed)
    // One line on what the last finished write did (or a restore found on
    // opening); cleared when another file is opened.
    Q_PROPERTY(QString status READ status NOTIFY status_changed)
    Q_PROPERTY(QString file_path READ file_path NOTIFY file_path_changed)
    Q_PROPERTY(bool valid READ valid NOTIFY valid_changed)
    Q_PROPERTY(bool is_prores READ is_prores NOTIFY meta_changed)
    Q_PROPERTY(bool is_dnx READ is_dnx NOTIFY meta_changed)
    Q_PROPERTY(bool is_dnxhd READ is_dnxhd NOTIFY meta_changed)
    Q_PROPERTY(bool is_dnxhr READ is_dnxhr NOTIFY meta_changed)
    Q_PROPERTY(bool is_mov READ is_mov NOTIFY meta_changed)
    Q_PROPERTY(bool is_mxf READ is_mxf NOTIFY mxf_meta_changed)
    Q_PROPERTY(bool in_progress READ in_progress NOTIFY in_progress_changed)
    Q_PROPERTY(bool tc_in_progress READ tc_in_progress NOTIFY in_progress_changed)
    Q_PROPERTY(QStringList audio_tracks READ audio_tracks NOTIFY audio_tracks_changed)
    Q_PROPERTY(QString timecode READ timecode NOTIFY meta_changed)
    Q_PROPERTY(QString timebase READ timebase NOTIFY meta_changed)
    Q_PROPERTY(QRegExp validator READ validator NOTIFY meta_changed)
    Q_PROPERTY(bool timecode_valid READ timecode_valid NOTIFY meta_changed)
    // The timecode counts drop-frame: it reads with ';' before the frames.
    Q_PROPERTY(bool timecode_drop READ timecode_drop NOTIFY meta_changed)
    Q_PROPERTY(bool can_set_drop_flag READ can_set_drop_flag NOTIFY meta_changed)
    Q_PROPERTY(qlonglong max_reel_length READ max_reel_length NOTIFY free_size_changed)
    Q_PROPERTY(bool allow_move_headers READ allow_move_headers WRITE set_allow_move_headers NOTIFY free_size_changed)

    Q_PROPERTY(int prores_field READ prores_field WRITE set_prores_field NOTIFY meta_changed)
    Q_PROPERTY(int prores_ar READ prores_ar WRITE set_prores_ar NOTIFY meta_changed)
    Q_PROPERTY(int prores_fps READ prores_fps WRITE set_prores_fps NOTIFY meta_changed)
    Q_PROPERTY(int prores_primaries READ prores_primaries WRITE set_prores_primaries NOTIFY meta_changed)
    Q_PROPERTY(int prores_transfer READ prores_transfer WRITE set_prores_transfer NOTIFY meta_changed)
    Q_PROPERTY(int prores_matrix READ prores_matrix WRITE set_prores_matrix NOTIFY meta_changed)

    Q_PROPERTY(bool have_nclc READ have_nclc NOTIFY meta_changed)
    Q_PROPERTY(bool have_fiel READ have_fiel NOTIFY meta_changed)
    Q_PROPERTY(bool have_clap READ have_clap NOTIFY meta_changed)
    Q_PROPERTY(bool have_gama READ have_gama NOTIFY meta_changed)
    Q_PROPERTY(bool have_pasp READ have_pasp NOTIFY meta_changed)
    Q_PROPERTY(bool have_clli READ have_clli NOTIFY meta_changed)
    Q_PROPERTY(bool have_mdcv READ have_mdcv NOTIFY meta_changed)
    Q_PROPERTY(bool have_adhr READ have_adhr NOTIFY meta_changed)
    Q_PROPERTY(bool have_aclr READ have_aclr NOTIFY meta_changed)
    Q_PROPERTY(bool have_aprg READ have_aprg NOTIFY meta_changed)
    Q_PROPERTY(bool have_tc READ have_tc NOTIFY meta_changed)
    Q_PROPERTY(bool have_reel READ have_reel NOTIFY meta_changed)
    Q_PROPERTY(bool can_add_nclc READ can_add_nclc NOTIFY free_size_changed)
    Q_PROPERTY(bool can_add_fiel READ can_add_fiel NOTIFY free_size_changed)
    Q_PROPERTY(bool can_add_clap READ can_add_clap NOTIFY free_size_changed)
    Q_PROPERTY(bool can_add_gama READ can_add_gama NOTIFY free_size_changed)
    Q_PROPERTY(bool can_add_pasp READ can_add_pasp NOTIFY free_size_changed)
    Q_PROPERTY(bool can_add_clli READ can_add_clli NOTIFY free_size_changed)
    Q_PROPERTY(bool can_add_mdcv READ can_add_mdcv NOTIFY free_size_changed)
    Q_PROPERTY(bool can_add_adhr READ can_add_adhr NOTIFY free_size_changed)
    Q_PROPERTY(bool can_add_aclr READ can_add_aclr NOTIFY free_size_changed)
    Q_PROPERTY(bool can_add_aprg READ can_add_aprg NOTIFY free_size_changed)
    Q_PROPERTY(bool can_add_tc READ can_add_tc NOTIFY free_size_changed)
    Q_PROPERTY(bool can_add_reel READ can_add_reel NOTIFY free_size_changed)
    Q_PROPERTY(bool can_move_headers READ can_move_headers NOTIFY free_size_changed)

    Q_PROPERTY(int nclc_primaries READ nclc_primaries WRITE set_nclc_primaries NOTIFY meta_changed)
    Q_PROPERTY(int nclc_transfer READ nclc_transfer WRITE set_nclc_transfer NOTIFY meta_changed)
    Q_PROPERTY(int nclc_matrix READ nclc_matrix WRITE set_nclc_matrix NOTIFY meta_changed)
    Q_PROPERTY(int fiel READ fiel WRITE set_fiel NOTIFY meta_changed)
    Q_PROPERTY(int clap_width_num READ clap_width_num WRITE set_clap_width_num NOTIFY meta_changed)
    Q_PROPERTY(int clap_width_den READ clap_width_den WRITE set_clap_width_den NOTIFY meta_changed)
    Q_PROPERTY(int clap_height_num READ clap_height_num WRITE set_clap_height_num NOTIFY meta_changed)
    Q_PROPERTY(int clap_height_den READ clap_height_den WRITE set_clap_height_den NOTIFY meta_changed)
    Q_PROPERTY(int clap_hor_offset_num READ clap_hor_offset_num WRITE set_clap_hor_offset_num NOTIFY meta_changed)
    Q_PROPERTY(int clap_hor_offset_den READ clap_hor_offset_den WRITE set_clap_hor_offset_den NOTIFY meta_changed)
    Q_PROPERTY(int clap_vert_offset_num READ clap_vert_offset_num WRITE set_clap_vert_offset_num NOTIFY meta_changed)
    Q_PROPERTY(int clap_vert_offset_den READ clap_vert_offset_den WRITE set_clap_vert_offset_den NOTIFY meta_changed)
    Q_PROPERTY(QString gamma READ gamma WRITE set_gamma NOTIFY meta_changed)
    Q_PROPERTY(int pasp_horizontal READ pasp_horizontal WRITE set_pasp_horizontal NOTIFY meta_changed)
    Q_PROPERTY(int pasp_vertical READ pasp_vertical WRITE set_pasp_vertical NOTIFY meta_changed)
    Q_PROPERTY(int cll READ cll WRITE set_cll NOTIFY meta_changed)
    Q_PROPERTY(int fall READ fall WRITE set_fall NOTIFY meta_changed)
    Q_PROPERTY(QString red_x READ red_x WRITE set_red_x NOTIFY meta_changed)
    Q_PROPERTY(QString red_y READ red_y WRITE set_red_y NOTIFY meta_changed)
    Q_PROPERTY(QString green_x READ green_x WRITE set_green_x NOTIFY meta_changed)
    Q_PROPERTY(QString green_y READ green_y WRITE set_green_y NOTIFY meta_changed)
    Q_PROPERTY(QString blue_x READ blue_x WRITE set_blue_x NOTIFY meta_changed)
    Q_PROPERTY(QString blue_y READ blue_y WRITE set_blue_y NOTIFY meta_changed)
    Q_PROPERTY(QString wp_x READ wp_x WRITE set_wp_x NOTIFY meta_changed)
    Q_PROPERTY(QString wp_y READ wp_y WRITE set_wp_y NOTIFY meta_changed)
    Q_PROPERTY(QString max_luma READ max_luma WRITE set_max_luma NOTIFY meta_changed)
    Q_PROPERTY(QString min_luma READ min_luma WRITE set_min_luma NOTIFY meta_changed)
    Q_PROPERTY(int aclr READ aclr WRITE set_aclr NOTIFY meta_changed)
    Q_PROPERTY(int aprg READ aprg WRITE set_aprg NOTIFY meta_changed)
    Q_PROPERTY(int adhr_profile READ adhr_profile WRITE set_adhr_profile NOTIFY meta_changed)
    Q_PROPERTY(int adhr_subsampling READ adhr_subsampling WRITE set_adhr_subsampling NOTIFY meta_changed)
    Q_PROPERTY(int adhr_bit_depth READ adhr_bit_depth WRITE set_adhr_bit_depth NOTIFY meta_changed)
    Q_PROPERTY(int adhr_color_format READ adhr_color_format WRITE set_adhr_color_format NOTIFY meta_changed)
    Q_PROPERTY(int adhr_color_volume READ adhr_color_volume WRITE set_adhr_color_volume NOTIFY meta_changed)
    Q_PROPERTY(int adhr_alpha READ adhr_alpha WRITE set_adhr_alpha NOTIFY meta_changed)
    Q_PROPERTY(int adhr_alpha_premult READ adhr_alpha_premult WRITE set_adhr_alpha_premult NOTIFY meta_changed)
    Q_PROPERTY(int drop_flag READ drop_flag WRITE set_drop_flag NOTIFY meta_changed)
    Q_PROPERTY(QString reel_name READ reel_name WRITE set_reel_name NOTIFY meta_changed)

    Q_PROPERTY(int mxf_depth READ mxf_depth WRITE set_mxf_depth NOTIFY mxf_meta_changed)
    Q_PROPERTY(int mxf_black_ref READ mxf_black_ref WRITE set_mxf_black_ref NOTIFY mxf_meta_changed)
    Q_PROPERTY(int mxf_white_ref READ mxf_white_ref WRITE set_mxf_white_ref NOTIFY mxf_meta_changed)
    Q_PROPERTY(bool mxf_range_valid READ mxf_range_valid NOTIFY mxf_meta_changed)
    Q_PROPERTY(int mxf_range READ mxf_range NOTIFY mxf_meta_changed)
    Q_PROPERTY(bool mxf_primaries_valid READ mxf_primaries_valid NOTIFY mxf_meta_changed)
    Q_PROPERTY(bool mxf_transfer_valid READ mxf_transfer_valid NOTIFY mxf_meta_changed)
    Q_PROPERTY(bool mxf_equation_valid READ mxf_equation_valid NOTIFY mxf_meta_changed)
    Q_PROPERTY(int mxf_primaries READ mxf_primaries NOTIFY mxf_meta_changed)
    Q_PROPERTY(int mxf_transfer READ mxf_transfer NOTIFY mxf_meta_changed)
    Q_PROPERTY(int mxf_equation READ mxf_equation NOTIFY mxf_meta_changed)
    Q_PROPERTY(bool have_mxf_md READ have_mxf_md NOTIFY mxf_meta_changed)
    Q_PROPERTY(bool have_mxf_wp READ have_mxf_wp NOTIFY mxf_meta_changed)
    Q_PROPERTY(bool have_mxf_luma_max READ have_mxf_luma_max NOTIFY mxf_meta_changed)
    Q_PROPERTY(bool have_mxf_luma_min READ have_mxf_luma_min NOTIFY mxf_meta_changed)
    Q_PROPERTY(bool have_mxf_md_all READ have_mxf_md_all NOTIFY mxf_meta_changed)
    Q_PROPERTY(QString mxf_red_x READ mxf_red_x WRITE set_mxf_red_x NOTIFY mxf_meta_changed)
    Q_PROPERTY(QString mxf_red_y READ mxf_red_y WRITE set_mxf_red_y NOTIFY mxf_meta_changed)
    Q_PROPERTY(QString mxf_green_x READ mxf_green_x WRITE set_mxf_green_x NOTIFY mxf_meta_changed)
    Q_PROPERTY(QString mxf_green_y READ mxf_green_y WRITE set_mxf_green_y NOTIFY mxf_meta_changed)
    Q_PROPERTY(QString mxf_blue_x READ mxf_blue_x WRITE set_mxf_blue_x NOTIFY mxf_meta_changed)
    Q_PROPERTY(QString mxf_blue_y READ mxf_blue_y WRITE set_mxf_blue_y NOTIFY mxf_meta_changed)
    Q_PROPERTY(QString mxf_wp_x READ mxf_wp_x WRITE set_mxf_wp_x NOTIFY mxf_meta_changed)
    Q_PROPERTY(QString mxf_wp_y READ mxf_wp_y WRITE set_mxf_wp_y NOTIFY mxf_meta_changed)
    Q_PROPERTY(QString mxf_max_luma READ mxf_max_luma WRITE set_mxf_max_luma NOTIFY mxf_meta_changed)
    Q_PROPERTY(QString mxf_min_luma READ mxf_min_luma WRITE set_mxf_min_luma NOTIFY mxf_meta_changed)

public:
    explicit MetaModel(QObject* parent = nullptr);
    ~MetaModel() override;

    // orvex_filter: the listener of the frame-header and timecode jobs.
    const char* name() override { return "Meta editor callback filter"; }
    // Accepts any non-null property without storing it and refuses only a null one, so the jobs
    // can configure their listener freely.
    int set_property(const orvex_property* p) override { return p ? 0 : orvex_error_code::bad_argument; }
    // Samples passing through the listener are dropped with success; only the end of a job matters
    // to this filter.
    int process(std::shared_ptr<orvex_sample>) override { return 0; }
    // A job's end can arrive on the job's own thread, which is why the fields it may touch (the
    // raw job pointers, tc_done_ok_, generation_) are atomics.
    int flush(int code) override;

    QString error() const { return error_; }
    QString status() const { return status_; }
    QString file_path() const { return file_path_; }
    // Everything about the file hangs on info_: with no media info loaded, the codec queries below
    // all answer false.
    bool valid() const { return info_ != nullptr; }
    bool is_prores() const { return valid() && is_prores_; }
    bool is_dnx() const { return valid() && (is_dnxhd_ || is_dnxhr_); }
    bool is_dnxhd() const { return valid() && is_dnxhd_; }
    bool is_dnxhr() const { return valid() && is_dnxhr_; }
    // Unlike the codec queries, these answer from their own flags without checking valid().
    bool is_mov() const { return is_mov_; }
    bool is_mxf() const { return is_mxf_; }
    bool in_progress() const { return in_progress_; }
    bool tc_in_progress() const { return tc_in_progress_; }
    QStringList audio_tracks() const { return audio_tracks_; }
    QString timecode() const;
    QString timebase() const;
    QRegExp validator() const;
    // The text last given to set_tc read as a timecode at this rate.
    bool timecode_valid() const { return bad_tc_reason_.isEmpty(); }
    bool can_set_drop_flag() const;
    qlonglong max_reel_length() const;
    bool allow_move_headers() const { return allow_move_headers_; }
    void set_allow_move_headers(bool allow);

    // The ProRes header fields pass to the page as their raw codes, so a combo index here must
    // equal the code stored in the header.
    int prores_field() const { return int(prores_.interlace_mode); }
    int prores_ar() const { return int(prores_.aspect_ratio); }
    int prores_fps() const { return int(prores_.frame_rate); }
    int prores_primaries() const;
    int prores_transfer() const;
    int prores_matrix() const;
    // Stores the index unchecked and emits nothing; the page's Apply decides when it reaches the
    // file.
    void set_prores_field(int v) { prores_.interlace_mode = unsigned(v); }
    void set_prores_ar(int v) { prores_.aspect_ratio = unsigned(v); }
    void set_prores_fps(int v) { prores_.frame_rate = unsigned(v); }
    // These three go through a mapping rather than storing the index as is, unlike field, aspect
    // ratio and rate above.
    void set_prores_primaries(int index);
    void set_prores_transfer(int index);
    void set_prores_matrix(int index);

    // Each test is the atom record's present flag, read from the working copy, so a slot that adds
    // or removes an atom in memory changes the answer before anything is written.
    bool have_nclc() const { return mov_.nclc.present != 0; }
    bool have_fiel() const { return mov_.fiel.present != 0; }
    bool have_clap() const { return mov_.clap.present != 0; }
    bool have_gama() const { return mov_.gama.present != 0; }
    bool have_pasp() const { return mov_.pasp.present != 0; }
    bool have_clli() const { return mov_.clli.present != 0; }
    bool have_mdcv() const { return mov_.mdcv.present != 0; }
    bool have_adhr() const { return mov_.adhr.present != 0; }
    bool have_aclr() const { return mov_.aclr.present != 0; }
    bool have_aprg() const { return mov_.aprg.present != 0; }
    // Timecode presence has its own flag rather than a record flag, because the timecode lives in
    // tc_ and not in mov_.
    bool have_tc() const { return have_tc_; }
    // A reel_language of 0xFFFF marks no reel; any smaller value means a reel exists.
    // saved_reel_language_ starts at the same 0xFFFF.
    bool have_reel() const { return tc_->reel_language < 0xFFFF; }
    // These notify on free_size_changed, not meta_changed, so they are read again when the room in
    // the file changes.
    bool can_add_nclc() const;
    bool can_add_fiel() const;
    bool can_add_clap() const;
    bool can_add_gama() const;
    bool can_add_pasp() const;
    bool can_add_clli() const;
    bool can_add_mdcv() const;
    bool can_add_adhr() const;
    bool can_add_aclr() const;
    bool can_add_aprg() const;
    bool can_add_tc() const;
    bool can_add_reel() const;
    // Allowed only while mov_.free is below 0x100000: free of 1048575 gives true, 1048576 gives
    // false.
    bool can_move_headers() const { return mov_.free < 0x100000; }

    int nclc_primaries() const;
    int nclc_transfer() const;
    int nclc_matrix() const;
    void set_nclc_primaries(int index);
    void set_nclc_transfer(int index);
    void set_nclc_matrix(int index);
    int fiel() const;
    void set_fiel(int index);
    // Each clean-aperture size and offset is a numerator and denominator pair, read and written
    // one side at a time.
    int clap_width_num() const { return mov_.clap.width_num; }
    int clap_width_den() const { return mov_.clap.width_den; }
    int clap_height_num() const { return mov_.clap.height_num; }
    int clap_height_den() const { return mov_.clap.height_den; }
    int clap_hor_offset_num() const { return mov_.clap.hoffset_num; }
    int clap_hor_offset_den() const { return mov_.clap.hoffset_den; }
    int clap_vert_offset_num() const { return mov_.clap.voffset_num; }
    int clap_vert_offset_den() const { return mov_.clap.voffset_den; }
    void set_clap_width_num(int v) { mov_.clap.width_num = v; }
    void set_clap_width_den(int v) { mov_.clap.width_den = v; }
    void set_clap_height_num(int v) { mov_.clap.height_num = v; }
    void set_clap_height_den(int v) { mov_.clap.height_den = v; }
    void set_clap_hor_offset_num(int v) { mov_.clap.hoffset_num = v; }
    void set_clap_hor_offset_den(int v) { mov_.clap.hoffset_den = v; }
    void set_clap_vert_offset_num(int v) { mov_.clap.voffset_num = v; }
    void set_clap_vert_offset_den(int v) { mov_.clap.voffset_den = v; }
    QString gamma() const;
    void set_gamma(const QString& text);
    // Pixel aspect is two spacings; the int from the page is stored as unsigned with no range
    // check.
    int pasp_horizontal() const { return int(mov_.pasp.h_spacing); }
    int pasp_vertical() const { return int(mov_.pasp.v_spacing); }
    void set_pasp_horizontal(int v) { mov_.pasp.h_spacing = unsigned(v); }
    void set_pasp_vertical(int v) { mov_.pasp.v_spacing = unsigned(v); }
    // Content light level is two unsigned values, maximum content and maximum frame average,
    // edited separately.
    int cll() const { return int(mov_.clli.max_content); }
    int fall() const { return int(mov_.clli.max_frame_average); }
    void set_cll(int v) { mov_.clli.max_content = unsigned(v); }
    void set_fall(int v) { mov_.clli.max_frame_average = unsigned(v); }
    // The mdcv primaries array runs green, blue, red, each as an x then y pair, so red sits at 4
    // and 5, green at 0 and 1, blue at 2 and 3.
    QString red_x() const { return mdcv_text(mov_.mdcv.primaries[4]); }
    QString red_y() const { return mdcv_text(mov_.mdcv.primaries[5]); }
    QString green_x() const { return mdcv_text(mov_.mdcv.primaries[0]); }
    QString green_y() const { return mdcv_text(mov_.mdcv.primaries[1]); }
    QString blue_x() const { return mdcv_text(mov_.mdcv.primaries[2]); }
    QString blue_y() const { return mdcv_text(mov_.mdcv.primaries[3]); }
    QString wp_x() const { return mdcv_text(mov_.mdcv.white_point[0]); }
    QString wp_y() const { return mdcv_text(mov_.mdcv.white_point[1]); }
    // Luminance is not formatted through mdcv_text, because its fields are 32-bit rather than
    // 16-bit.
    QString max_luma() const;
    QString min_luma() const;
    // The same parser writes MOV and MXF chromaticities, since both store them in uint16_t fields;
    // the page's text is turned into the stored code.
    void set_red_x(const QString& t) { set_chromaticity(t, &mov_.mdcv.primaries[4]); }
    void set_red_y(const QString& t) { set_chromaticity(t, &mov_.mdcv.primaries[5]); }
    void set_green_x(const QString& t) { set_chromaticity(t, &mov_.mdcv.primaries[0]); }
    void set_green_y(const QString& t) { set_chromaticity(t, &mov_.mdcv.primaries[1]); }
    void set_blue_x(const QString& t) { set_chromaticity(t, &mov_.mdcv.primaries[2]); }
    void set_blue_y(const QString& t) { set_chromaticity(t, &mov_.mdcv.primaries[3]); }
    void set_wp_x(const QString& t) { set_chromaticity(t, &mov_.mdcv.white_point[0]); }
    void set_wp_y(const QString& t) { set_chromaticity(t, &mov_.mdcv.white_point[1]); }
    // Luminance uses its own parser because the field is a uint32_t.
    void set_max_luma(const QString& t) { set_luminance(t, &mov_.mdcv.max_luminance); }
    void set_min_luma(const QString& t) { set_luminance(t, &mov_.mdcv.min_luminance); }
    // The stored value is the page index plus one: value 1 shows as index 0, and a record holding
    // 0 shows as -1.
    int aclr() const { return int(mov_.aclr.value) - 1; }
    int aprg() const { return int(mov_.aprg.value) - 1; }
    void set_aclr(int index) { mov_.aclr.value = unsigned(index + 1); }
    void set_aprg(int index) { mov_.aprg.value = unsigned(index + 1); }
    // The page index is the profile minus 1270, clamped at 0: 1274 gives 4, and anything below
    // 1270 gives 0. The setter adds 1270 back.
    int adhr_profile() const { return mov_.adhr.profile - 1270 < 0 ? 0 : mov_.adhr.profile - 1270; }
    int adhr_subsampling() const { return mov_.adhr.subsampling; }
    // Bit depth is shown one lower, clamped at 0: a stored 3 gives index 2, and a stored 0 gives
    // 0. The setter adds one back.
    int adhr_bit_depth() const { return mov_.adhr.bit_depth - 1 < 0 ? 0 : mov_.adhr.bit_depth - 1; }
    int adhr_color_format() const { return mov_.adhr.color_format; }
    int adhr_color_volume() const { return mov_.adhr.color_volume; }
    int adhr_alpha() const { return mov_.adhr.alpha; }
    int adhr_alpha_premult() const { return mov_.adhr.premultiplied_alpha; }
    void set_adhr_profile(int index) { mov_.adhr.profile = index + 1270; }
    void set_adhr_subsampling(int v) { mov_.adhr.subsampling = v; }
    void set_adhr_bit_depth(int index) { mov_.adhr.bit_depth = index + 1; }
    // Subsampling is stored as given, while these four fields are narrowed to int16_t.
    void set_adhr_color_format(int v) { mov_.adhr.color_format = int16_t(v); }
    void set_adhr_color_volume(int v) { mov_.adhr.color_volume = int16_t(v); }
    void set_adhr_alpha(int v) { mov_.adhr.alpha = int16_t(v); }
    void set_adhr_alpha_premult(int v) { mov_.adhr.premultiplied_alpha = int16_t(v); }
    // Gives 1 only when a timecode exists and its drop bit is set. have_tc_ is tested first, so
    // tc_ is not read without a timecode.
    int drop_flag() const { return have_tc_ && tc_->drop ? 1 : 0; }
    // The page shows the ';' form only when the flag is set and this rate can carry a drop flag at
    // all.
    bool timecode_drop() const { return drop_flag() && can_set_drop_flag(); }
    // Normalizes any nonzero value to 1 and leaves the timecode text as it was; change_drop_flag
    // is the path that also handles the text.
    void set_drop_flag(int v) { tc_->drop = v != 0 ? 1 : 0; }
    QString reel_name() const { return reel_name_; }
    void set_reel_name(const QString& name);

    int mxf_depth() const { return int(mxf_.depth); }
    int mxf_black_ref() const { return int(mxf_.black_ref); }
    int mxf_white_ref() const { return int(mxf_.white_ref); }
    // MXF range edits pass through set_mxf_range_field with their matching property command, not
    // by plain assignment as the MOV fields are.
    void set_mxf_depth(int v) { set_mxf_range_field(orvex_prop_mxf_component_depth, &mxf_.depth, v); }
    void set_mxf_black_ref(int v) { set_mxf_range_field(orvex_prop_mxf_black_ref, &mxf_.black_ref, v); }
    void set_mxf_white_ref(int v) { set_mxf_range_field(orvex_prop_mxf_white_ref, &mxf_.white_ref, v); }
    bool mxf_range_valid() const;
    int mxf_range() const;
    // orvex_mxf_absent marks a property the file lacks, and the page reads _valid false for it
    // rather than a code.
    bool mxf_primaries_valid() const { return mxf_.primaries != orvex_mxf_absent; }
    bool mxf_transfer_valid() const { return mxf_.transfer != orvex_mxf_absent; }
    bool mxf_equation_valid() const { return mxf_.equations != orvex_mxf_absent; }
    int mxf_primaries() const { return int(mxf_.primaries); }
    int mxf_transfer() const { return int(mxf_.transfer); }
    int mxf_equation() const { return int(mxf_.equations); }
    // Each MXF mastering-display group has its own present count, and any value above 0 counts as
    // present.
    bool have_mxf_md() const { return mxf_.display.present > 0; }
    bool have_mxf_wp() const { return mxf_.white_point.present > 0; }
    bool have_mxf_luma_max() const { return mxf_.luma.max_present > 0; }
    bool have_mxf_luma_min() const { return mxf_.luma.min_present > 0; }
    // True only when all four groups (primaries, white point, maximum and minimum luminance) are
    // present.
    bool have_mxf_md_all() const { return have_mxf_md() && have_mxf_wp() && have_mxf_luma_max() && have_mxf_luma_min(); }
    // The MXF display fields keep the same order as mdcv: first is green, second blue, third red.
    QString mxf_red_x() const { return display_text(mxf_.display.third_x); }
    QString mxf_red_y() const { return display_text(mxf_.display.third_y); }
    QString mxf_green_x() const { return display_text(mxf_.display.first_x); }
    QString mxf_green_y() const { return display_text(mxf_.display.first_y); }
    QString mxf_blue_x() const { return display_text(mxf_.display.second_x); }
    QString mxf_blue_y() const { return display_text(mxf_.display.second_y); }
    QString mxf_wp_x() const;
    QString mxf_wp_y() const;
    QString mxf_max_luma() const;
    QString mxf_min_luma() const;
    void set_mxf_red_x(const QString& t) { set_chromaticity(t, &mxf_.display.third_x); }
    void set_mxf_red_y(const QString& t) { set_chromaticity(t, &mxf_.display.third_y); }
    void set_mxf_green_x(const QString& t) { set_chromaticity(t, &mxf_.display.first_x); }
    void set_mxf_green_y(const QString& t) { set_chromaticity(t, &mxf_.display.first_y); }
    void set_mxf_blue_x(const QString& t) { set_chromaticity(t, &mxf_.display.second_x); }
    void set_mxf_blue_y(const QString& t) { set_chromaticity(t, &mxf_.display.second_y); }
    void set_mxf_wp_x(const QString& t) { set_chromaticity(t, &mxf_.white_point.x); }
    void set_mxf_wp_y(const QString& t) { set_chromaticity(t, &mxf_.white_point.y); }
    void set_mxf_max_luma(const QString& t) { set_luminance(t, &mxf_.luma.max_luminance); }
    void set_mxf_min_luma(const QString& t) { set_luminance(t, &mxf_.luma.min_luminance); }

signals:
    void error_changed();
    void status_changed();
    void valid_changed();
    void file_path_changed();
    void meta_changed();
    void in_progress_changed();
    void free_size_changed();
    void audio_tracks_changed();
    void mxf_meta_changed();

public slots:
    bool open(const QString& path);
    void reset_error();
    void apply_frame_data();
    void cancel_frame_data();
    void apply_file_data();
    void apply_tc_data();
    void cancel_tc_data();
    void remove_nclc();
    void add_nclc();
    void remove_fiel();
    void add_fiel();
    void remove_clap();
    void add_clap();
    void set_clap_preset(int preset);
    void add_timecode();
    void move_headers();
    void eject();
    // Reads the text at the current rate; when it does not read, bad_tc_reason_ gets the reason,
    // so timecode_valid turns false.
    void set_tc(const QString& text);
    // What the page changed of the file's metadata (atoms added or
    // removed, values edited) that the QuickTime or MXF Apply has not
    // written yet, one line each; empty when nothing is waiting.
    Q_INVOKABLE QStringList unapplied_changes() const;
    // Builds the whole change list on every call and only asks whether it is empty.
    Q_INVOKABLE bool has_unapplied() const { return !unapplied_changes().isEmpty(); }
    // The drop flag from the page: with keep_text the timecode shown keeps
    // its digits (the start frame is counted again under the new flag).
    void change_drop_flag(int value, bool keep_text);
    void add_reel();
    void remove_reel();
    void remove_gama();
    void add_gama();
    void remove_pasp();
    void add_pasp();
    void set_pasp_preset(int preset);
    void remove_clli();
    void add_clli();
    void remove_mdcv();
    void add_mdcv();
    void set_mdcv_preset(int preset);
    void remove_aclr();
    void add_aclr();
    void remove_adhr();
    void add_adhr();
    void remove_aprg();
    void add_aprg();
    void fix_mxf_range();
    void update_range(int video_range);
    void update_primaries(int index);
    void update_transfer(int index);
    void update_equation(int index);
    void set_md_preset(int preset);
    void add_mxf_md();
    void add_mxf_wp();
    void add_mxf_luma();

private:
    void reset_state();
    // What the file now holds is what the page shows: nothing waits.
    void mark_saved();
    void set_status(const QString& text);
    // Under the file's write lock, whether the file is still the one read;
    // otherwise (and then the page reloads and says why) null.
    std::unique_ptr<orvex_io::StampedWrite> guard_write();
    // After a write of ours: the file as it now is is the one read.
    void written(const orvex_io::StampedWrite& guard);
    // The cause defaults to an empty string, so a message alone can be given.
    void set_error(const QString& message, const std::string& cause = std::string());
    // Refuses (with the reason in `error`) what may not write the file now.
    bool may_write(bool quicktime);
    // Runs one atom command; false (and `error`) when it failed.
    bool mov_command(uint32_t id, const char* failure);
    // The id names the atom command; the callback is the part that differs per atom, so each add
    // or remove slot passes only its id and callback.
    bool add_atom(uint32_t id, const std::function<void()>& fill);
    void remove_atom(uint32_t id, const std::function<void()>& clear);
    // After a failed write: the page shows the file as it is again.
    void reload_after_failure(const QString& message, const std::string& cause);
    void refresh_free_space();
    // add_command is the id of the atom command whose room is being checked.
    bool can_add(uint32_t add_command) const;
    uint32_t timecode_rate() const;
    QString mdcv_text(uint16_t v) const;
    QString display_text(uint16_t v) const;
    // Shared between mov_ and mxf_: any uint16_t chromaticity field or uint32_t luminance field
    // can be the target.
    void set_chromaticity(const QString& text, uint16_t* field);
    void set_luminance(const QString& text, uint32_t* field);
    // Takes the property command with the field it changes, so all three MXF range setters share
    // one path.
    void set_mxf_range_field(uint32_t command, uint32_t* field, int value);
    // Each of the two jobs has its own triple (owning pointer, raw atomic pointer, running flag):
    // header_job_ with header_job_raw_ and tc_job_ with tc_job_raw_, each with its progress flag.
    void start_job(std::shared_ptr<orvex_linear_editor>& job, std::atomic<orvex_linear_editor*>& raw, bool& running,
                   uint32_t id, void* values);
    // The raw pointer is cleared only after the job is released, so the listener never sees a
    // released job through it.
    void release_job(std::shared_ptr<orvex_linear_editor>& job, std::atomic<orvex_linear_editor*>& raw);
    void release_jobs();
    // A write that will not happen after all: its lock and any timecode
    // entry already saved go, and the error says why.
    void abandon_write(const QString& message, const std::string& cause = std::string());
    // A generation older than generation_ means the job belonged to a file since opened over or
    // ejected, and its end is not reported.
    void job_ended(int generation, int code, int result, unsigned expected, unsigned done);

    QString file_path_;
    QString error_;
    QString status_;
    // The file as it was when it was read.
    orvex_io::FileStamp stamp_;
    // Held from a job's start to its end: the lock, and for a timecode
    // job the one change that its entry and samples make together.
    std::unique_ptr<orvex_io::StampedWrite> job_guard_;
    // Kept apart from job_guard_; its scope lasts only while the timecode entry's write is open.
    std::unique_ptr<orvex_io::WriteScope> tc_scope_;
    // The timecode text the running timecode job was started with.
    QString tc_text_;
    // The timecode job's end was a success (set on its thread).
    std::atomic<bool> tc_done_ok_{false};
    // The reel name as the page edits it, apart from the reel_language in tc_.
    QString reel_name_;
    std::shared_ptr<orvex_media_info> info_;
    std::shared_ptr<orvex_linear_editor> header_job_;
    std::shared_ptr<orvex_linear_editor> tc_job_;
    // The jobs as their listener may ask them while they end; set on the
    // GUI thread before a job starts, cleared after it is released.
    std::atomic<orvex_linear_editor*> header_job_raw_{nullptr};
    std::atomic<orvex_linear_editor*> tc_job_raw_{nullptr};
    // Counts the files opened: the end of a job released by opening or
    // ejecting its file is no news for the next one.
    std::atomic<int> generation_{0};
    QStringList audio_tracks_;
    // These flags are set when a file is read; is_mov_ and is_mxf_ select which half of the page
    // applies.
    bool is_prores_ = false, is_dnxhd_ = false, is_dnxhr_ = false, is_mov_ = false, is_mxf_ = false;
    bool in_progress_ = false, tc_in_progress_ = false;
    bool allow_move_headers_ = false;
    // Picture size and frame rate as read from the file; fps_den_ starts at 1.
    uint32_t width_ = 0, height_ = 0, fps_num_ = 0, fps_den_ = 1;
    // The ProRes frame-header fields the page edits; apply_frame_data writes them back.
    prores_stream_info prores_{};
    // The timecode record, including its drop bit and reel_language; drop_flag and have_reel read
    // it.
    std::unique_ptr<orvex_timecode_info> tc_;
    bool have_tc_ = false;
    // The timecode text last given to set_tc did not read as a timecode.
    QString bad_tc_reason_;
    // The working copies the properties edit; they differ from the saved copies below until a
    // write succeeds.
    orvex_mov_meta mov_{};
    orvex_mxf_meta mxf_{};
    // The records as the file holds them, and whether an atom command
    // changed the tree in memory since.
    orvex_mov_meta saved_mov_{};
    orvex_mxf_meta saved_mxf_{};
    // Starts at 0xFFFF, the same marker have_reel reads as no reel.
    uint16_t saved_reel_language_ = 0xFFFF;
    // Set when an atom command changed the tree in memory without the file being written yet.
    bool tree_changed_ = false;
};
