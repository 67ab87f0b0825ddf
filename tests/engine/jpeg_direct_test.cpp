// JPEGs decoded straight through libjpeg must come out exactly as Qt's JPEG
// reader gives them (pixels, size, dots per metre, colour space, text),
// full size and reduced to a quarter, and the files the direct decoder
// leaves alone must still reach Qt's reader through the codec.
#include "engine/internal/jpeg_direct.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <string>

#include "engine/codec.h"
#include "engine/picture_fixtures.h"

namespace lorvex {
namespace {

using testing::with_exif_orientation;

// Smooth light, hard edges and per-pixel noise: enough detail that a
// different transform or upsampling would change pixels.
QImage detailed(int width, int height, uint32_t seed) {
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 27);  // 0..31
            const int edge = ((x / 7 + y / 5) % 3 == 0) ? 90 : 0;
            line[x] = qRgb(qBound(0, x * 255 / width + noise - 16, 255),
                           qBound(0, y * 255 / height + edge - noise, 255),
                           qBound(0, (x ^ y) & 255, 255));
        }
    }
    return image;
}

struct WriteOptions {
    int quality = 85;
    bool progressive = false;
    int dotsPerMeter = 0;  // 0: the image's default
    bool profile = false;  // an sRGB colour profile
    const char* comment = nullptr;
};

std::string jpeg_of(QImage image, const WriteOptions& options) {
    if (options.dotsPerMeter > 0) {
        image.setDotsPerMeterX(options.dotsPerMeter);
        image.setDotsPerMeterY(options.dotsPerMeter);
    }
    if (options.profile) image.setColorSpace(QColorSpace::SRgb);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(options.quality);
    writer.setProgressiveScanWrite(options.progressive);
    if (options.comment != nullptr) writer.setText("Description", options.comment);
    EXPECT_TRUE(writer.write(image));
    return bytes.toStdString();
}

// What Qt's reader makes of the bytes, as the codec asks it: the format
// given, no turning, a quarter of each side when reduced.
QImage qt_reads(const std::string& bytes, bool quarter) {
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    if (quarter) reader.setScaledSize(QSize(reader.size().width() / 4, reader.size().height() / 4));
    QImage image;
    EXPECT_TRUE(reader.read(&image)) << reader.errorString().toStdString();
    return image.convertToFormat(QImage::Format_RGB32);
}

void expect_same(const QImage& ours, const QImage& qt, const std::string& what) {
    ASSERT_EQ(ours.size(), qt.size()) << what;
    EXPECT_EQ(ours.format(), QImage::Format_RGB32) << what;
    EXPECT_TRUE(ours == qt) << what << ": pixels differ";
    EXPECT_EQ(ours.dotsPerMeterX(), qt.dotsPerMeterX()) << what;
    EXPECT_EQ(ours.dotsPerMeterY(), qt.dotsPerMeterY()) << what;
    EXPECT_EQ(ours.colorSpace(), qt.colorSpace()) << what;
    EXPECT_EQ(ours.textKeys(), qt.textKeys()) << what;
}

struct Case {
    const char* name;
    int width;
    int height;
    WriteOptions options;
    bool exif;
    bool direct;  // the direct decoder takes it
};

const Case kCases[] = {
    {"thumbnail-sized, default quality", 100, 75, {75}, false, true},
    {"camera quality, 4:2:0", 1024, 768, {85}, false, true},
    {"high quality (full chroma)", 640, 480, {95}, false, true},
    {"low quality", 320, 240, {30}, false, true},
    {"progressive", 808, 604, {85, true}, false, true},
    {"odd size", 1027, 770, {85}, false, true},
    {"density in dots per inch", 400, 404, {85, false, 2835}, false, true},
    {"density in dots per centimetre", 404, 404, {85, false, 5000}, false, true},
    {"orientation tag (not applied)", 412, 408, {85}, true, true},
    {"colour profile", 420, 420, {85, false, 0, true}, false, false},
    {"comment", 404, 420, {85, false, 0, false, "a comment"}, false, false},
};

TEST(JpegDirect, GivesWhatQtsReaderGivesFullAndQuarter) {
    for (const Case& c : kCases) {
        std::string bytes = jpeg_of(detailed(c.width, c.height, c.width), c.options);
        if (c.exif) bytes = with_exif_orientation(bytes, 6);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        for (bool quarter : {false, true}) {
            const std::string what = std::string(c.name) + (quarter ? ", quarter" : ", full");
            const QImage qt = qt_reads(bytes, quarter);

            internal::JpegDirect direct(data, bytes.size());
            EXPECT_EQ(direct.handled(), c.direct) << what;
            const bool whole_quarters = c.width % 4 == 0 && c.height % 4 == 0;
            if (c.direct && (!quarter || whole_quarters)) {
                EXPECT_EQ(direct.width(), c.width) << what;
                QImage ours;
                ASSERT_TRUE(direct.decode(quarter, &ours)) << what;
                expect_same(ours, qt, what);
            }

            // Through the codec, whichever decoder it picks; it quarters
            // pictures whose sides both reach 404.
            CodecImage picture;
            ASSERT_TRUE(picture.DecodeReduced(data, static_cast<uint32_t>(bytes.size()),
                                              kFormatJpeg, quarter ? 404 : 0))
                << what << ": " << picture.GetLastError();
            const bool reduced = quarter && c.width >= 404 && c.height >= 404;
            expect_same(picture.GetImage(), reduced == quarter ? qt : qt_reads(bytes, reduced),
                        what + " (codec)");
            EXPECT_EQ(picture.GetSourceWidth(), c.width) << what;
            EXPECT_EQ(picture.GetSourceHeight(), c.height) << what;
        }
    }
}

// Grey and damaged files are left to Qt's reader: grey comes out as Qt
// gives it, and a truncated file (libjpeg warns and fills in grey) is
// refused by the direct decoder but still decoded by the codec.
TEST(JpegDirect, LeavesGreyAndDamagedFilesToQt) {
    const std::string grey =
        jpeg_of(detailed(200, 160, 3).convertToFormat(QImage::Format_Grayscale8), {85});
    EXPECT_FALSE(
        internal::JpegDirect(reinterpret_cast<const uint8_t*>(grey.data()), grey.size()).handled());
    CodecImage picture;
    ASSERT_TRUE(picture.Decode(reinterpret_cast<const uint8_t*>(grey.data()),
                               static_cast<uint32_t>(grey.size()), kFormatJpeg));
    expect_same(picture.GetImage(), qt_reads(grey, false), "grey");

    const std::string whole = jpeg_of(detailed(400, 400, 5), {85});
    const std::string cut = whole.substr(0, whole.size() * 2 / 3);
    const auto* data = reinterpret_cast<const uint8_t*>(cut.data());
    internal::JpegDirect direct(data, cut.size());
    ASSERT_TRUE(direct.handled()) << "the headers are whole";
    QImage ours;
    EXPECT_FALSE(direct.decode(false, &ours));
    EXPECT_TRUE(ours.isNull());
    ASSERT_TRUE(picture.Decode(data, static_cast<uint32_t>(cut.size()), kFormatJpeg));
    expect_same(picture.GetImage(), qt_reads(cut, false), "truncated");

    for (const std::string& junk :
         {std::string(), std::string("\xff\xd8\xff"), std::string("not a picture at all")}) {
        EXPECT_FALSE(
            internal::JpegDirect(reinterpret_cast<const uint8_t*>(junk.data()), junk.size())
                .handled());
    }
}

}  // namespace
}  // namespace lorvex
