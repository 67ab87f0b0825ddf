/*
 * Exercises the picture codec through CodecImage. Pictures built by the fixture helpers are
 * encoded, sometimes cut short or given forged headers byte by byte, then decoded from memory or
 * from a file. Each result is checked by its size, by the grey level at a few sample points and by
 * the text of GetLastError. Several helpers rewrite PNG, JPEG, GIF and TGA headers so that tiny
 * files claim huge sizes, which the codec must refuse with "picture too large". Other tests cover
 * resampling, reduced loads with a threshold of 404, and the orientation tag, which turns the
 * picture only after SetAutoTransform(true) and never on a reduced load.
 */
#include "engine/codec.h"

#include <Magick++.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <list>
#include <string>

#include "engine/picture_fixtures.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

using testing::encode_picture;
using testing::grey_at;
using testing::two_halves;
using testing::with_exif_orientation;

// One writable format under test: the codec's format number, and the extension used both for the
// temporary file name and for the generated test name.
struct WritableFormat {
    int32_t format;
    const char* extension;
};

// Value-parameterised fixture, so the round-trip test runs once for each WritableFormat in the
// list below.
class CodecRoundTrip : public ::testing::TestWithParam<WritableFormat> {};

// Every format the codec writes decodes back to the same size and content,
// from memory with the 63 zero pad bytes a stored blob can carry, and from a
// file named with the format's extension.
TEST_P(CodecRoundTrip, EncodedPictureDecodesToTheSamePicture) {
    const WritableFormat& param = GetParam();
    // Every listed format must be reported writable, otherwise the rest of the round trip means
    // nothing, so the test stops here.
    ASSERT_TRUE(codec_can_encode(param.format));
    const std::string bytes = encode_picture(two_halves(40, 30), param.format);
    ASSERT_FALSE(bytes.empty());

    // The decoder is given the padded length, so trailing zero bytes after a complete encoded
    // picture must neither make decoding fail nor leave an error.
    std::string padded = bytes + std::string(63, '\0');
    CodecImage from_memory;
    ASSERT_TRUE(from_memory.Decode(reinterpret_cast<const uint8_t*>(padded.data()),
                                   static_cast<uint32_t>(padded.size()), param.format))
        << from_memory.GetLastError();
    // A successful decode leaves the error text empty rather than holding a stale message.
    EXPECT_STREQ(from_memory.GetLastError(), "");

    lorvex::testing::TempDir dir;
    // Load gets the same bytes through a path whose extension matches the format, e.g. "p.j2c" for
    // kFormatJpc.
    const std::string path = dir.file(std::string("p.") + param.extension);
    ASSERT_TRUE(testing::write_bytes(path, bytes));
    CodecImage from_file;
    ASSERT_TRUE(from_file.Load(path.c_str(), param.format)) << from_file.GetLastError();

    // Both decodes must agree on the 40 x 30 size and on the two halves.
    for (const CodecImage* picture : {&from_memory, &from_file}) {
        EXPECT_EQ(picture->GetWidth(), 40);
        EXPECT_EQ(picture->GetHeight(), 30);
        // x = 5 lies well inside the black left half and x = 34 well inside the white right half,
        // away from the boundary at 20. The bounds 40 and 215 leave room for lossy formats such as
        // JPEG to blur the colours.
        EXPECT_LT(grey_at(*picture, 5, 15), 40);
        EXPECT_GT(grey_at(*picture, 34, 15), 215);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryWritableFormat, CodecRoundTrip,
    ::testing::Values(WritableFormat{kFormatBmp, "bmp"}, WritableFormat{kFormatGif, "gif"},
                      WritableFormat{kFormatJpeg, "jpg"}, WritableFormat{kFormatPng, "png"},
                      WritableFormat{kFormatIco, "ico"}, WritableFormat{kFormatTiff, "tif"},
                      WritableFormat{kFormatTga, "tga"}, WritableFormat{kFormatPcx, "pcx"},
                      WritableFormat{kFormatWbmp, "wbmp"}, WritableFormat{kFormatJp2, "jp2"},
                      WritableFormat{kFormatJpc, "j2c"}, WritableFormat{kFormatPgx, "pgx"},
                      WritableFormat{kFormatPnm, "ppm"}, WritableFormat{kFormatRas, "ras"},
                      WritableFormat{kFormatMng, "mng"}),
    [](const ::testing::TestParamInfo<WritableFormat>& info) {
        // The extension doubles as the test-name suffix, so a failure reads as
        // EveryWritableFormat/CodecRoundTrip.EncodedPictureDecodesToTheSamePicture/jpg; every
        // extension listed is alphanumeric, as gtest requires.
        return std::string(info.param.extension);
    });

TEST(Codec, FormatsThatCannotBeWrittenAreRefused) {
    // These format numbers, including 0 and a negative one, must be refused by codec_can_encode
    // and also by Encode itself.
    for (int32_t format : {0, 10, 16, 18, -1}) {
        EXPECT_FALSE(codec_can_encode(format)) << format;
        CodecImage picture;
        picture.SetImage(two_halves(4, 4));
        // buffer starts as a non-null address and size as 7, so the checks below can see that a
        // refused Encode resets both outputs to null and 0 instead of leaving them untouched.
        uint8_t* buffer = reinterpret_cast<uint8_t*>(&picture);
        int32_t size = 7;
        EXPECT_FALSE(picture.Encode(buffer, size, format)) << format;
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(size, 0);
    }
    // A picture that was never given pixels cannot be encoded, even in a writable format.
    CodecImage empty;
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    EXPECT_FALSE(empty.Encode(buffer, size, kFormatPng));
}

// The PNM format number reads all three kinds of file by their content.
TEST(Codec, PnmNumberReadsGreyAndBitmapFiles) {
    // A binary grey map of 2 x 1 pixels, values 0 then 255, so the first pixel is dark and the
    // last light.
    const std::string pgm = std::string("P5 2 1 255\n") + '\x00' + '\xff';
    // A binary bitmap of 8 x 1 pixels. In this format a set bit is black, so 0xf0 makes pixels 0
    // to 3 black and 4 to 7 white, which fits the same dark-first checks.
    const std::string pbm = std::string("P4 8 1\n") + '\xf0';
    for (const std::string& bytes : {pgm, pbm}) {
        CodecImage picture;
        ASSERT_TRUE(picture.Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<uint32_t>(bytes.size()), kFormatPnm))
            << picture.GetLastError();
        // Reading the first and the last column works for both widths, 2 and 8.
        EXPECT_LT(grey_at(picture, 0, 0), 10);
        EXPECT_GT(grey_at(picture, picture.GetWidth() - 1, 0), 245);
    }
}

