// Rewrites a few bytes of every stored frame in place: the colour and
// field bytes of each ProRes frame header, or each timecode sample.
#pragma once

#include "editor_job.h"
#include "runtime/file_transaction.h"
#include "runtime/orvex.h"

#include <cstdio>
#include <memory>

// The doubled name is kept on purpose: callers use it.
class MetaEditorEditor final : public orvex_linear_editor {
public:
    explicit MetaEditorEditor(const char* path);
    ~MetaEditorEditor() override;

    const char* name() override { return "Metadata editor"; }
    int set_property(const orvex_property* p) override;
    int get_property(orvex_property* p) override;

    int start() override { return job_.start(); }
    int abort() override { return job_.abort(); }
    int set_in_point(unsigned int, int) override { return 0; }
    int set_out_point(unsigned int, int) override { return 0; }

private:
    static void loop(void* self);
    [[nodiscard]] int patch_headers();
    [[nodiscard]] int rewrite_timecode();
    void close_file();
    unsigned int count_frames(unsigned int track) const;

    // Every patch of one run is one change of the file.
    std::unique_ptr<orvex_io::FileTransaction> file_;
    int open_status_ = orvex_error_code::open_failed;  // why file_ is empty (in use by another process)
    orvex_offset_reader* index_ = nullptr;
    // Copies of the records: the caller's may be gone when the job runs.
    bool has_header_ = false;
    unsigned int header_[6] = {};
    bool has_timecode_ = false;
    uint64_t start_frame_ = 0;
    unsigned int video_track_ = 0;
    unsigned int timecode_track_ = 0;
    orvex_filter* listener_ = nullptr;
    // What get_property answers: busy until the job has ended.
    int result_ = orvex_error_code::busy;
    unsigned int expected_ = 0;
    unsigned int written_ = 0;
    EditorJob job_;
};
