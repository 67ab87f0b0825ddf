// The picture view's scale: a 32-bit float that More and Less step through
// 0.5, 0.75, 1.0, 1.5 and 2.0, doubling or halving outside those steps, and
// that Fit Image, Fit Width and Fit Height set from the client area and the
// picture drawn last. A plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace lorvex {

class Zoom {
  public:
    static constexpr float kMin = 0.0625f;
    static constexpr float kMax = 2.0f;

    enum class Fit { kImage, kWidth, kHeight };

    constexpr Zoom() = default;
    constexpr explicit Zoom(float value) : value_(value) {}

    constexpr float value() const { return value_; }
    // More is possible below kMax, Less above kMin.
    constexpr bool can_zoom_in() const { return value_ < kMax; }
    constexpr bool can_zoom_out() const { return value_ > kMin; }
    // The next step up or down; the same zoom when the limit is reached.
    Zoom zoomed_in() const;
    Zoom zoomed_out() const;
    // The fit of a width x height picture into a client_width x
    // client_height area, the ratios taken in single precision. false when
    // either size is empty: a zoom of 0 could never be doubled back.
    static bool fit(Fit fit, int32_t client_width, int32_t client_height, int32_t width,
                    int32_t height, Zoom* out);
    // The status bar's text: "%3.2f%%" of the zoom times 100 ("100.00%").
    std::string percent_text() const;

    friend constexpr bool operator==(Zoom a, Zoom b) { return a.value_ == b.value_; }

  private:
    float value_ = 1.0f;
};

}  // namespace lorvex