// CRC-32 as PNG chunks use it: reflected polynomial 0xedb88320, a start value of all ones and a
// final complement, one bit per inner step. The range [from, from + length) must lie inside bytes.
uint32_t crc32_of(const std::string& bytes, size_t from, size_t length) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = from; i < from + length; ++i) {
        crc ^= static_cast<uint8_t>(bytes[i]);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only for set bits, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites four bytes at `at`, most significant first, e.g. 100000 = 0x000186A0 becomes 00 01 86
// A0. The string must already be long enough.
void put_be32(std::string* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// A valid small PNG whose header claims 100000 x 100000 pixels.
std::string png_bomb() {
    // Starting from a real encoded PNG keeps every other chunk valid, so only the size claim can
    // make the decoder refuse it.
    std::string png = encode_picture(two_halves(8, 8), kFormatPng);
    // Signature (8), IHDR length (4), "IHDR" (4), width at 16, height at 20,
    // the chunk's CRC over type and data at 29.
    put_be32(&png, 16, 100000);
    put_be32(&png, 20, 100000);
    // The CRC covers the 4 type bytes and the 13 data bytes from offset 12, hence 17, and sits
    // right after them at 12 + 17 = 29. Without the new CRC the file would fail as corrupt rather
    // than as too large.
    put_be32(&png, 29, crc32_of(png, 12, 17));
    return png;
}

// Noise, so that the entropy-coded data outweighs the headers.
std::string truncated_jpeg() {
    QImage noise(256, 256, QImage::Format_RGB32);
    // A fixed-seed linear congruential generator makes the same noise on every run, so the encoded
    // size and the cut point can be reproduced.
    uint32_t state = 12345;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            state = state * 1103515245u + 12345u;
            // qRgb keeps only the low 8 bits of each argument, so the three shifts take three
            // different bytes of the state.
            noise.setPixel(x, y, qRgb(state >> 24, state >> 16, state >> 8));
        }
    }
    std::string jpeg = encode_picture(noise, kFormatJpeg);
    // Keeps two thirds, e.g. 20000 of 30000 bytes. TruncatedJpegBodyStillDecodes still expects the
    // full 256-pixel width, so the cut falls in the scan data and not in the header.
    return jpeg.substr(0, jpeg.size() * 2 / 3);
}

