// The input is a picture under a type code of its own choosing: decoded in
// full or reduced as for a thumbnail, and when asked, made into a thumbnail
// and encoded as the thumbnail maker does. The codec must fail cleanly on
// anything it cannot decode and stay within its memory bounds (scripts/fuzz
// runs this target with a malloc limit).
#include "engine/codec.h"

#include "engine/thumbnail.h"
#include "fuzz/fuzz_targets.h"

namespace lorvex::fuzz {

namespace {
constexpr int32_t kTypeCodes = 18;
constexpr int32_t kThumbnailMinSide = 404;
}  // namespace

int fuzz_codec(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t type = data[0] % kTypeCodes;
    const uint8_t way = data[1];
    const uint8_t* picture = data + 2;
    const auto length = static_cast<uint32_t>(size - 2);
    CodecImage image;
    const bool decoded = (way & 1) ? image.DecodeReduced(picture, length, type, kThumbnailMinSide)
                                   : image.Decode(picture, length, type);
    if (!decoded || !(way & 2)) return 0;
    CodecImage thumbnail;
    ThumbFit fit;
    if (!thumb_make_from_bytes(picture, length, type, &thumbnail, &fit)) return 0;
    uint8_t* encoded = nullptr;
    int32_t encoded_length = 0;
    if (thumb_encode(&thumbnail, type, &encoded, &encoded_length)) {
        CodecImage again;
        (void)again.Decode(encoded, static_cast<uint32_t>(encoded_length), thumb_format_of(type));
        CodecImage::FreeMemory(encoded);
    }
    return 0;
}

}  // namespace lorvex::fuzz
