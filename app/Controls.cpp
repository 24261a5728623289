/*
 * Qt widgets for text labels, pictures, filled rectangles and an up/down button pair, which turn
 * mouse events into signals for the window to handle. A label's text, box and neighbour changes
 * all end in refit, which picks the font and the drawing origin that paintEvent uses later. An
 * image control hears of a new picture through Picture.OnChange, drops its cached image and
 * repaints. When it also has a drawing function, painting uses that function at the screen's pixel
 * ratio, while the bitmap still gives the control its size.
 */
#include "app/Controls.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "app/BitmapImage.h"
#include "gif/GIF.h"
#include "platform/Errors.h"
#include "platform/qt/FitText.h"

// ---- TLabel

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);  // labels show feed and user text as it is, never as markup
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover, false);
    SetTakesClicks(false);
}

// While clicks are not taken, which is how the constructor leaves a label, Qt sends the mouse to
// whatever lies beneath and none of the label's mouse signals fire.
void TLabel::SetTakesClicks(bool takes) { setAttribute(Qt::WA_TransparentForMouseEvents, !takes); }

// QLabel::setText is not virtual: a call through a QLabel pointer would skip the refit and leave
// the old font size and origin in use.
void TLabel::setText(const QString& text) {
    QLabel::setText(text);
    refit();
}

void TLabel::FitInto(const QRect& box, int maxPixelSize, int minPixelSize) {
    // The original font is kept only the first time, because refit replaces font() with the fitted
    // one. A font set on the label later is overwritten by the next refit.
    if (!fits_) unfitted_ = font();
    fits_ = true;
    fitBox_ = box;
    fitMaxPixelSize_ = maxPixelSize;
    fitMinPixelSize_ = minPixelSize;
    refit();
}

// The label watches one control at a time, which must not be null. Both need the same parent,
// since refit compares their y positions directly.
void TLabel::KeepInkAbove(QWidget* control, int minPixelSize) {
    if (!fits_) unfitted_ = font();
    fits_ = true;
    if (inkAbove_) inkAbove_->removeEventFilter(this);
    inkAbove_ = control;
    inkAboveMinPixelSize_ = minPixelSize;
    control->installEventFilter(this);
    refit();
}

// Chooses between three states: never fitted, fitted but shown as a plain QLabel, and drawn by
// paintEvent at fittedOrigin_. It must run again after any change to what it reads, as the results
// are stored.
void TLabel::refit() {
    if (!fits_) {
        if (AutoSize) resize(sizeHint());
        return;
    }
    QRect box = fitBox_;
    int maxPixelSize = fitMaxPixelSize_, minPixelSize = fitMinPixelSize_;
    if (inkAbove_ && !inkAbove_->isHidden()) {
        const int room = inkAbove_->y() - y();
        // With the label at y 100, the control at 112 and a font 15 high, room is 12, so the text
        // shrinks to that height. The width is unbounded here, which relies on left alignment.
        // pixelSize() is -1 for a font set in points, and the label then stays a plain one.
        if (room > 0 && room < QFontMetrics(unfitted_).height()) {
            box = QRect(0, 0, QWIDGETSIZE_MAX, room);
            maxPixelSize = unfitted_.pixelSize();
            minPixelSize = inkAboveMinPixelSize_;
        }
    }
    const QString caption = text();
    // Fitted text is drawn by one drawText call at a point, which does not break lines, so
    // captions with line breaks are left to QLabel.
    drawnFitted_ = maxPixelSize > 0 && !caption.isEmpty() && !caption.contains(u'\n') && !caption.contains(u'\r');
    if (!drawnFitted_) {
        // An earlier fit may have left a smaller font on the widget.
        setFont(unfitted_);
        if (AutoSize) resize(sizeHint());
        update();
        return;
    }
    const qreal dpr = devicePixelRatioF();
    // Where logical pixels do not fall on device pixels, the letters may land a device pixel
    // off the place measured: keep one free.
    const qreal spare = dpr == std::floor(dpr) ? 0.0 : 1.0 / dpr;
    const QFont fitted = FitDrawnFont(unfitted_, caption, box.size(), dpr, maxPixelSize, minPixelSize, spare);
    setFont(fitted);
    const QRectF ink = DrawnInk(fitted, caption, dpr);
    // At a pixel ratio of 1.25 spare is 0.8, so a box of 40 x 12 leaves 38.4 x 10.4 for the ink.
    const QRectF room = QRectF(box).adjusted(spare, spare, -spare, -spare);
    const Qt::Alignment align = alignment();
    // Alignment places the visible ink, not the font's line box. The origin is then found
    // backwards: ink starting 9 pixels above the baseline (top -9) and placed at 0 puts the
    // baseline at 9.
    qreal inkLeft = room.left(), inkTop = room.top();
    if (align & Qt::AlignHCenter) inkLeft += (room.width() - ink.width()) / 2;
    if (align & Qt::AlignRight) inkLeft += room.width() - ink.width();
    if (align & Qt::AlignVCenter) inkTop += (room.height() - ink.height()) / 2;
    if (align & Qt::AlignBottom) inkTop += room.height() - ink.height();
    // On a device pixel, as the ink was measured.
    fittedOrigin_ =
        QPointF(std::round((inkLeft - ink.left()) * dpr) / dpr, std::round((inkTop - ink.top()) * dpr) / dpr);
    if (AutoSize) {
        const QSize hint = sizeHint();
        // The ink can reach past the size hint, and the widget's edge would cut it off.
        resize(std::max(hint.width(), static_cast<int>(std::ceil(fittedOrigin_.x() + ink.right()))),
               std::max(hint.height(), static_cast<int>(std::ceil(fittedOrigin_.y() + ink.bottom()))));
    }
    update();
}