std::string emf_header() {
    // An 88-byte buffer, zero except for byte 0 set to 1 and the text " EMF" at offset 40.
    // EmfIsReportedAsUnsupported expects the codec to recognise this and refuse it as an enhanced
    // metafile.
    std::string emf(88, '\0');
    emf[0] = 1;
    emf.replace(40, 4, " EMF");
    return emf;
}

// One decoding case expected to fail: a label printed on failure, the bytes, and the format number
// passed to Decode.
struct BadInput {
    const char* reason;
    std::string bytes;
    int32_t format;
};

// Nothing here decodes; each gives an empty picture and a reason, and none
// throws or crashes.
TEST(Codec, BadInputFailsCleanly) {
    // Covers content of the wrong kind, empty and tiny input, a forged size, a format number that
    // does not match the content, and format numbers with no decoder.
    const BadInput cases[] = {
        {"text named like a picture", "just some notes\n", kFormatJpeg},
        {"empty file", "", kFormatPng},
        {"truncated JPEG header", truncated_jpeg().substr(0, 20), kFormatJpeg},
        {"PNG declaring 100000 x 100000", png_bomb(), kFormatPng},
        {"PNG bytes under the JPEG number", encode_picture(two_halves(8, 8), kFormatPng),
         kFormatJpeg},
        {"enhanced metafile", emf_header(), kFormatWmf},
        {"three bytes of TGA", "abc", kFormatTga},
        {"garbage JPEG 2000", "\xff\x4f\xff\x51garbage", kFormatJpc},
        {"garbage MNG", "\x8aMNG\r\n\x1a\nxx", kFormatMng},
        {"format 0", encode_picture(two_halves(8, 8), kFormatPng), kFormatUnknown},
        {"format 16", encode_picture(two_halves(8, 8), kFormatPng), 16},
    };
    for (const BadInput& c : cases) {
        CodecImage picture;
        EXPECT_FALSE(picture.Decode(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                    static_cast<uint32_t>(c.bytes.size()), c.format))
            << c.reason;
        // After a failed decode the picture holds nothing: it is not valid, its width is 0 and the
        // reason is not empty.
        EXPECT_FALSE(picture.IsValid()) << c.reason;
        EXPECT_STRNE(picture.GetLastError(), "") << c.reason;
        EXPECT_EQ(picture.GetWidth(), 0) << c.reason;
    }
}

// Big-endian 16-bit write, as JPEG segment fields are stored; only the low 16 bits of value are
// used.
void put_be16(std::string* bytes, size_t at, uint32_t value) {
    (*bytes)[at] = static_cast<char>(value >> 8);
    (*bytes)[at + 1] = static_cast<char>(value);
}

