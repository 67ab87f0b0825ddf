/*
 * Steps the picture view's zoom through a fixed ladder and derives fit zooms from a client area
 * and a picture size. Each call returns a new Zoom and leaves the receiver as it is.
 */
#include "shell/zoom.h"

#include <cstdio>

namespace lorvex {

Zoom Zoom::zoomed_in() const {
    if (!can_zoom_in()) return *this;
    // The steps 0.5, 0.75, 1.0 and 1.5 are exact in binary, so == matches them. Any other value,
    // such as a fit result, is doubled instead: 0.3 becomes 0.6.
    if (value_ == 0.5f) return Zoom(0.75f);
    if (value_ == 0.75f) return Zoom(1.0f);
    if (value_ == 1.0f) return Zoom(1.5f);
    if (value_ == 1.5f) return Zoom(2.0f);
    return Zoom(value_ * 2.0f);
}

Zoom Zoom::zoomed_out() const {
    if (!can_zoom_out()) return *this;
    if (value_ == 2.0f) return Zoom(1.5f);
    if (value_ == 1.5f) return Zoom(1.0f);
    if (value_ == 1.0f) return Zoom(0.75f);
    if (value_ == 0.75f) return Zoom(0.5f);
    // Below 0.5 the zoom halves (0.25 to 0.125) until can_zoom_out turns false at kMin.
    return Zoom(value_ / 2.0f);
}

bool Zoom::fit(Fit fit, int32_t client_width, int32_t client_height, int32_t width, int32_t height,
               Zoom* out) {
    if (width <= 0 || height <= 0 || client_width <= 0 || client_height <= 0) return false;
    // Example: a 1000x500 client and an 800x800 picture give zw 1.25 and zh 0.625. Fit Image takes
    // the smaller, 0.625, so the whole picture shows.
    const float zw = static_cast<float>(client_width) / static_cast<float>(width);
    const float zh = static_cast<float>(client_height) / static_cast<float>(height);
    switch (fit) {
        case Fit::kImage:
            *out = Zoom(zw < zh ? zw : zh);
            break;
        case Fit::kWidth:
            *out = Zoom(zw);
            break;
        case Fit::kHeight:
            *out = Zoom(zh);
            break;
    }
    return true;
}

std::string Zoom::percent_text() const {
    char text[32];
    // Width 3 is only a minimum, so 6.25 prints as "6.25%".
    std::snprintf(text, sizeof(text), "%3.2f%%", static_cast<double>(value_) * 100.0);
    return text;
}

}  // namespace lorvex
