// Planning and running a metadata patch of a QuickTime file: which atoms
// are removed and added in which order, whether they fit (moving the movie
// atom once when allowed), the checks of every value and the commands sent
// to the media information. Takes plain values; the batch job and the
// interface fill them from their own sources.
#pragma once

#include "mov/mov_meta.h"
#include "runtime/orvex.h"

#include <cstdint>
#include <string>

struct MovMetaRequest {
    // May the movie atom be moved behind the media data when the room in
    // front of it is too small.
    bool headers_to_the_end = true;

    // A section that is not given is left as it is; given with in_file
    // false, its atom is removed.
    struct Section {
        bool given = false;
        bool in_file = true;
    };
    struct Colour : Section {
        int64_t primaries = -1;  // -1: not given
        int64_t transfer = -1;
        int64_t matrix = -1;
    } nclc;
    struct Gamma : Section {
        bool has_value = false;
        double value = 0;
    } gama;
    struct Field : Section {
        int64_t order = -1;  // -1: not given
    } fiel;
    struct Reel : Section {
        bool has_name = false;
        std::string name;
    };
    struct Timecode : Section {
        Reel reel;
        bool has_drop = false;
        bool drop = false;
        bool has_start = false;
        std::string start;  // HH:MM:SS:FF
    } timecode;
};

// What a patch answers: an empty message means it was done. The message is
// the fixed line a user sees; the cause, when there is one, says more on a
// line of its own.
struct [[nodiscard]] MovMetaResult {
    int code = 0;
    std::string message;
    std::string cause;
    bool ok() const { return message.empty(); }
};

// The checks that need no file, in the order of the sections.
MovMetaResult check_mov_meta_values(const MovMetaRequest& request);

// Opens the file through the core, then patches it as below.
MovMetaResult patch_mov_meta(const std::string& path, const MovMetaRequest& request);

// Patches a QuickTime file whose media information is open. Every value is
// checked and the room for every addition found before the first change;
// a job that cannot be done, fails part-way or is killed leaves the file
// as it was (its writes are one journalled change). A truncated file is
// refused with a line naming it.
MovMetaResult patch_mov_meta(const std::string& path, orvex_media_info* info, const MovMetaRequest& request);

// Room an addition takes in front of the media data and the line that says
// it does not fit, by its add command; {0, nullptr} for other commands.
struct MovMetaRoom {
    int64_t room;
    const char* message;
};
MovMetaRoom mov_meta_room(uint32_t add_command);

// Makes room for `need` more bytes of atoms in front of the media data of
// an open QuickTime file whose record `meta` was read: nothing to do when
// they fit; else, when allowed and the movie atom lies in front with less
// than 1 MiB to spare, the movie atom is moved behind the media data once
// (a save of the file). Refused with `short_message` (or the line for a
// file with no room at all) when they cannot fit; the file is then as it
// was. No save is ever made with a negative free-space counter.
MovMetaResult make_mov_room(const std::string& path, orvex_media_info* info, orvex_mov_meta* meta, int64_t need,
                            const char* short_message, bool headers_to_the_end);

// The gamma atom's 16.16 value of a gamma, in single precision as the atom
// has always been written (2.4 gives 0x26666). A gamma within
// kGammaExpected's range gives 1 to 0x7FFFFFFF.
uint32_t gamma_to_fixed(double gamma);
// What a gamma may be: what the atom's 16.16 value holds above 0, below
// the values readers take as negative.
constexpr const char* kGammaExpected =
    "a number from 0.0000152587890625 to 32767.9999847412109375 (16.16 fixed point) is expected";
bool gamma_in_range(double gamma);

// The timecode base of a frame rate: the rate rounded up (30000/1001 gives
// 30); 0 without a rate.
uint32_t timecode_base(uint32_t fps_num, uint32_t fps_den);
