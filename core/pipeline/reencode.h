// What the jobs that re-encode part of a stored ProRes frame share: the
// region clipped to the picture, the decode of the slices that meet it, the
// re-encode of those slices into the frame's own slot, and the count of
// frames written against the frames that were to be written.
#pragma once

#include "runtime/orvex.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class ORVEXPRDecoder;
class ORVEXPREcnoder;

// The part of r's rectangle inside a width x height picture (r's frame
// fields and selector are kept). False when nothing of it is inside,
// including a rectangle of zero width or height.
bool clip_region(const rect_of_interest& r, uint32_t width, uint32_t height, rect_of_interest* clipped);

enum class RegionDecode {
    decoded,  // the decoder holds the slices that meet *clipped
    outside,  // the region lies outside the picture: nothing to do
    failed,   // not a ProRes frame, used size beyond the slot, or damaged
};

// Decodes the slices of the frame stored in `stored` (plane 0, the whole
// slot) that meet `region` clipped to the picture.
RegionDecode decode_region(ORVEXPRDecoder& decoder, orvex_sample& stored, const rect_of_interest& region,
                           rect_of_interest* clipped);

// Re-encodes `picture` (the decoder's decoded rectangle, changed, in the
// stream's own chroma layout) with the stored frame's own matrices and
// merges it into the frame held in `stored`, which keeps its size (the
// slot). The rectangle's slices take the finest scale at which the frame
// fits; when that is far coarser than they were stored at, or nothing
// fits, the set widens (the rectangle's rows across the picture, then
// rows above and below, up to the whole picture), and the slices it adds
// change only where the rectangle's scale is coarser than theirs (else
// they stay byte for byte). Slices outside the set never change. 0 when
// `stored` holds the merged frame; otherwise `stored` is untouched:
// frame_too_large when the whole picture cannot fit at the coarsest scale,
// bad_argument for a picture that is not the decoded rectangle,
// not_supported for slices that cannot be read. The decoder is left
// holding the last set it decoded.
struct ReencodeStats {
    int edited = 0;  // slices that meet the rectangle
    int lent = 0;    // slices re-encoded beyond those, for room
    int scale = 0;   // the edited slices' scale
};
int reencode_into_slot(ORVEXPREcnoder& encoder, ORVEXPRDecoder& decoder, int profile, orvex_sample& picture,
                       orvex_sample& stored, ReencodeStats* stats = nullptr);

// The cause, for the log, of a reencode_into_slot failure.
const char* reencode_failure(int code);

// The profile number (0 ap4x .. 5 apco) of a ProRes FourCC; -1 for others.
int prores_profile(uint32_t fourcc);

// Frames a job was to write against the frames it wrote. The job's worker
// counts; the caller reads after the job's completion (or at any time, as
// a snapshot).
class FrameTally {
public:
    void expect(uint32_t frames = 1) { expected_ += frames; }
    void wrote() { ++written_; }
    // A frame was left as stored; the first cause is kept for the tally.
    void failed(uint32_t frame, const std::string& cause);
    // The job refused before touching any frame: `frames` expected, none
    // written, and why.
    void refuse(uint32_t frames, const std::string& cause);
    // The run ended before its last frame (no frame counted): the cause is
    // kept when no frame failed before.
    void ended(const std::string& cause);
    uint32_t expected() const { return expected_; }
    uint32_t written() const { return written_; }
    uint32_t failed() const { return expected_ - written_; }
    // The code the job's final flush carries: 1 (completion) when every
    // expected frame was written, else frames_failed.
    int completion() const { return failed() ? int(orvex_error_code::frames_failed) : 1; }
    // Answers get_property(orvex_prop_frame_tally); false for other ids.
    bool answer(orvex_property* p) const;

private:
    std::atomic<uint32_t> expected_{0};
    std::atomic<uint32_t> written_{0};
    mutable std::mutex mutex_;  // guards the two below
    std::string cause_;
    bool refused_ = false;
};
