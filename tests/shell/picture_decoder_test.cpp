// The picture view's decoder turns pictures upright as their orientation tag
// says; the thumbnail of the same file is made from the pixels as stored.
#include "shell/picture_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/picture_fixtures.h"
#include "engine/thumbnail.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

using testing::encode_picture;
using testing::two_halves;
using testing::with_exif_orientation;
using testing::write_bytes;

PictureRef file_ref(const std::string& path) {
    PictureRef ref;
    ref.valid = 1;
    ref.kind = kRefFile;
    std::memcpy(ref.path, path.data(), path.size());
    ref.path_length = static_cast<int32_t>(path.size());
    return ref;
}

int grey(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y));
}

std::string thumbnail_bytes(const std::string& path) {
    CodecImage thumbnail;
    ThumbFit fit;
    if (!thumb_make_from_file(path.c_str(), kFormatJpeg, &thumbnail, &fit)) return {};
    uint8_t* buffer = nullptr;
    int32_t length = 0;
    if (!thumb_encode(&thumbnail, kFormatJpeg, &buffer, &length)) return {};
    std::string bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
    CodecImage::FreeMemory(buffer);
    return bytes;
}

TEST(DecodePicture, ATurnedPhotoIsShownUprightAndThumbnailedAsStored) {
    testing::TempDir dir;
    // 80 x 40, black on the left; the camera was turned, so the tag says
    // the picture is to be turned clockwise.
    const std::string plain = encode_picture(two_halves(80, 40), kFormatJpeg);
    const std::string turned = dir.file("IMG_0001.JPG");
    const std::string upright = dir.file("plain.jpg");
    ASSERT_TRUE(write_bytes(turned, with_exif_orientation(plain, 6)));
    ASSERT_TRUE(write_bytes(upright, plain));

    QImage picture;
    std::string error;
    ASSERT_EQ(DecodePicture(nullptr, file_ref(turned), &picture, &error), 1) << error;
    EXPECT_EQ(picture.size(), QSize(40, 80));
    EXPECT_LT(grey(picture, 20, 10), 40) << "the left edge is on top";
    EXPECT_GT(grey(picture, 20, 69), 215);

    ASSERT_EQ(DecodePicture(nullptr, file_ref(upright), &picture, &error), 1) << error;
    EXPECT_EQ(picture.size(), QSize(80, 40)) << "no tag, no turn";

    // The thumbnail ignores the tag: it is the same, byte for byte, as the
    // one of the same pixels without it.
    const std::string from_turned = thumbnail_bytes(turned);
    ASSERT_FALSE(from_turned.empty());
    EXPECT_EQ(from_turned, thumbnail_bytes(upright));
}

}  // namespace
}  // namespace lorvex
