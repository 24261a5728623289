// Texts that must fit where they are shown: the tray icon's temperature at every size and pixel
// ratio a tray asks for, the temperature on the thermometer's bulb, the city's name left of the
// caption glyphs and every caption of the settings panel, at whatever scale the test runs under
// (QT_SCALE_FACTOR; ctest runs these at 1, 1.25, 1.5 and 2); and the tray temperature readable
// on any panel colour.
#include <QCheckBox>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <functional>
#include <string>

#include "FormFixture.h"
#include "PanelFixture.h"
#include "platform/Cp1251.h"
#include "platform/qt/FitText.h"
#include "platform/qt/QtText.h"
#include "support/WindowComposite.h"

namespace {

const char* const kTemperatures[] = {"??", "5", "-5", "38", "-18", "-40"};

// Bounding box of the pixels that are inked: by default those that are not transparent.
QRect Ink(
    const QImage& image, bool (*inked)(QRgb) = [](QRgb p) { return qAlpha(p) > 0; }) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (inked(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The tray icon's letters without the dark halo around them: they are white, so any red in a
// pixel is theirs.
bool Letter(QRgb p) { return qRed(p) > 0; }

TEST(TextFit, TrayTextIsAsLargeAsFitsAndNeverCut) {
    for (const char* text : kTemperatures) {
        for (int size : {16, 22, 24, 32, 48}) {
            for (qreal dpr : {1.0, 1.25, 2.0}) {
                const QImage icon = TTextTrayIcon::DrawText(QString::fromLatin1(text), QSize(size, size), dpr);
                const int device = qRound(size * dpr);
                ASSERT_EQ(icon.size(), QSize(device, device)) << text << " " << size << "@" << dpr;
                EXPECT_EQ(icon.devicePixelRatio(), dpr);
                const QRect ink = Ink(icon, Letter);
                ASSERT_FALSE(ink.isEmpty()) << text;
                // No letter reaches the edge: a cut glyph would. The halo may.
                EXPECT_TRUE(QRect(1, 1, device - 2, device - 2).contains(ink))
                    << text << " " << size << "@" << dpr << ": ink " << ink.x() << "," << ink.y() << " " << ink.width()
                    << "x" << ink.height();
                // As large as fits: the ink fills the icon's width or most of its height.
                EXPECT_TRUE(ink.width() >= device * 0.6 || ink.height() >= device * 0.5)
                    << text << " " << size << "@" << dpr << ": ink " << ink.width() << "x" << ink.height();
            }
        }
    }
}

// What the tray gets from the icon is drawn for its size, not scaled from a small picture: every
// size panels ask for is offered, and each comes at the pixel ratio asked for, as QIcon promises
// (a pixmap of the logical size times its ratio).
TEST(TextFit, TrayIconAnswersEverySizeAskedFor) {
    TTextTrayIcon tray;
    tray.SetText(QStringLiteral("-18"));
    const QList<QSize> offered = tray.Icon().availableSizes();
    for (int size : {16, 20, 22, 24, 28, 32, 36, 40, 44, 48, 56, 64}) {
        EXPECT_TRUE(offered.contains(QSize(size, size))) << size;
        for (qreal dpr : {1.0, 1.5, 2.0}) {
            const QPixmap pixmap = tray.Icon().pixmap(QSize(size, size), dpr);
            EXPECT_EQ(pixmap.devicePixelRatio(), dpr) << size << "@" << dpr;
            EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(size, size)) << size << "@" << dpr;
            EXPECT_EQ(pixmap.toImage().convertToFormat(QImage::Format_ARGB32),
                      TTextTrayIcon::DrawText(QStringLiteral("-18"), QSize(size, size), dpr)
                          .convertToFormat(QImage::Format_ARGB32))
                << size << "@" << dpr;
        }
    }
}

// Relative luminance (sRGB) and the contrast ratio of two luminances, 1 to 21.
double Luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// Laid on a black, dark grey, mid grey, white or coloured panel, the letters stand apart from
// the pixels right around them (the panel itself, or the halo).
TEST(TrayContrast, LettersStandOutOnEveryPanel) {
    const QColor panels[] = {QColor(QRgb(0x000000)), QColor(QRgb(0x303030)), QColor(QRgb(0x808080)),
                             QColor(QRgb(0xffffff)), QColor(QRgb(0x1c71d8)), QColor(QRgb(0xe01b24)),
                             QColor(QRgb(0xf6d32d)), QColor(QRgb(0x33d17a))};
    for (const char* text : kTemperatures) {
        for (int size : {16, 22, 24}) {
            for (qreal dpr : {1.0, 2.0}) {
                QImage icon = TTextTrayIcon::DrawText(QString::fromLatin1(text), QSize(size, size), dpr)
                                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
                icon.setDevicePixelRatio(1);  // laid pixel for pixel on the panel below
                const int w = icon.width(), h = icon.height();
                // Letters: pixels at least half covered by them; around: pixels they do not touch
                // at all, next to a letter pixel.
                const auto letter = [&](int x, int y) {
                    return x >= 0 && y >= 0 && x < w && y < h && qRed(icon.pixel(x, y)) >= 128;
                };
                for (const QColor& panel : panels) {
                    QImage shown(icon.size(), QImage::Format_RGB32);
                    shown.fill(panel);
                    QPainter(&shown).drawImage(0, 0, icon);
                    double letters = 0, around = 0;
                    int nLetters = 0, nAround = 0;
                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < w; ++x) {
                            const double l = Luminance(shown.pixel(x, y));
                            if (letter(x, y)) {
                                letters += l;
                                ++nLetters;
                            } else if (qRed(icon.pixel(x, y)) == 0) {
                                bool next = false;
                                for (int dy = -1; dy <= 1; ++dy)
                                    for (int dx = -1; dx <= 1; ++dx) next |= letter(x + dx, y + dy);
                                if (next) {
                                    around += l;
                                    ++nAround;
                                }
                            }
                        }
                    }
                    ASSERT_GT(nLetters, 0) << text << " " << size << "@" << dpr;
                    ASSERT_GT(nAround, 0) << text << " " << size << "@" << dpr;
                    EXPECT_GE(Contrast(letters / nLetters, around / nAround), 7.0)
                        << text << " " << size << "@" << dpr << " on " << panel.name().toStdString();
                }
            }
        }
    }
}