// The byte offset of a JPEG's start-of-frame segment (its FF), or npos.
size_t jpeg_frame_at(const std::string& jpeg) {
    // Offset 2 skips the start-of-image marker. Each later segment is 0xff, a code, and a
    // big-endian length that counts itself but not the two marker bytes.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xff) {
        const uint8_t code = static_cast<uint8_t>(jpeg[at + 1]);
        // Codes 0xc0 to 0xcf are start-of-frame markers, except 0xc4, 0xc8 and 0xcc, which are
        // other kinds of segment.
        if (code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc) {
            return at;
        }
        // Steps over the two marker bytes plus the length, e.g. a length of 16 moves 18 bytes on.
        // The walk ends at the first byte that is not 0xff, or when fewer than 4 bytes remain.
        at += 2 + (static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]));
    }
    return std::string::npos;
}

// A small progressive JPEG whose frame claims width x height, every
// component at full resolution when full is set.
std::string progressive_jpeg_claiming(int width, int height, bool full) {
    QByteArray out;
    QBuffer device(&out);
    device.open(QIODevice::WriteOnly);
    QImageWriter writer(&device, "jpeg");
    // Progressive mode gives a 0xc2 frame, which is checked below, since the refusal under test
    // concerns progressive JPEGs.
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(two_halves(32, 32)));
    std::string jpeg(out.constData(), static_cast<size_t>(out.size()));
    const size_t frame = jpeg_frame_at(jpeg);
    EXPECT_NE(frame, std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(jpeg[frame + 1]), 0xc2) << "progressive";
    // In the frame segment, frame + 4 holds the sample precision, frame + 5 the height and frame +
    // 7 the width, both big-endian, and frame + 9 the component count.
    put_be16(&jpeg, frame + 5, static_cast<uint32_t>(height));
    put_be16(&jpeg, frame + 7, static_cast<uint32_t>(width));
    const int components = static_cast<uint8_t>(jpeg[frame + 9]);
    // Each component takes 3 bytes (id, sampling factors, table). Setting the sampling byte to
    // 0x11 gives every component 1 x 1 sampling, i.e. full resolution, which raises what the
    // decoder would need to allocate.
    for (int c = 0; c < components && full; ++c) jpeg[frame + 10 + 3 * c + 1] = 0x11;
    return jpeg;
}

// A GIF of a few dozen bytes whose screen and only frame claim width x height.
std::string gif_claiming(int width, int height) {
    // GIF stores sizes little-endian, so put16 writes the low byte first, e.g. 16384 becomes 00
    // 40.
    std::string gif = "GIF89a";
    auto put16 = [&](int value) {
        gif.push_back(static_cast<char>(value & 0xff));
        gif.push_back(static_cast<char>(value >> 8));
    };
    put16(width);
    put16(height);
    // Fixed bytes finish the header after the claimed screen size.
    gif += std::string("\x80\x00\x00", 3) + std::string("\x00\x00\x00\xff\xff\xff", 6);
    // The ',' separator starts the only frame, placed at 0, 0 with the same claimed size.
    gif += ',';
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    // A few fixed bytes of image data and the ';' trailer end the file, so it stays a few dozen
    // bytes however large the claim.
    gif += std::string("\x00\x02\x02\x4c\x01\x00;", 7);
    return gif;
}

// A 16-bit RGBA PNG whose header claims width x height.
std::string deep_png_claiming(int width, int height) {
    // An image with 16 bits per channel makes Qt write a PNG of bit depth 16.
    QImage deep(8, 8, QImage::Format_RGBA64);
    deep.fill(Qt::gray);
    QByteArray out;
    QBuffer device(&out);
    device.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&device, "png").write(deep));
    std::string png(out.constData(), static_cast<size_t>(out.size()));
    // Byte 24 is the IHDR bit depth: 8 signature + 4 length + 4 type + 4 width + 4 height.
    EXPECT_EQ(png[24], 16) << "16 bits per channel";
    // The same IHDR rewrite as png_bomb: width at 16, height at 20, and the CRC of the 17 bytes
    // from 12 stored at 29.
    put_be32(&png, 16, static_cast<uint32_t>(width));
    put_be32(&png, 20, static_cast<uint32_t>(height));
    put_be32(&png, 29, crc32_of(png, 12, 17));
    return png;
}

