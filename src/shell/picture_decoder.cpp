/*
 * Decodes one PictureRef into a QImage for the preloader. DecodePicture dispatches on the ref's
 * kind: decode_file takes the path held in the ref, and decode_item fetches a name and data from
 * the engine. Both pass the codec's state to finish, which gives 1, or -1 with the error text.
 * MakePictureDecoder captures the engine pointer in a lambda, so the preloader can call
 * DecodePicture without holding the engine itself.
 */
#include "shell/picture_decoder.h"

#include <cstring>

#include "browse/picture_types.h"
#include "engine/codec.h"
#include "engine/engine.h"

namespace lorvex {

namespace {

// The codec's Load and Decode results are discarded by both callers, so IsValid here alone decides
// between 1 and -1.
int finish(const CodecImage& image, QImage* picture, std::string* error) {
    if (!image.IsValid()) {
        if (error != nullptr) *error = image.GetLastError();
        return -1;
    }
    *picture = image.GetImage();
    return 1;
}

int decode_file(const PictureRef& ref, QImage* picture, std::string* error) {
    // The path must leave room for a terminating zero, so the longest accepted length is kMaxPath
    // - 1; a length of zero or below is refused as well.
    if (ref.path_length <= 0 || static_cast<size_t>(ref.path_length) >= kMaxPath) {
        if (error != nullptr) *error = "The picture's path is too long.";
        return -1;
    }
    // The zero-filled copy terminates the ref's bytes, which are stored with a length rather than
    // a terminator.
    char path[kMaxPath] = {};
    std::memcpy(path, ref.path, static_cast<size_t>(ref.path_length));
    CodecImage image(image_type_of(path));
    image.SetAutoTransform(true);
    (void)image.Load(path, image_type_of(path));
    return finish(image, picture, error);
}

int decode_item(db_engine* engine, const PictureRef& ref, QImage* picture, std::string* error) {
    if (engine == nullptr) return 0;
    blob_bytes name_record;
    // An item with no name or no data answers 0, not -1; the preloader treats 0 as nothing to
    // decode and reports no failure.
    if (engine->engine_get_name(ref.db_slot, ref.item_id, &name_record) <= 0) return 0;
    char name[kMaxPath] = {};
    // Truncated to kMaxPath - 1 bytes so that name stays terminated; the name only chooses the
    // codec type.
    std::memcpy(name, name_record.data(), std::min(name_record.size(), kMaxPath - 1));
    if (name[0] == '\0') return 0;

    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (engine->engine_get_data(ref.db_slot, ref.item_id, &data, &length) < 0 || data == nullptr) {
        return 0;
    }
    // The stored data is padded; the item's size word is the picture's own.
    item_record item{};
    // The size word can only shorten length, never lengthen it; a failed lookup or a non-positive
    // size keeps the length the engine returned.
    if (engine->engine_find_item(ref.db_slot, ref.item_id, &item) == 0 && item.size > 0 &&
        static_cast<uint32_t>(item.size) < length) {
        length = static_cast<uint32_t>(item.size);
    }
    const int32_t type = image_type_of(name);
    CodecImage image(type);
    image.SetAutoTransform(true);
    (void)image.Decode(data, length, type);
    db_engine::engine_free_data(data);
    return finish(image, picture, error);
}

}  // namespace

int DecodePicture(db_engine* engine, const PictureRef& ref, QImage* picture, std::string* error) {
    if (picture == nullptr) return -1;
    if (ref.kind == kRefFile) return decode_file(ref, picture, error);
    if (ref.kind == kRefDatabase) return decode_item(engine, ref, picture, error);
    // Any other kind counts as nothing to decode, so no failure is reported for it.
    return 0;
}

PictureDecoder MakePictureDecoder(db_engine* engine) {
    return [engine](const PictureRef& ref, QImage* picture, std::string* error) {
        return DecodePicture(engine, ref, picture, error);
    };
}

}  // namespace lorvex
