// What decoding a JPEG will cost beyond its pixels, worked out from its
// headers before the decoder runs, so that a small file declaring a huge
// progressive picture is refused instead of allocated. A pure function over
// the caller's bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lorvex::internal {

// The frame of a JPEG stream as its start-of-frame segment declares it.
struct JpegFrame {
    int32_t width = 0;
    int32_t height = 0;
    // The decoder keeps every coefficient of the picture until the last
    // scan: progressive coding, or a first scan that leaves components out.
    bool buffered = false;
    // Bytes of that coefficient buffer (0 when not buffered).
    int64_t coefficient_bytes = 0;
};

// Parses the markers up to the first scan. False when the stream has no
// readable frame header before its first scan.
bool jpeg_frame(const uint8_t* data, size_t length, JpegFrame* frame);

}  // namespace lorvex::internal