// An uncompressed true-colour TGA header claiming width x height, and a
// little pixel data.
std::string tga_claiming(int width, int height) {
    // An 18-byte header: image type 2 at offset 2, width and height little-endian at 12 and 14,
    // and 24 bits per pixel at 16.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = static_cast<char>(width & 0xff);
    tga[13] = static_cast<char>(width >> 8);
    tga[14] = static_cast<char>(height & 0xff);
    tga[15] = static_cast<char>(height >> 8);
    tga[16] = 24;
    // 300 bytes cover only 100 pixels at 3 bytes each, far from the 64 million the header claims,
    // so the refusal has to come from the header alone.
    return tga + std::string(300, '\x40');
}

// Small files declaring huge pictures once cost hundreds of megabytes each
// (a 198-byte GIF of 16384 x 8192 took 640 MB to add, a 4 KB progressive
// JPEG of 32768 x 4096 887 MB). Each is now refused from its headers, before
// a decoder allocates anything large: the reason is the codec's own.
TEST(Codec, SmallFilesDeclaringHugePicturesAreRefusedBeforeDecoding) {
    struct Case {
        const char* reason;
        std::string bytes;
        int32_t format;
        // Reduced cases go through DecodeReduced with the threshold 404, the others through
        // Decode.
        bool reduced;  // decoded as for a thumbnail
    };
    const Case cases[] = {
        {"GIF of 16384 x 8192, more pixels than allowed", gif_claiming(16384, 8192), kFormatGif,
         true},
        {"progressive JPEG of 32768 x 4096", progressive_jpeg_claiming(32768, 4096, false),
         kFormatJpeg, true},
        {"progressive JPEG of 8192 x 8192 at full resolution: its coefficients and pixels",
         progressive_jpeg_claiming(8192, 8192, true), kFormatJpeg, false},
        {"16-bit PNG of 8192 x 8192: deep pixels and their conversion",
         deep_png_claiming(8192, 8192), kFormatPng, false},
        {"TGA of 8000 x 8000 through the 16-bit pixel cache", tga_claiming(8000, 8000), kFormatTga,
         true},
    };
    for (const Case& c : cases) {
        CodecImage picture;
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        const auto length = static_cast<uint32_t>(c.bytes.size());
        EXPECT_FALSE(c.reduced ? picture.DecodeReduced(data, length, c.format, 404)
                               : picture.Decode(data, length, c.format))
            << c.reason;
        // The exact message shows that the codec's own size check refused the file, not a decoder
        // error.
        EXPECT_STREQ(picture.GetLastError(), "picture too large") << c.reason;
        EXPECT_EQ(picture.GetWidth(), 0) << c.reason;
    }
}

// A file recognised as EMF under the metafile number fails with its own message, unlike the
// generic reasons in BadInputFailsCleanly.
TEST(Codec, EmfIsReportedAsUnsupported) {
    const std::string emf = emf_header();
    CodecImage picture;
    EXPECT_FALSE(picture.Decode(reinterpret_cast<const uint8_t*>(emf.data()),
                                static_cast<uint32_t>(emf.size()), kFormatWmf));
    EXPECT_STREQ(picture.GetLastError(), "EMF pictures are not supported");
}

