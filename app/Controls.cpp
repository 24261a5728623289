#include "app/Controls.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

#include "app/BitmapImage.h"
#include "gif/GIF.h"

// ---- TLabel

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);  // labels show feed and user text as it is, never as markup
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover, false);
}

void TLabel::setText(const QString& text) {
    QLabel::setText(text);
    if (AutoSize) resize(sizeHint());
}

QColor TLabel::FontColor() const { return palette().color(QPalette::WindowText); }

void TLabel::SetFontColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void TLabel::SetOpaque(const QColor& background) {
    QPalette p = palette();
    p.setColor(QPalette::Window, background);
    setPalette(p);
    setAutoFillBackground(true);
}

void TLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    emit mouseDown();
    event->accept();
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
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

void TImage::PictureChanged() {
    cacheValid_ = false;
    if (AutoSize) {
        if (const auto* bitmap = dynamic_cast<const TBitmap*>(Picture.Graphic()); bitmap && !bitmap->Empty()) {
            resize(bitmap->Width(), bitmap->Height());
        }
    }
    update();
}

void TImage::AssignPicture(const TImage& from) {
    const TGraphic* g = from.Picture.Graphic();
    if (const auto* gif = dynamic_cast<const TGifBitmap*>(g)) {
        Picture.SetGraphic(std::make_unique<TGifBitmap>(*gif));
    } else if (const auto* bitmap = dynamic_cast<const TBitmap*>(g)) {
        Picture.SetGraphic(std::make_unique<TBitmap>(*bitmap));
    } else {
        Picture.SetGraphic(nullptr);
    }
}

const QImage& TImage::PaintedImage() const {
    if (!cacheValid_) {
        const auto* bitmap = dynamic_cast<const TBitmap*>(Picture.Graphic());
        cache_ = bitmap ? ToQImage(*bitmap, Transparent || bitmap->Transparent) : QImage();
        cacheValid_ = true;
    }
    return cache_;
}

void TImage::paintEvent(QPaintEvent*) {
    const QImage& image = PaintedImage();
    if (image.isNull()) return;
    QPainter painter(this);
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
    max_ = std::max(min, max);
    position_ = std::clamp(position_, min_, max_);
}

void TUpDown::SetPosition(int position) { position_ = std::clamp(position, min_, max_); }

void TUpDown::Click(bool up) {
    const int next = up ? position_ + 1 : position_ - 1;
    if (next < min_ || next > max_) return;
    const int old = position_;
    position_ = next;
    bool allow = true;
    if (OnChanging) OnChanging(up, allow);
    if (!allow) position_ = old;
}

void TUpDown::resizeEvent(QResizeEvent*) {
    const int h = height() / 2;
    up_->setGeometry(0, 0, width(), h);
    down_->setGeometry(0, h, width(), height() - h);
}
