// The colour key as a person sees it: frame by frame, at whatever scale the test runs under
// (QT_SCALE_FACTOR; ctest runs these at 1, 1.25, 1.5 and 2), the window's shape never shows
// a key-coloured pixel, and the collapsed window shows its handle alone.
#include <QBackingStore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "FormFixture.h"
#include "app/Artwork.h"
#include "app/Globals.h"

namespace {

constexpr QRgb kGreen = TForm1::kColourKey;

// The frame the window painted last, in device pixels, as it was handed to the screen.
QImage PaintedFrame(TForm1& f) {
    QPaintDevice* device = f.backingStore()->paintDevice();
    if (!device || device->devType() != QInternal::Image) return {};
    return static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32);
}

// Key-coloured pixels of the frame inside a shape.
int GreenInside(const QImage& frame, const QRegion& shape) {
    int green = 0;
    for (const QRect& r : shape) {
        for (int y = r.top(); y <= r.bottom() && y < frame.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = r.left(); x <= r.right() && x < frame.width(); ++x) green += (row[x] | 0xFF000000u) == kGreen;
        }
    }
    return green;
}

// Frame pixels left of `right` (device pixels) that are drawn but outside the shape.
int DrawnOutside(const QImage& frame, const QRegion& shape, int right) {
    int missing = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < std::min(right, frame.width()); ++x) {
            missing += (row[x] | 0xFF000000u) != kGreen && !shape.contains(QPoint(x, y));
        }
    }
    return missing;
}

// The change, then the frame it asks for.
void Settle() {
    QApplication::processEvents();
    QApplication::processEvents();
}

// Starts or reverses the slide; the test ticks it itself, one frame at a time.
void StartSlide(TForm1& f) {
    f.Image2DblClick();
    f.Timer1->setInterval(1'000'000);
}

class ColourKey : public FormFixture {};

// Every frame of a slide out and back: the shape in force while the frame was painted and the
// shape after it hold no key-coloured pixel, and the shape leaves out nothing that is drawn.
TEST_F(ColourKey, NoFrameOfASlideShowsTheKeyColour) {
    TForm1& f = form();
    Settle();
    const qreal dpr = f.devicePixelRatioF();
    ASSERT_FALSE(PaintedFrame(f).isNull());
    f.Label7->setText(QStringLiteral("A forecast line long enough to reach past the panel's right edge"));
    StartSlide(f);
    int frames = 0;
    for (int direction = 0; direction < 2; ++direction) {
        while (f.Timer1->isActive() && frames < 200) {
            f.Timer1Timer();
            Settle();
            ++frames;
            const QImage frame = PaintedFrame(f);
            ASSERT_EQ(GreenInside(frame, f.ShapeDuringLastPaint()), 0) << "frame " << frames << " while painted";
            ASSERT_EQ(GreenInside(frame, f.DeviceShape()), 0) << "frame " << frames;
            // Only the panel's text past its right edge may stay unshown while it moves.
            const int panelRight = static_cast<int>((f.Image4->x() + f.Image4->width()) * dpr);
            ASSERT_EQ(DrawnOutside(frame, f.DeviceShape(), panelRight), 0) << "frame " << frames;
        }
        if (direction == 0) {
            ASSERT_TRUE(panelExpanded);
            // Out and at rest: all of the text shows, no fringe of the key around it.
            const QImage frame = PaintedFrame(f);
            EXPECT_EQ(GreenInside(frame, f.DeviceShape()), 0);
            EXPECT_EQ(DrawnOutside(frame, f.DeviceShape(), frame.width()), 0);
            StartSlide(f);
        }
    }
    EXPECT_FALSE(panelExpanded);
    EXPECT_GT(frames, 30);
}