class BulbNumber : public FormFixture {};

TEST_F(BulbNumber, TemperatureStaysInsideTheBulb) {
    TForm1& f = form();
    // The bulb: a circle of radius 15 around (18, 131) of the thermometer picture.
    const QPointF centre = QPointF(f.Image2->pos()) + QPointF(18.5, 131.5);
    for (const char* text : kTemperatures) {
        f.Label2->setText(QString::fromLatin1(text));
        QImage label(f.Label2->size(), QImage::Format_ARGB32);
        label.fill(Qt::transparent);
        f.Label2->render(&label, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRect ink = Ink(label).translated(f.Label2->pos());
        ASSERT_FALSE(ink.isEmpty()) << text;
        for (QPointF corner : {QPointF(ink.topLeft()), QPointF(ink.topRight()) + QPointF(1, 0),
                               QPointF(ink.bottomLeft()) + QPointF(0, 1), QPointF(ink.bottomRight()) + QPointF(1, 1)}) {
            EXPECT_LE(QLineF(centre, corner).length(), 15.5) << text << ": ink reaches past the bulb";
        }
        EXPECT_GE(ink.height(), 9) << text << ": smaller than it needs to be";
    }
}

}  // namespace

// ---- The window's captions: every text shows whole, inside its place, under no control.

