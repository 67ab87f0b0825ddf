// The progress bar of the file-operation dialogs: the filled part shows
// colour bands running from a start colour at the left edge of the whole
// bar toward an end colour at its right edge, the rest the background
// colour, and optionally the percentage in the middle. Every frame is drawn
// into an off-screen image first and copied to the screen in one step, so
// the bar never flickers while a run updates it. UI thread only.
#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>

namespace lorvex {

class CGradientProgressCtrl : public QFrame {
    Q_OBJECT
  public:
    // Width in pixels of one colour band.
    static constexpr int kBandWidth = 4;

    explicit CGradientProgressCtrl(QWidget* parent = nullptr);

    void setRange(int lower, int upper);
    int lower() const { return lower_; }
    int upper() const { return upper_; }
    void setPos(int pos);
    int pos() const { return pos_; }
    void setStep(int step) { step_ = step; }
    // Moves the position on by the step.
    void stepIt() { setPos(pos_ + step_); }

    void setStartColor(const QColor& colour);
    void setEndColor(const QColor& colour);
    void setBkColor(const QColor& colour);
    void setTextColor(const QColor& colour);
    void setShowPercent(bool show);
    QColor startColor() const { return start_; }
    QColor endColor() const { return end_; }
    QColor bkColor() const { return background_; }
    QColor textColor() const { return text_; }
    bool showPercent() const { return showPercent_; }

    // The percentage text of the current position: position x 100 / upper
    // bound, truncated; empty while nothing is filled.
    QString percentText() const;
    // The colour of the band that starts at column x of a bar width wide.
    QColor bandColor(int x, int width) const;

    QSize sizeHint() const override { return QSize(300, 22); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Draws the bar's contents (without the frame) into image.
    void render(QImage* image) const;
    bool filled() const { return pos_ > lower_ && pos_ <= upper_ && upper_ > 0; }

    int lower_ = 0;
    int upper_ = 100;
    int pos_ = 0;
    int step_ = 10;
    QColor start_{255, 0, 0};
    QColor end_{0, 0, 255};
    QColor background_;
    QColor text_{255, 255, 255};
    bool showPercent_ = false;
    QImage buffer_;  // the off-screen frame, reused while the size stays
};

}  // namespace lorvex
