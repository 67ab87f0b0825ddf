// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the setjmp of the call under way. Every function here that
// calls into libjpeg sets that jump first and keeps its C++ objects alive
// across it (declared before the setjmp, in the same function), so the jump
// skips no destructor. A warning (damaged data that libjpeg fills in) is
// counted and makes decode() give up, as Qt's reader keeps such pictures
// and says so in its own way.
#include "engine/internal/jpeg_direct.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>

namespace lorvex::internal {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int warnings = 0;
};

[[noreturn]] void on_error(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

void on_message(j_common_ptr info, int level) {
    // Level -1 is a warning (corrupt data); higher levels are trace output.
    if (level < 0) ++reinterpret_cast<ErrorManager*>(info->err)->warnings;
}

void no_output(j_common_ptr) {}

constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr char kIccSignature[] = "ICC_PROFILE";  // with its NUL: 12 bytes

// Qt's reader turns the JFIF density into dots per metre: dots per inch
// (unit 1) through 2.54 cm, dots per centimetre (unit 2) times 100; other
// units leave the picture's default.
void set_density(const jpeg_decompress_struct& info, QImage* image) {
    if (info.density_unit == 1) {
        image->setDotsPerMeterX(int(100. * info.X_density / 2.54));
        image->setDotsPerMeterY(int(100. * info.Y_density / 2.54));
    } else if (info.density_unit == 2) {
        image->setDotsPerMeterX(int(100. * info.X_density));
        image->setDotsPerMeterY(int(100. * info.Y_density));
    }
}

}  // namespace

struct JpegDirect::State {
    jpeg_decompress_struct info{};
    ErrorManager errors;
    bool created = false;
    bool handled = false;
    bool used = false;
};

JpegDirect::JpegDirect(const uint8_t* data, size_t length) : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (data == nullptr || length < 4 || data[0] != 0xff || data[1] != 0xd8) return;
    s.info.err = jpeg_std_error(&s.errors.base);
    s.errors.base.error_exit = on_error;
    s.errors.base.emit_message = on_message;
    s.errors.base.output_message = no_output;
    if (setjmp(s.errors.jump) != 0) {
        s.handled = false;
        return;
    }
    jpeg_create_decompress(&s.info);
    s.created = true;
    jpeg_mem_src(&s.info, data, static_cast<unsigned long>(length));
    // Saved (a byte of a comment is enough to see it) so they can be found.
    jpeg_save_markers(&s.info, JPEG_COM, 1);
    jpeg_save_markers(&s.info, kIccMarker, sizeof kIccSignature);
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK) return;
    if (s.errors.warnings != 0 || s.info.num_components != 3 ||
        s.info.jpeg_color_space != JCS_YCbCr) {
        return;
    }
    for (jpeg_saved_marker_ptr m = s.info.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_COM) return;  // Qt's reader keeps comments as text
        if (m->marker == kIccMarker && m->data_length >= sizeof kIccSignature &&
            std::memcmp(m->data, kIccSignature, sizeof kIccSignature) == 0) {
            return;  // a colour profile: Qt's reader sets the colour space
        }
    }
    s.handled = true;
}

JpegDirect::~JpegDirect() {
    if (state_->created) jpeg_destroy_decompress(&state_->info);
}

bool JpegDirect::handled() const {
    return state_->handled;
}

int JpegDirect::width() const {
    return state_->handled ? static_cast<int>(state_->info.image_width) : 0;
}

int JpegDirect::height() const {
    return state_->handled ? static_cast<int>(state_->info.image_height) : 0;
}

bool JpegDirect::decode(bool quarter, QImage* out) {
    State& s = *state_;
    if (!s.handled || s.used || out == nullptr) return false;
    s.used = true;
    const int w = static_cast<int>(s.info.image_width) / (quarter ? 4 : 1);
    const int h = static_cast<int>(s.info.image_height) / (quarter ? 4 : 1);
    if (quarter && (w * 4 != static_cast<int>(s.info.image_width) ||
                    h * 4 != static_cast<int>(s.info.image_height))) {
        return false;
    }
    // Made before the jump is set: nothing below changes the object itself.
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull()) return false;
    if (setjmp(s.errors.jump) != 0) return false;
    s.info.out_color_space = JCS_EXT_BGRX;  // Format_RGB32's bytes, X = 0xff
    s.info.dct_method = JDCT_ISLOW;
    s.info.do_fancy_upsampling = TRUE;
    if (quarter) {
        s.info.scale_num = 2;
        s.info.scale_denom = 8;
    }
    if (!jpeg_start_decompress(&s.info)) return false;
    if (s.info.output_components != 4 || static_cast<int>(s.info.output_width) != w ||
        static_cast<int>(s.info.output_height) != h) {
        return false;
    }
    while (s.info.output_scanline < s.info.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(s.info.output_scanline));
        if (jpeg_read_scanlines(&s.info, &row, 1) != 1) return false;
    }
    (void)jpeg_finish_decompress(&s.info);
    if (s.errors.warnings != 0) return false;
    set_density(s.info, &image);
    *out = image;
    return true;
}

}  // namespace lorvex::internal