bool TLabel::event(QEvent* event) {
    // On a screen of another pixel ratio the letters come out another size.
    if (event->type() == QEvent::ScreenChangeInternal && fits_) refit();
    return QLabel::event(event);
}

bool TLabel::eventFilter(QObject* watched, QEvent* event) {
    // The ToParent events come when the control itself is shown or hidden, matching isHidden() in
    // refit. Moving the control does not trigger a refit.
    if (watched == inkAbove_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        refit();
    }
    return QLabel::eventFilter(watched, event);
}

QColor TLabel::FontColor() const { return palette().color(QPalette::WindowText); }

void TLabel::SetFontColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void TLabel::SetOpaque(const QColor& background) {
    // Filled in paintEvent rather than by autoFillBackground: Qt moves a widget it thinks
    // opaque by scrolling pixels already painted, and such a moved frame no longer matches
    // what a rendering of the window (the colour key's shape) shows.
    background_ = background;
    update();
}

void TLabel::paintEvent(QPaintEvent* event) {
    // An invalid colour means no fill. The painter's scope ends before QLabel::paintEvent opens
    // its own, since a widget takes only one painter at a time.
    if (background_.isValid()) {
        QPainter painter(this);
        painter.fillRect(rect(), background_);
    }
    if (!drawnFitted_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(fittedOrigin_, text());
}

void TLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    emit mouseDown();
    event->accept();
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the label before letting go cancels the click, but mouseUp is still sent, after
    // clicked when there is one.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click) emit clicked();
    emit mouseUp();
    event->accept();
}

void TLabel::enterEvent(QEnterEvent*) { emit mouseEnter(); }
void TLabel::leaveEvent(QEvent*) { emit mouseLeave(); }

// ---- TImage

TImage::TImage(QWidget* parent) : QWidget(parent) {
    Picture.OnChange = [this] { PictureChanged(); };
}

// SetGraphic calls back into PictureChanged. The flag makes it skip the conversion of the bitmap,
// which is not what gets painted, while AutoSize still takes the bitmap's size.
void TImage::SetDrawing(Drawing draw, TBitmap picture) {
    settingDrawing_ = true;
    Picture.SetGraphic(std::make_unique<TBitmap>(std::move(picture)));
    settingDrawing_ = false;
    drawing_ = draw;
    drawn_ = QImage();
    update();
}

void TImage::PictureChanged() {
    // Cleared first, or PaintedImage below would test the previous picture's image.
    cacheValid_ = false;
    if (!settingDrawing_) {
        drawing_ = nullptr;
        drawn_ = QImage();
    }
    const auto* bitmap = dynamic_cast<const TBitmap*>(Picture.Graphic());
    if (AutoSize && bitmap && !bitmap->Empty()) resize(bitmap->Width(), bitmap->Height());
    update();
    // A picture that cannot be made into an image is an error for the running handler to
    // show, not a blank control nobody hears about. The image is made now (and kept for the
    // paint) so that the error reaches whoever set the picture.
    if (!settingDrawing_ && bitmap && !bitmap->Empty() && PaintedImage().isNull())
        throw EOutOfResources("Картината е твърде голяма, за да бъде показана");
}