TEST(Codec, MetafilesDecode) {
    const std::string wmf = testing::wmf_two_halves();
    CodecImage picture;
    ASSERT_TRUE(picture.Decode(reinterpret_cast<const uint8_t*>(wmf.data()),
                               static_cast<uint32_t>(wmf.size()), kFormatWmf))
        << picture.GetLastError();
    ASSERT_GT(picture.GetWidth(), 10);
    const QRgb left = picture.GetImage().pixel(picture.GetWidth() / 4, picture.GetHeight() / 2);
    // Alpha 255 shows that the drawn left part is opaque and not left transparent.
    EXPECT_EQ(qAlpha(left), 255);
    EXPECT_LT(qGray(left), 40);
    EXPECT_GT(grey_at(picture, picture.GetWidth() * 7 / 8, picture.GetHeight() / 2), 215);
}

TEST(Codec, MissingFileFailsWithReason) {
    lorvex::testing::TempDir dir;
    CodecImage picture;
    // A missing file gives this message. A directory and a null path must fail as well, whatever
    // their reason.
    EXPECT_FALSE(picture.Load(dir.file("gone.png").c_str(), kFormatPng));
    EXPECT_STREQ(picture.GetLastError(), "cannot open the file");
    EXPECT_FALSE(picture.Load(dir.path().c_str(), kFormatPng));
    EXPECT_FALSE(picture.Load(nullptr, kFormatPng));
}

// A JPEG that ends early still shows what was decoded (the rest grey), as
// the decoder reports the damage as a warning.
TEST(Codec, TruncatedJpegBodyStillDecodes) {
    const std::string jpeg = truncated_jpeg();
    CodecImage picture;
    EXPECT_TRUE(picture.Decode(reinterpret_cast<const uint8_t*>(jpeg.data()),
                               static_cast<uint32_t>(jpeg.size()), kFormatJpeg))
        << picture.GetLastError();
    // The full width, despite the missing third of the data, shows that the decode was accepted.
    EXPECT_EQ(picture.GetWidth(), 256);
}

// One multi-frame case: the codec's format number and the Magick++ coder name used to write the
// file.
struct MultiFrame {
    int32_t format;
    const char* coder;
};

// Multi-frame files give their first frame.
TEST(Codec, MultiFrameFilesGiveTheFirstFrame) {
    for (const MultiFrame& c : {MultiFrame{kFormatGif, "GIF"}, MultiFrame{kFormatTiff, "TIFF"},
                                MultiFrame{kFormatMng, "MNG"}}) {
        std::list<Magick::Image> frames;
        frames.emplace_back(Magick::Geometry(6, 4), Magick::Color("black"));
        frames.emplace_back(Magick::Geometry(6, 4), Magick::Color("white"));
        // Each frame carries the coder name, so writeImages writes the blob in that format.
        for (Magick::Image& frame : frames) frame.magick(c.coder);
        Magick::Blob blob;
        // The final true joins all frames into one blob; frame one is black and frame two white.
        Magick::writeImages(frames.begin(), frames.end(), &blob, true);
        CodecImage picture;
        ASSERT_TRUE(picture.Decode(static_cast<const uint8_t*>(blob.data()),
                                   static_cast<uint32_t>(blob.length()), c.format))
            << c.coder << ": " << picture.GetLastError();
        EXPECT_EQ(picture.GetWidth(), 6) << c.coder;
        // A dark sample at the centre shows that the black first frame was taken, not the white
        // second one.
        EXPECT_LT(grey_at(picture, 3, 2), 10) << c.coder;
    }
}

