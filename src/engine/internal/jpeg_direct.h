// JPEG decoding straight through libjpeg, for the pictures where that gives
// exactly what Qt's JPEG reader gives: colour (YCbCr) files, baseline or
// progressive, that decode without a single warning and carry no colour
// profile and no comment. Qt's reader looks up its plugin and converts every
// row from 24 to 32 bits; here libjpeg writes the 32-bit rows itself, with
// the reader's own settings (accurate integer transform, smooth chroma
// upsampling, the 2/8 scale for a quarter), and the JFIF density becomes the
// picture's dots per metre as the reader sets it. Anything else (grey,
// CMYK, damaged data, a profile or a comment to keep) is left to Qt's
// reader. Any thread; one decoder per picture.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace lorvex::internal {

class JpegDirect {
  public:
    // Reads the headers of data (length bytes; trailing bytes allowed).
    JpegDirect(const uint8_t* data, size_t length);
    ~JpegDirect();
    JpegDirect(const JpegDirect&) = delete;
    JpegDirect& operator=(const JpegDirect&) = delete;

    // True when the headers were read cleanly and the picture is one this
    // decoder handles; width and height are then its declared size.
    bool handled() const;
    int width() const;
    int height() const;

    // Decodes the whole picture, or with quarter a picture of width / 4 x
    // height / 4 (both sides must be multiples of 4), into *out as RGB32.
    // False, *out untouched, on any libjpeg error or warning: the caller
    // then decodes with Qt's reader, which reports such files its own way.
    // Call at most once.
    bool decode(bool quarter, QImage* out);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lorvex::internal
