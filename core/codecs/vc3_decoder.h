// ORVEXVC3Decoder: reads the frame header of a VC-3 (DNxHD/DNxHR) frame
// for its picture size and field mode. It decodes no pixels.
#pragma once

#include <cstdint>

class ORVEXThreadPool;
struct ORVEXSemaphore;

class ORVEXVC3Decoder {
public:
    static constexpr int kMinFrame = 640;

    ORVEXVC3Decoder() = default;

    // 1 when the frame header is accepted, else 0 (null frame, fewer than
    // 640 bytes, wrong prefix, byte 4 above 3, byte 33 below 0x20). Width
    // and height change as soon as prefix and byte 4 pass.
    int decode(const void* frame, int size);

    int width() const { return width_; }
    int height() const { return height_; }
    // The 4:4:4 flag is read but not reported: pictures are passed on as
    // 4:2:2.
    bool is_444() const { return false; }
    // Writes nothing.
    void read(void** planes, const int* pitches, int count, int format);
    // `alone` as the ProRes decoder takes it; nothing here runs on the pool.
    void set_thread_pool(ORVEXThreadPool* pool, ORVEXSemaphore* semaphore, bool /*alone*/ = true) {
        pool_ = pool;
        semaphore_ = semaphore;
    }

    // 0 progressive, 1 or 2 for field pictures (byte 5).
    int field_mode() const { return field_mode_; }
    int compression_id() const { return static_cast<int>(compression_id_); }
    int mb_rows() const { return mb_rows_; }
    // The header's size: 640, or 368 + 4 x rows beyond 68 macroblock rows.
    int header_size() const { return header_size_; }

private:
    // The header's size, 0 when rejected.
    int parse(const uint8_t* h);

    int width_ = 0;
    int height_ = 0;
    int mb_rows_ = 0;
    int field_mode_ = 0;
    int byte6_flag_ = 0;
    uint32_t compression_id_ = 0;
    int byte44_flag_ = 0;
    int flag_444_ = 0;
    int header_size_ = 0;
    ORVEXThreadPool* pool_ = nullptr;
    ORVEXSemaphore* semaphore_ = nullptr;
};