namespace {

// The box of the pixels that differ.
QRect Difference(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (ra[x] != rb[x]) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

QRect ToDevice(const QRectF& logical, qreal dpr) {
    return QRectF(logical.topLeft() * dpr, logical.size() * dpr).toAlignedRect();
}

std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// A text shown by the window in a place (logical window pixels) where it must show whole:
// what it inks there (the pixels that change when the text is taken away) is all that it inks
// drawn where nothing cuts or covers it, and lies inside the place.
void ExpectShownWhole(TForm1& f, const QString& what, const QString& text, const QFont& font,
                      const std::function<void(const QString&)>& setText, const std::function<QRectF()>& place) {
    const qreal dpr = f.devicePixelRatioF();
    setText(text);
    const QImage with = WindowComposite(f);
    const QRect inPlace = ToDevice(place(), dpr);
    setText(QString());
    const QImage without = WindowComposite(f);
    setText(text);
    const QRect shown = Difference(with, without);
    const QRectF whole = DrawnInk(font, text, dpr);
    const QSize wholeSize(qRound(whole.width() * dpr), qRound(whole.height() * dpr));
    // Letters laid out from another fraction of a pixel may come out a pixel wider; where
    // logical pixels fall between device pixels, also a pixel narrower or of another height.
    const int fractional = dpr == std::floor(dpr) ? 0 : 1;
    const std::string name = what.toStdString() + " \"" + text.toStdString() + "\" at scale " + std::to_string(dpr);
    const std::string sizes = ": shows " + Describe(shown) + " of its " + std::to_string(wholeSize.width()) + " x " +
                              std::to_string(wholeSize.height());
    ASSERT_FALSE(shown.isEmpty()) << name << ": not shown at all";
    EXPECT_GE(shown.width(), wholeSize.width() - fractional) << name << sizes;
    EXPECT_LE(shown.width(), wholeSize.width() + 1) << name << sizes;
    EXPECT_LE(std::abs(shown.height() - wholeSize.height()), fractional) << name << sizes;
    EXPECT_TRUE(inPlace.contains(shown)) << name << ": shows at " << Describe(shown) << ", outside "
                                         << Describe(inPlace);
}

// The window with the panel out and a user city named with 13 of the widest letter, the most
// the name field takes.
class TextFitWindow : public FormFixture {
protected:
    TForm1& outForm() {
        writeSettings("10\r\n8\r\n\xED\xE5\r\n" + kLongName + "\r\nhttp://127.0.0.1:9/feed\r\n");
        TForm1& f = form();
        f.Image2DblClick();
        while (f.Timer1->isActive()) f.Timer1Timer();
        QApplication::processEvents();
        return f;
    }
    inline static const std::string kLongName = std::string(13, '\xD8');  // "Ш"
};

TEST_F(TextFitWindow, CityNameShowsWholeLeftOfTheGlyphs) {
    TForm1& f = outForm();
    ASSERT_EQ(f.Label10->text(), QString(13, QChar(0x0428)));
    ASSERT_TRUE(f.Image5->isVisible());
    // The glyphs stand at 592 (Image5 and "?"), and "_" at 608.
    ASSERT_EQ(f.Image5->x(), f.Label15->x());
    ASSERT_LT(f.Image5->x(), f.Label14->x());
    const struct {
        QString name;
        bool fullSize;  // at the design's 24 pixels
    } cases[] = {
        {QString(13, QChar(0x0428)), false},                                        // Ш
        {QString(13, QChar(0x0429)), false},                                        // Щ, with its tail below the line
        {QString(13, QChar(0x0416)), false},                                        // Ж
        {QString(13, QChar('W')), false},     {QString(13, QChar(0x2030)), false},  // ‰, wider than any letter
        {QStringLiteral("Враца"), true},      {QStringLiteral("Русе"), true},
        {QStringLiteral("В. Търново"), true}, {QStringLiteral("Благоевград"), true},
    };
    for (const auto& c : cases) {
        ExpectShownWhole(
            f, QStringLiteral("Label10"), c.name, f.Label10->font(), [&](const QString& t) { f.Label10->setText(t); },
            [&] {
                return QRectF(f.Label10->x(), f.Label10->y(), f.Image5->x() - f.Label10->x(), f.Label10->height());
            });
        // ExpectShownWhole put the name back, fitted again.
        const int px = f.Label10->font().pixelSize();
        EXPECT_GE(px, 11) << c.name.toStdString() << ": smaller than the window font";
        EXPECT_EQ(px == 24, c.fullSize) << c.name.toStdString() << " at " << px << " pixels";
        EXPECT_TRUE(f.Label10->font().bold() && f.Label10->font().underline());
    }
}

TEST_F(TextFitWindow, SettingsPanelTextsShowWhole) {
    TForm1& f = outForm();
    f.runHandler(&TForm1::Image5Click);
    QApplication::processEvents();
    ASSERT_TRUE(f.ListBox1->isVisible());
    ASSERT_EQ(f.Label8->text(), qs("Град:"_cp));
    f.setFocus();  // no focus frame around a control's text

    auto label = [&](TLabel* l, const char* name, const QString& text) {
        ExpectShownWhole(
            f, QString::fromLatin1(name), text, l->font(), [&](const QString& t) { l->setText(t); },
            [l] { return QRectF(l->geometry()); });
    };
    label(f.Label8, "Label8", qs("Град:"_cp));
    label(f.Label7, "Label7", qs("Скорост на показване/скриване:"_cp));
    for (const char* speed : {"1", "10", "18", "20"}) label(f.Label12, "Label12", QString::fromLatin1(speed));

    // A windowed control's caption stays within the control, off its frame, and no control
    // above it covers it.
    auto windowed = [&](QWidget* w, const char* name, const QString& text, auto setText) {
        ExpectShownWhole(f, QString::fromLatin1(name), text, w->font(), setText,
                         [w] { return QRectF(w->geometry()).adjusted(1, 1, -1, -1); });
    };
    windowed(f.CheckBox1, "CheckBox1", qs("Автоматично подновяване"_cp),
             [&](const QString& t) { f.CheckBox1->setText(t); });
    const struct {
        QPushButton* button;
        const char* name;
        std::string_view caption;
    } buttons[] = {
        {f.Button1, "Button1", "Добави град"_cp}, {f.Button1, "Button1", "Готово"_cp},
        {f.Button3, "Button3", "Редактирай"_cp},  {f.Button3, "Button3", "Готово"_cp},
        {f.Button4, "Button4", "Изтрий"_cp},
    };
    for (const auto& b : buttons) {
        windowed(b.button, b.name, qs(b.caption), [&](const QString& t) { b.button->setText(t); });
    }

    // Every city of the list, scrolled to the top of it, shows whole within its row and the
    // list's inside.
    for (int i = 0; i < f.ListBox1->count(); ++i) {
        QListWidgetItem* item = f.ListBox1->item(i);
        f.ListBox1->scrollToItem(item, QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
        QWidget* viewport = f.ListBox1->viewport();
        const QRect row = f.ListBox1->visualItemRect(item).intersected(viewport->rect());
        const QRectF place(QPointF(viewport->mapTo(&f, row.topLeft())), QSizeF(row.size()));
        ExpectShownWhole(
            f, QStringLiteral("ListBox1 item ") + QString::number(i), item->text(), f.ListBox1->font(),
            [item](const QString& t) { item->setText(t); }, [place] { return place; });
    }
}

// "Град:" gives the line back its own font when the list goes: the forecast line it shows again
// after the save is drawn as before the panel opened, also when the refresh fails and leaves it.
class TextFitPanel : public PanelFixture {};

TEST_F(TextFitPanel, TheLineUnderTheListGetsItsFontBack) {
    writeSettings("10\r\n8\r\n\xED\xE5\r\nX\r\n" + feedUrl("/fault/404") + "\r\n");
    TForm1& f = panelForm();
    const QFont own = f.Label8->font();
    const QString line = f.Label8->text();
    clickSettings(f);
    ASSERT_EQ(f.Label8->text(), qs("Град:"_cp));
    clickSettings(f);  // saves; the refresh fails
    ASSERT_FALSE(panelOpen(f));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(f.Label8->text(), line);
    EXPECT_EQ(f.Label8->font().toString(), own.toString());
    EXPECT_EQ(f.Label8->size(), f.Label8->sizeHint());
}

}  // namespace