TEST(Codec, ResampleNearestCopiesPixels) {
    QImage four(2, 2, QImage::Format_RGB32);
    four.setPixel(0, 0, qRgb(255, 0, 0));
    four.setPixel(1, 0, qRgb(0, 255, 0));
    four.setPixel(0, 1, qRgb(0, 0, 255));
    four.setPixel(1, 1, qRgb(255, 255, 255));
    CodecImage source;
    source.SetImage(four);
    CodecImage dest(kFormatPng);
    // Nearest-pixel scaling from 2 x 2 to 4 x 6 maps destination (x, y) to source (x / 2, y / 3),
    // e.g. (3, 5) to (1, 1).
    ASSERT_TRUE(source.Resample(4, 6, kResampleNearest, &dest));
    ASSERT_EQ(dest.GetWidth(), 4);
    ASSERT_EQ(dest.GetHeight(), 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Only the colour bits are compared; alpha is masked out.
            EXPECT_EQ(dest.GetImage().pixel(x, y) & 0xffffff, four.pixel(x / 2, y / 3) & 0xffffff)
                << x << "," << y;
        }
    }
    EXPECT_FALSE(source.Resample(4, 4, 2, &dest)) << "only mode 1 is nearest";
    // A zero width and a null destination are refused as well.
    EXPECT_FALSE(source.Resample(0, 4, kResampleNearest, &dest));
    EXPECT_FALSE(source.Resample(4, 4, kResampleNearest, nullptr));
}

TEST(Codec, Resample2InterpolatesAndRepeatsEdges) {
    QImage pair(2, 1, QImage::Format_RGB32);
    pair.setPixel(0, 0, qRgb(0, 0, 0));
    pair.setPixel(1, 0, qRgb(200, 200, 200));
    CodecImage picture;
    picture.SetImage(pair);
    // The two-argument form scales the picture in place.
    ASSERT_TRUE(picture.Resample2(8, 1));
    ASSERT_EQ(picture.GetWidth(), 8);
    // Past the centre of the edge pixels the edge colour repeats; between
    // the centres the values rise steadily.
    EXPECT_EQ(grey_at(picture, 0, 0), 0);
    EXPECT_EQ(grey_at(picture, 7, 0), 200);
    int previous = -1;
    for (int x = 0; x < 8; ++x) {
        EXPECT_GE(grey_at(picture, x, 0), previous) << x;
        previous = grey_at(picture, x, 0);
    }
    // x = 3 must fall strictly between the two colours, which tells interpolation apart from
    // copying a neighbour.
    EXPECT_GT(grey_at(picture, 3, 0), 20);
    EXPECT_LT(grey_at(picture, 3, 0), 180);
}

TEST(Codec, Resample2AveragesWhenShrinking) {
    CodecImage picture;
    picture.SetImage(two_halves(64, 64));
    CodecImage dest;
    // Shrinking 64 x 64, half black and half white, to 1 x 1 must average to about 128 rather than
    // pick one sample. The five-argument form writes into dest and leaves the source as it was.
    ASSERT_TRUE(picture.Resample2(1, 1, kInterpolationBilinear, kOverflowRepeat, &dest));
    EXPECT_EQ(picture.GetWidth(), 64) << "with a destination the source stays";
    EXPECT_NEAR(grey_at(dest, 0, 0), 128, 8);
    // The value 1 is refused both as an interpolation mode and as an overflow mode, and a zero
    // height is refused.
    EXPECT_FALSE(picture.Resample2(10, 10, 1, kOverflowRepeat));
    EXPECT_FALSE(picture.Resample2(10, 10, kInterpolationBilinear, 1));
    EXPECT_FALSE(picture.Resample2(10, 0));
}

