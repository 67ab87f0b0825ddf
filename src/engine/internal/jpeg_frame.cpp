// JPEG: markers are FF followed by a code (fill FFs allowed); every segment
// but SOI, EOI, TEM and RSTn carries a two-byte length that counts itself.
// The decoder buffers the whole coefficient array when the frame is
// progressive (SOF2, SOF6, SOF10, SOF14) or its first scan does not hold
// every component; that array has, per component, its size in 8 x 8 blocks
// rounded up to whole sampling units, 64 coefficients of two bytes each.
#include "engine/internal/jpeg_frame.h"

#include <algorithm>

namespace lorvex::internal {
namespace {

uint32_t be16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

bool is_frame_marker(uint8_t code) {
    return code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
}
bool is_progressive(uint8_t code) {
    return code == 0xc2 || code == 0xc6 || code == 0xca || code == 0xce;
}

int64_t ceil_div(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

struct Component {
    int32_t h = 1;
    int32_t v = 1;
};

}  // namespace

bool jpeg_frame(const uint8_t* data, size_t length, JpegFrame* frame) {
    *frame = JpegFrame{};
    if (data == nullptr || length < 4 || data[0] != 0xff || data[1] != 0xd8) return false;
    bool have_frame = false;
    bool progressive = false;
    int32_t component_count = 0;
    Component components[4];
    size_t at = 2;
    while (at + 1 < length) {
        if (data[at] != 0xff) return false;
        while (at < length && data[at] == 0xff) ++at;
        if (at >= length) return false;
        const uint8_t code = data[at++];
        if (code == 0xd8 || code == 0x01 || (code >= 0xd0 && code <= 0xd7)) continue;
        if (code == 0xd9 || at + 2 > length) return false;
        const size_t segment = be16(data + at);
        if (segment < 2 || at + segment > length) return false;
        const uint8_t* body = data + at + 2;
        const size_t body_length = segment - 2;
        if (is_frame_marker(code)) {
            if (body_length < 6) return false;
            frame->height = static_cast<int32_t>(be16(body + 1));
            frame->width = static_cast<int32_t>(be16(body + 3));
            component_count = body[5];
            if (component_count < 1 || component_count > 4) return false;
            if (body_length < 6 + 3 * static_cast<size_t>(component_count)) return false;
            for (int32_t c = 0; c < component_count; ++c) {
                const uint8_t factors = body[6 + 3 * c + 1];
                components[c].h = std::max(1, factors >> 4);
                components[c].v = std::max(1, factors & 0x0f);
            }
            progressive = is_progressive(code);
            have_frame = true;
        } else if (code == 0xda) {
            if (!have_frame || body_length < 1) return false;
            const int32_t in_first_scan = body[0];
            frame->buffered = progressive || in_first_scan < component_count;
            if (frame->buffered) {
                int32_t max_h = 1;
                int32_t max_v = 1;
                for (int32_t c = 0; c < component_count; ++c) {
                    max_h = std::max(max_h, components[c].h);
                    max_v = std::max(max_v, components[c].v);
                }
                int64_t bytes = 0;
                for (int32_t c = 0; c < component_count; ++c) {
                    const int64_t columns =
                        ceil_div(ceil_div(int64_t{frame->width} * components[c].h, 8 * max_h),
                                 components[c].h) *
                        components[c].h;
                    const int64_t rows =
                        ceil_div(ceil_div(int64_t{frame->height} * components[c].v, 8 * max_v),
                                 components[c].v) *
                        components[c].v;
                    bytes += columns * rows * 64 * 2;
                }
                frame->coefficient_bytes = bytes;
            }
            return true;
        }
        at += segment;
    }
    return false;
}

}  // namespace lorvex::internal