// Takes the drawing function along with the bitmap, so the copy stays sharp too. A graphic of
// another kind leaves this control empty.
void TImage::AssignPicture(const TImage& from) {
    const TGraphic* g = from.Picture.Graphic();
    if (from.drawing_ && g) {
        if (const auto* bitmap = dynamic_cast<const TBitmap*>(g)) {
            SetDrawing(from.drawing_, *bitmap);
            return;
        }
    }
    // Tested before TBitmap, so that a GIF is copied as a GIF.
    if (const auto* gif = dynamic_cast<const TGifBitmap*>(g)) {
        Picture.SetGraphic(std::make_unique<TGifBitmap>(*gif));
    } else if (const auto* bitmap = dynamic_cast<const TBitmap*>(g)) {
        Picture.SetGraphic(std::make_unique<TBitmap>(*bitmap));
    } else {
        Picture.SetGraphic(nullptr);
    }
}

// The transparency flags are read only when the cache is built. A failed conversion is cached as
// well, so painting shows nothing and does not try again.
const QImage& TImage::PaintedImage() const {
    if (!cacheValid_) {
        const auto* bitmap = dynamic_cast<const TBitmap*>(Picture.Graphic());
        cache_ = bitmap ? ToQImage(*bitmap, Transparent || bitmap->Transparent) : QImage();
        cacheValid_ = true;
    }
    return cache_;
}

void TImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (drawing_) {
        const qreal dpr = painter.device()->devicePixelRatioF();
        // The drawing is kept until the pixel ratio changes. A 28 x 28 picture at ratio 1.5 has 42
        // x 42 pixels and still covers 28 x 28 logical ones.
        if (drawn_.isNull() || drawn_.devicePixelRatioF() != dpr) drawn_ = drawing_(dpr);
        if (Stretch) {
            painter.drawImage(QRectF(rect()), drawn_);
        } else {
            painter.drawImage(QPointF(0, 0), drawn_);
        }
        return;
    }
    const QImage& image = PaintedImage();
    if (image.isNull()) return;
    // Nearest-neighbour scaling: a smoothed edge would blend into the see-through colour.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (Stretch) {
        painter.drawImage(rect(), image);
    } else {
        painter.drawImage(0, 0, image);
    }
}

void TImage::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    emit mouseDown(event->button(), event->position().toPoint());
    event->accept();
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMove(event->position().toPoint());
    event->accept();
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click) emit clicked();
    emit mouseUp(event->button(), event->position().toPoint());
    event->accept();
    // On release, not on press, so the drag that the press began has ended first.
    if (event->button() == Qt::RightButton && PopupMenu) PopupMenu->popup(event->globalPosition().toPoint());
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click is still a press for the drag handlers.
    emit mouseDown(event->button(), event->position().toPoint());
    // pressed_ stays false here, so the release that follows sends mouseUp but no second clicked.
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    event->accept();
}

// ---- TShape

TShape::TShape(QWidget* parent, const QColor& brush) : QWidget(parent), brush_(brush) {}

void TShape::SetBrushColor(const QColor& color) {
    brush_ = color;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), brush_);
}

// ---- TUpDown

TUpDown::TUpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    for (QToolButton* b : {up_, down_}) {
        // A held button repeats its clicked signal, so Click runs once for each repeat.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { Click(true); });
    connect(down_, &QToolButton::clicked, this, [this] { Click(false); });
}

void TUpDown::SetRange(int min, int max) {
    min_ = min;
    // std::clamp needs min <= max: SetRange(5, 3) becomes 5..5. The position is pulled into range
    // without calling OnChanging.
    max_ = std::max(min, max);
    position_ = std::clamp(position_, min_, max_);
}

void TUpDown::SetPosition(int position) { position_ = std::clamp(position, min_, max_); }

void TUpDown::Click(bool up) {
    const int next = up ? position_ + 1 : position_ - 1;
    // At a limit nothing happens and OnChanging is not asked: with 0..10 at 10, up gives 11 and
    // returns.
    if (next < min_ || next > max_) return;
    const int old = position_;
    // Moved before the call, so the handler already reads the new position; a refusal puts the old
    // one back.
    position_ = next;
    bool allow = true;
    if (OnChanging) OnChanging(up, allow);
    if (!allow) position_ = old;
}

void TUpDown::resizeEvent(QResizeEvent*) {
    // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
    const int h = height() / 2;
    up_->setGeometry(0, 0, width(), h);
    down_->setGeometry(0, h, width(), height() - h);
}
