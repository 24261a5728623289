#pragma once
// The window's small control kinds: labels, images, shapes and the up-down, with the events
// the handlers hang on. Graphic controls (TLabel, TImage, TShape) are plain child widgets;
// their stacking is their creation order.
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "platform/Bitmap.h"
#include "platform/Picture.h"

class QMenu;
class QToolButton;

// A caption. Transparent unless made opaque; sizes itself to its text when its caption changes
// unless AutoSize is off (the table's "fixed size").
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent);

    bool AutoSize = true;
    // A caption with a box to stay in: a one-line caption is drawn so that every pixel it inks
    // (its underline too) lies in `box` (label coordinates), at the largest pixel size from
    // maxPixelSize down to minPixelSize that allows it (narrower letters where even that is too
    // wide). The ink is placed in the box by the label's alignment: AlignTop puts the letters'
    // top, not the font's line, at the box's top. Captions of several lines are drawn as QLabel
    // draws them, in the label's font as it was when this was called.
    void FitInto(const QRect& box, int maxPixelSize, int minPixelSize);
    // While `control`, a windowed control (which always lies above labels), shows over the
    // label's lower part, the caption's ink stays above it: fitted as by FitInto into the
    // label's part above the control, from the label's font size down to minPixelSize.
    void KeepInkAbove(QWidget* control, int minPixelSize);
    // A label without a click handler of its own lets clicks through to what lies below it;
    // the glyphs that have handlers take them.
    void SetTakesClicks(bool takes);
    // Hides QLabel::setText so that an auto-sized label grows or shrinks with its caption,
    // keeping its left and top.
    void setText(const QString& text);

    QColor FontColor() const;
    void SetFontColor(const QColor& color);
    // Opaque: the label fills its rectangle with the given colour.
    void SetOpaque(const QColor& background);

signals:
    void clicked();
    void mouseDown();
    void mouseUp();
    void mouseEnter();
    void mouseLeave();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Chooses the font and the place of the caption for the box in force now, and sizes an
    // auto-sized label to it.
    void refit();

    bool pressed_ = false;
    QColor background_;  // invalid: transparent
    QFont unfitted_;     // the font before any fitting
    bool fits_ = false;  // FitInto or KeepInkAbove was called
    QRect fitBox_;
    int fitMaxPixelSize_ = 0;
    int fitMinPixelSize_ = 0;
    QPointer<QWidget> inkAbove_;
    int inkAboveMinPixelSize_ = 0;
    bool drawnFitted_ = false;  // the caption is drawn by paintEvent at fittedOrigin_
    QPointF fittedOrigin_;      // the baseline's start
};

// A picture on the window. The picture's bitmap is painted at the top-left, or stretched over
// the whole control; with Transparent (or a transparent bitmap) the bitmap's transparent colour
// is not painted. AutoSize makes the control take the picture's size whenever it changes.
// The hint is the widget's tool tip.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent);

    // Do not reassign Picture.OnChange: the image listens to it to repaint and resize.
    TPicture Picture;
    bool Transparent = false;
    bool Stretch = false;
    bool AutoSize = false;
    // Opened where a right button is released over the image, after its mouse-up event.
    QMenu* PopupMenu = nullptr;

    // Makes this picture a copy of another image's picture (empty when that one is empty),
    // together with its drawing.
    void AssignPicture(const TImage& from);
    // Pictures drawn by the program: the picture becomes draw(1), and the control paints
    // draw(ratio) at the pixel ratio it is painted at, so it stays sharp at any scale. Loading
    // another picture drops the drawing.
    using Drawing = QImage (*)(qreal devicePixelRatio);
    void SetDrawing(Drawing draw, TBitmap picture);
    // Call after drawing into the present bitmap in place, so the change is shown.
    void PictureChanged();

    // The picture as painted (transparent colour cleared to alpha 0); null when empty.
    const QImage& PaintedImage() const;

signals:
    void clicked();
    void doubleClicked();
    void mouseDown(Qt::MouseButton button, QPoint pos);
    void mouseMove(QPoint pos);
    void mouseUp(Qt::MouseButton button, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    mutable QImage cache_;
    mutable bool cacheValid_ = false;
    bool pressed_ = false;
    Drawing drawing_ = nullptr;
    bool settingDrawing_ = false;
    QImage drawn_;  // drawing_ at the pixel ratio last painted
};

// A rectangle filled with one colour, without an outline.
class TShape : public QWidget {
    Q_OBJECT
public:
    TShape(QWidget* parent, const QColor& brush);
    QColor BrushColor() const { return brush_; }
    void SetBrushColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_;
};

// Two arrow buttons that step a position between Min and Max, without wrapping.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetRange(int min, int max);
    // Sets the position from code (clamped); raises no OnChanging.
    void SetPosition(int position);

    // Asked before a click's change is kept. While it runs, Position() already holds the new
    // value; clearing allowChange puts the old one back. Not asked at the ends of the range.
    std::function<void(bool up, bool& allowChange)> OnChanging;

    // What a click on the upper or lower arrow does.
    void Click(bool up);

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int min_ = 1;
    int max_ = 20;
    int position_ = 10;
    QToolButton* up_;
    QToolButton* down_;
};