// A reduced load gives W / 4 x H / 4 once both sides reach the threshold and
// the picture as it is below it, for the JPEG decoder's own scaling and for
// the nearest-pixel path alike.
TEST(Codec, ReducedLoadQuartersLargePictures) {
    struct Case {
        int width, height, expect_width, expect_height;
        int32_t format;
    };
    // With threshold 404: 404 x 404 reaches it on both sides and becomes 101 x 101; 403 x 1000
    // misses on width and stays whole; 1001 x 807 becomes 250 x 201 by integer division; 810 x 405
    // as TGA becomes 202 x 101.
    const Case cases[] = {
        {404, 404, 101, 101, kFormatJpeg},  {403, 1000, 403, 1000, kFormatJpeg},
        {1001, 807, 250, 201, kFormatJpeg}, {404, 404, 101, 101, kFormatPng},
        {1000, 403, 1000, 403, kFormatPng}, {810, 405, 202, 101, kFormatTga},
    };
    for (const Case& c : cases) {
        const std::string bytes = encode_picture(two_halves(c.width, c.height), c.format);
        CodecImage picture;
        ASSERT_TRUE(picture.DecodeReduced(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<uint32_t>(bytes.size()), c.format, 404))
            << picture.GetLastError();
        EXPECT_EQ(picture.GetWidth(), c.expect_width) << c.width << "x" << c.height;
        EXPECT_EQ(picture.GetHeight(), c.expect_height) << c.width << "x" << c.height;
        // The source size keeps the dimensions from before the reduction.
        EXPECT_EQ(picture.GetSourceWidth(), c.width);
        EXPECT_EQ(picture.GetSourceHeight(), c.height);
        // Sampling at 1/8 and 7/8 of the width stays clear of the middle boundary at any size.
        EXPECT_LT(grey_at(picture, picture.GetWidth() / 8, 0), 40);
        EXPECT_GT(grey_at(picture, picture.GetWidth() * 7 / 8, 0), 215);
    }
}

// The orientation tag turns the picture only when asked (the picture view);
// otherwise, and always for reduced loads (thumbnails), the pixels come as
// stored. A 40 x 20 picture, black on the left: where does black end up?
TEST(Codec, OrientationTagTurnsThePictureOnlyWhenAsked) {
    struct Case {
        int orientation;
        bool turn;
        int width, height;
        int black_x, black_y, white_x, white_y;
        const char* why;
    };
    // For orientation 6 the 40 x 20 picture becomes 20 x 40 with the black left half on top, so
    // black is sampled at (10, 5) and white at (10, 34). Orientation 8 swaps these two points, and
    // 3 turns the picture half round, so black moves to x = 34.
    const Case cases[] = {
        {6, false, 40, 20, 5, 10, 34, 10, "as stored unless asked"},
        {1, true, 40, 20, 5, 10, 34, 10, "upright already"},
        {6, true, 20, 40, 10, 5, 10, 34, "turned clockwise: the left edge goes on top"},
        {8, true, 20, 40, 10, 34, 10, 5, "turned anticlockwise: the left edge goes below"},
        {3, true, 40, 20, 34, 10, 5, 10, "turned half round"},
    };
    // One plain JPEG is encoded once; the cases differ only in the orientation tag written into
    // it.
    const std::string plain = encode_picture(two_halves(40, 20), kFormatJpeg);
    ASSERT_FALSE(plain.empty());
    for (const Case& c : cases) {
        const std::string bytes = with_exif_orientation(plain, c.orientation);
        CodecImage picture;
        picture.SetAutoTransform(c.turn);
        ASSERT_TRUE(picture.Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<uint32_t>(bytes.size()), kFormatJpeg))
            << c.why << ": " << picture.GetLastError();
        EXPECT_EQ(picture.GetWidth(), c.width) << c.why;
        EXPECT_EQ(picture.GetHeight(), c.height) << c.why;
        EXPECT_LT(grey_at(picture, c.black_x, c.black_y), 40) << c.why;
        EXPECT_GT(grey_at(picture, c.white_x, c.white_y), 215) << c.why;
    }

    // A reduced load (the thumbnail maker's) keeps the stored orientation
    // even when asked to turn.
    const std::string big =
        with_exif_orientation(encode_picture(two_halves(808, 404), kFormatJpeg), 6);
    CodecImage reduced;
    reduced.SetAutoTransform(true);
    ASSERT_TRUE(reduced.DecodeReduced(reinterpret_cast<const uint8_t*>(big.data()),
                                      static_cast<uint32_t>(big.size()), kFormatJpeg, 404));
    EXPECT_EQ(reduced.GetWidth(), 202);
    EXPECT_EQ(reduced.GetHeight(), 101);
}

}  // namespace
}  // namespace lorvex