// Collapsed, a refresh that grows the labels leaves nothing beside the handle.
TEST_F(ColourKey, CollapsedOnlyTheHandleShows) {
    TForm1& f = form();
    Settle();
    const qreal dpr = f.devicePixelRatioF();
    const QString grown = QStringLiteral("Облачно с превалявания на 0°C и по-късно слънце");
    for (TLabel* l : {f.Label4, f.Label6, f.Label7, f.Label8, f.Label9, f.Label17}) l->setText(grown);
    f.Label11->setText(QStringLiteral("Прогнозата е показана"));
    Settle();
    const QRect handle = f.Image2->geometry();
    const QRect rightEdge = f.Label1->geometry();
    for (const QRect& r : f.DeviceShape()) {
        const QRect logical(QPoint(static_cast<int>(r.left() / dpr), static_cast<int>(r.top() / dpr)),
                            QPoint(static_cast<int>(r.right() / dpr), static_cast<int>(r.bottom() / dpr)));
        EXPECT_TRUE(handle.adjusted(-1, -1, 1, 1).contains(logical) ||
                    rightEdge.adjusted(-1, -1, 1, 1).contains(logical))
            << "shown at " << logical.x() << "," << logical.y() << " " << logical.width() << "x" << logical.height();
    }
}

// Labels with no click handler of their own let the click reach the refresh tab below them.
TEST_F(ColourKey, ClicksPassThroughLabelsToTheRefreshTab) {
    TForm1& f = form();
    f.Image2DblClick();
    while (f.Timer1->isActive()) f.Timer1Timer();
    const QString wide = QStringLiteral("Предимно слънчево, следобед разкъсана облачност, вятър от северозапад");
    f.Label7->setText(wide);
    f.Label9->setText(wide + QStringLiteral("\n\r") + wide);  // the translation's line break
    Settle();
    QSignalSpy refreshes(f.Image4, &TImage::clicked);
    const int tabX = f.Image4->x() + f.Image4->width() / 2;
    for (int y : {126, 224, 236}) {
        ASSERT_TRUE(f.Label7->geometry().contains(tabX, y) || f.Label9->geometry().contains(tabX, y)) << y;
        QWidget* below = f.childAt(tabX, y);
        ASSERT_EQ(below, f.Image4) << "at y " << y;
        QTest::mouseClick(below, Qt::LeftButton, {}, below->mapFrom(&f, QPoint(tabX, y)));
    }
    EXPECT_EQ(refreshes.count(), 3);
    // The glyphs keep their own clicks.
    EXPECT_EQ(f.childAt(f.Label13->geometry().center()), f.Label13);
}

// The pictures are drawn at the screen's pixel ratio, not a small bitmap blown up: the
// thermometer's scale stays legible ("50", the minus signs) on a scaled screen.
TEST_F(ColourKey, ArtworkIsDrawnAtTheScreensPixelRatio) {
    TForm1& f = form();
    Settle();
    const qreal dpr = f.devicePixelRatioF();
    const QImage frame = PaintedFrame(f);
    const QImage art = ThermometerImage(dpr).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(art.size(), QSize(qRound(40 * dpr), qRound(150 * dpr)));
    const QPoint at(qRound(f.Image2->x() * dpr), qRound(f.Image2->y() * dpr));
    const QRect mercury(qRound(f.Shape1->x() * dpr) - at.x() - 1, qRound(f.Shape1->y() * dpr) - at.y() - 1,
                        qRound(f.Shape1->width() * dpr) + 2, qRound(f.Shape1->height() * dpr) + 2);
    const QRect bulbNumber(qRound((f.Label2->x()) * dpr) - at.x(), qRound(f.Label2->y() * dpr) - at.y(),
                           qRound(f.Label2->width() * dpr) + 1, qRound(f.Label2->height() * dpr) + 1);
    int differ = 0;
    for (int y = 0; y < art.height(); ++y) {
        for (int x = 0; x < art.width(); ++x) {
            if (mercury.contains(x, y) || bulbNumber.contains(x, y)) continue;  // drawn over it
            differ += frame.pixel(at.x() + x, at.y() + y) != art.pixel(x, y);
        }
    }
    EXPECT_EQ(differ, 0);
    // Its scale: every mark from 50 down to -20 has its number, minus signs included.
    int inked = 0;
    for (int y = 0; y < art.height(); ++y) {
        for (int x = qRound(26 * dpr); x < art.width(); ++x) inked += qGray(art.pixel(x, y)) < 128;
    }
    EXPECT_GT(inked, 8 * 6 * dpr * dpr);
}

}  // namespace
