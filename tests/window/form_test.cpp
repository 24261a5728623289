// The window as creation leaves it: layout, stacking, flags, mask, tray icon, artwork.
#include <QCheckBox>
#include <QCursor>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "FormFixture.h"
#include "app/Artwork.h"
#include "app/Globals.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"

namespace {

// Checks the window as creation leaves it, then through its menus, tray icon, slide and drag,
// without starting a refresh. The fixture's form() gives the window and recreateForm() a fresh one
// where earlier steps have changed it. Handlers are called directly or reached by triggering menu
// items and emitting signals; changes that go through the event loop are read after processEvents.
// The globals panelExpanded and dragging show the state the handlers have reached.
class FormTest : public FormFixture {};

// One expected position. The accessor is a plain function pointer, to which a lambda without
// captures converts, and it returns QWidget* so that controls of different classes fit one table.
struct Place {
    const char* name;
    QWidget* (*control)(const TForm1&);
    int left, top;
};

// The name serves as both failure text and member access, so the two cannot drift apart:
// PLACE(Image3, 39, 8) becomes "Image3", a lambda returning f.Image3, and 39, 8.
#define PLACE(name, left, top)                                               \
    {                                                                        \
#name, [](const TForm1& f) -> QWidget* { return f.name; }, left, top \
    }

// Panel controls 321 left of their design place; the rest where the design puts them.
const Place kPlaces[] = {
    PLACE(Image3, 39, 8),       PLACE(Label10, 95, 32),   PLACE(Label11, 55, 272),  PLACE(Image4, 327, 24),
    PLACE(Image5, 271, 32),     PLACE(ListBox1, 55, 184), PLACE(UpDown1, 79, 136),  PLACE(Label13, 303, 16),
    PLACE(Image1, 55, 32),      PLACE(Label1, 800, 176),  PLACE(Shape2, 0, 0),      PLACE(Shape3, 320, 0),
    PLACE(Shape4, 320, 176),    PLACE(Image2, 320, 32),   PLACE(Label2, 326, 151),  // centred on the bulb
    PLACE(Shape1, 336, 80),     PLACE(Button1, 376, 240), PLACE(Button5, 680, 240), PLACE(Edit2, 472, 240),
    PLACE(CheckBox1, 456, 144), PLACE(Image6, 712, 200),  PLACE(Image7, 728, 96),
};

#undef PLACE

TEST_F(FormTest, ControlsSitWhereCreationLeavesThem) {
    TForm1& f = form();
    for (const Place& p : kPlaces) {
        const QWidget* w = p.control(f);
        EXPECT_EQ(w->pos(), QPoint(p.left, p.top)) << p.name;
    }
}

TEST_F(FormTest, WindowIsFramelessOnTopAndKeepsItsClientArea) {
    TForm1& f = form();
    EXPECT_EQ(f.size(), QSize(803, 289));
    EXPECT_EQ(f.pos(), QPoint(169, 136));
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f.windowTitle(), "Oblakin");
}

TEST_F(FormTest, OnlyTheHandleShowsAfterCreation) {
    TForm1& f = form();
    for (QWidget* w :
         {static_cast<QWidget*>(f.Label13), static_cast<QWidget*>(f.Label14), static_cast<QWidget*>(f.Label15),
          static_cast<QWidget*>(f.Label12), static_cast<QWidget*>(f.Image5), static_cast<QWidget*>(f.Image6),
          static_cast<QWidget*>(f.Image7), static_cast<QWidget*>(f.ListBox1), static_cast<QWidget*>(f.UpDown1),
          static_cast<QWidget*>(f.CheckBox1), static_cast<QWidget*>(f.Button1), static_cast<QWidget*>(f.Button2),
          static_cast<QWidget*>(f.Button5), static_cast<QWidget*>(f.Edit1)}) {
        EXPECT_TRUE(w->isHidden()) << w->metaObject()->className() << " at " << w->x();
    }
    // Image3 is covered rather than hidden: while collapsed it lies under Shape2, whose colour the
    // window mask cuts away.
    EXPECT_FALSE(f.Image3->isHidden());
    EXPECT_EQ(f.Label11->text(), qs("Програмата е включена"_cp));
    EXPECT_EQ(f.Label2->text(), "??");
    EXPECT_EQ(f.Label7->text(), qs("Няма информация"_cp));
    EXPECT_EQ(f.Image5->toolTip(), qs("Настройка"_cp));
    EXPECT_FALSE(panelExpanded);
    EXPECT_FALSE(dragging);
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(f.Timer1->interval(), 10);
    EXPECT_EQ(f.Timer2->interval(), 1'800'000);
    EXPECT_TRUE(messages.empty());
}

// Graphic controls stack in creation order; windowed ones lie above all of them.
TEST_F(FormTest, StackingFollowsTheDesign) {
    TForm1& f = form();
    // Qt keeps child widgets in stacking order, the topmost last, so a lower index means lying
    // further below.
    const QObjectList& kids = f.children();
    auto at = [&](QObject* o) { return kids.indexOf(o); };
    EXPECT_LT(at(f.Image3), at(f.Shape2));
    EXPECT_LT(at(f.Label11), at(f.Shape2));
    EXPECT_LT(at(f.Shape2), at(f.Image2));
    EXPECT_LT(at(f.Shape3), at(f.Image2));
    EXPECT_LT(at(f.Image2), at(f.Label2));
    EXPECT_LT(at(f.Image2), at(f.Shape1));
    EXPECT_LT(at(f.Shape2), at(f.Label13));
    // Both start at the far ends for the search to narrow. Comparing the highest graphic control
    // with the lowest windowed one then covers every pair at once. Children of other kinds, such
    // as timers, match neither branch and are passed over.
    int lastGraphic = -1, firstWindowed = kids.size();
    for (int i = 0; i < kids.size(); ++i) {
        if (qobject_cast<TLabel*>(kids[i]) || qobject_cast<TImage*>(kids[i]) || qobject_cast<TShape*>(kids[i])) {
            lastGraphic = i;
        } else if (qobject_cast<QPushButton*>(kids[i]) || qobject_cast<QLineEdit*>(kids[i]) ||
                   qobject_cast<QListWidget*>(kids[i]) || qobject_cast<QCheckBox*>(kids[i]) ||
                   qobject_cast<TUpDown*>(kids[i])) {
            firstWindowed = std::min(firstWindowed, i);
        }
    }
    EXPECT_LT(lastGraphic, firstWindowed);
    // What lies under the handle's middle is the handle.
    EXPECT_EQ(f.childAt(340, 60), f.Image2);
    EXPECT_TRUE(f.Shape2->geometry().contains(f.Image3->geometry().adjusted(0, 0, -8, 0)));
}

TEST_F(FormTest, ColourKeyMaskLeavesOnlyTheHandle) {
    TForm1& f = form();
    const QRegion mask = f.mask();
    // An empty region is what Qt returns when no mask is set, and it would satisfy the
    // EXPECT_FALSE lines below, so it is ruled out first.
    EXPECT_FALSE(mask.isEmpty());
    EXPECT_TRUE(mask.contains(QPoint(340, 100)));   // handle
    EXPECT_TRUE(mask.contains(QPoint(337, 100)));   // mercury bar
    EXPECT_FALSE(mask.contains(QPoint(801, 180)));  // the right-edge strip is the key colour too
    EXPECT_FALSE(mask.contains(QPoint(100, 100)));  // collapsed panel under the green mask
    EXPECT_FALSE(mask.contains(QPoint(340, 10)));   // above the handle
    EXPECT_FALSE(mask.contains(QPoint(340, 250)));  // below the handle
    EXPECT_FALSE(mask.contains(QPoint(600, 100)));  // where the panel slides out to
    EXPECT_FALSE(mask.contains(QPoint(320, 32)));   // the handle's rounded corner
    EXPECT_TRUE(mask.boundingRect().left() >= 320);
}

TEST_F(FormTest, MaskFollowsControlsThatMove) {
    TForm1& f = form();
    f.Shape2->hide();  // uncovers the collapsed panel
    QApplication::processEvents();
    f.UpdateColourKeyMask();
    EXPECT_TRUE(f.mask().contains(QPoint(150, 100)));
    f.Shape2->show();
    QApplication::processEvents();  // the show, then the frame it asks for
    QApplication::processEvents();
    EXPECT_FALSE(f.mask().contains(QPoint(150, 100)));
}

TEST_F(FormTest, MenusHoldTheirItemsInOrder) {
    TForm1& f = form();
    auto texts = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions()) out << a->text();
        return out;
    };
    EXPECT_EQ(texts(f.PopupMenu1), (QStringList{qs("Поднови прогнозата"_cp), qs("Покажи Oblakin"_cp),
                                                qs("Относно Oblakin"_cp), qs("Изход"_cp)}));
    EXPECT_EQ(texts(f.PopupMenu2),
              (QStringList{qs("Поднови прогнозата"_cp), qs("Разгърни/Сгъни допълнителния прогнозата"_cp),
                           qs("Минимизирай в трея"_cp), qs("Относно Oblakim"_cp), qs("Изход"_cp)}));
    // Texts alone do not tell which action stands at a place, so one of each menu is tied to its
    // member.
    EXPECT_EQ(f.PopupMenu1->actions().at(0), f.N1);
    EXPECT_EQ(f.PopupMenu2->actions().at(1), f.N5);
    EXPECT_EQ(f.Image2->PopupMenu, f.PopupMenu2);
    EXPECT_EQ(f.TextTrayIcon1->PopupMenu(), f.PopupMenu1);
}

TEST_F(FormTest, TrayIconStartsHiddenWithQuestionMarksAndTheCityHint) {
    TForm1& f = form();
    EXPECT_FALSE(f.TextTrayIcon1->IconVisible());
    EXPECT_EQ(f.TextTrayIcon1->Text(), "??");
    EXPECT_EQ(f.TextTrayIcon1->Hint(), qs("Прогноза за град: "_cp) + f.Label10->text());
    const QImage icon = TTextTrayIcon::DrawText("??");
    EXPECT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);  // no background
    // The glyph shapes depend on the font, so one pixel with some opacity anywhere in the 16 by 16
    // image is enough.
    bool inked = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) inked |= qAlpha(icon.pixel(x, y)) > 0;
    EXPECT_TRUE(inked);
}

TEST_F(FormTest, MinimisingGoesToTheTrayAndDoubleClickBringsItBack) {
    TForm1& f = form();
    f.N4->trigger();
    // Going to the tray is completed in the event loop, hence the pass before reading. Coming back
    // on the double click is checked without one, so it has to take effect within the signal.
    QApplication::processEvents();
    EXPECT_TRUE(f.isHidden());
    EXPECT_TRUE(f.TextTrayIcon1->IconVisible());
    emit f.TextTrayIcon1->DblClick();
    EXPECT_FALSE(f.isHidden());
    EXPECT_FALSE(f.isMinimized());
    EXPECT_FALSE(f.TextTrayIcon1->IconVisible());
    EXPECT_EQ(f.pos(), QPoint(169, 136));
}

// The same credit text goes two ways: into a message box while the window is open, and into a
// balloon once it is in the tray. The count of messages staying at 1 after the second request
// shows that no box opened then.
TEST_F(FormTest, AboutIsABalloonInTheTrayAndAMessageBoxOtherwise) {
    TForm1& f = form();
    f.Oblakim1->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith(qs("Създател: "_cp)));
    EXPECT_TRUE(messages[0].contains(qs("; Прогнозата е взета от Open-Meteo.com (CC BY 4.0)"_cp)));
    EXPECT_TRUE(messages[0].contains(qs("GeoNames"_cp)));
    // A credit, not addresses nobody answers at.
    EXPECT_FALSE(messages[0].contains(QStringLiteral("example")));
    EXPECT_FALSE(messages[0].contains(QChar('@')));
    EXPECT_LE(messages[0].size(), 255);

    f.showMinimized();
    QApplication::processEvents();
    f.Oblakin2->trigger();
    EXPECT_EQ(f.TextTrayIcon1->LastBalloon(), (TTextTrayIcon::Balloon{qs("Относно Oblakin"_cp), messages[0], 40}));
    EXPECT_EQ(messages.size(), 1u);
    f.Oblakin1->trigger();
    EXPECT_FALSE(f.isHidden());
}

TEST_F(FormTest, ExitClosesTheWindowAndRemovesTheIcon) {
    TForm1& f = form();
    f.showMinimized();
    QApplication::processEvents();
    // Asserted before the exit, or the check that the icon is gone would pass with nothing
    // removed.
    ASSERT_TRUE(f.TextTrayIcon1->IconVisible());
    f.N2->trigger();
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.TextTrayIcon1->IconVisible());
}

// The printed scale sits where the mercury bar ends for that temperature.
TEST_F(FormTest, ThermometerScaleMatchesTheMercury) {
    TForm1& f = form();
    const QImage handle = f.Image2->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(handle.size(), QSize(40, 150));
    // Rows are counted from the top of the handle. Zero sits at row 71 and one degree is 1.3 rows,
    // so 50 is at 71 - 65 = 6 and -20 at 71 + 26 = 97.
    EXPECT_EQ(ThermometerScaleY(0), 71);
    EXPECT_EQ(ThermometerScaleY(50), 6);
    EXPECT_EQ(ThermometerScaleY(-20), 97);
    for (int y = 0; y < 110; ++y) {
        // A mark stands every 13 rows, or 10 degrees, counted up from the bar's foot at row 110:
        // rows 97, 84, 71 and so on to 6, eight in all. The comparison works both ways, so a black
        // row between marks fails too.
        const bool tick = (110 - y) % 13 == 0 && y >= ThermometerScaleY(50) && y <= ThermometerScaleY(-20);
        EXPECT_EQ(handle.pixel(kThermometerTickLeft + 1, y) == qRgb(0, 0, 0), tick) << "row " << y;
    }
    // A refresh at 0 degrees gives a bar 39 high whose top is then the 0 mark.
    EXPECT_EQ(110 - 39, ThermometerScaleY(0));
}

}  // namespace

namespace {

class FormIdle : public FormFixture {};

// While nothing happens no timer may wake the program, except the 30-minute refresh.
TEST_F(FormIdle, NoTimerRunsButTheAutomaticRefresh) {
    TForm1& f = form();
    QApplication::processEvents();
    for (QTimer* t : f.findChildren<QTimer*>()) {
        if (t != f.Timer2) {
            EXPECT_FALSE(t->isActive()) << t->interval();
        }
    }
}

class Slide : public FormFixture {};

// Slides the panel to its end position and returns the number of ticks. The double click starts
// the slide and Timer1Timer is then called by hand, so the test need not wait 10 ms a tick; the
// timer going inactive marks the arrival. The limit of 1000, well over the longest expected slide
// of 353, ends one that never comes to rest.
int TicksUntilRest(TForm1& f) {
    f.Image2DblClick();
    int ticks = 0;
    while (f.Timer1->isActive() && ticks < 1000) {
        f.Timer1Timer();
        ++ticks;
    }
    return ticks;
}

TEST_F(Slide, PanelGoesOutAndBackByTheStep) {
    // Image3 starts at 39. With step 10 it needs 32 moves to reach 39 + 320 = 359, and one tick of
    // the 33 does not move it. Inward they all do: 359 - 35 * 10 = 9. The way back ends at the
    // first position of 10 or less, so the step decides where the panel rests: 9, -1 or 10.
    struct Case {
        int step, outTicks, outLeft, inTicks, inLeft;
    } cases[] = {{10, 33, 359, 35, 9}, {20, 17, 359, 18, -1}, {1, 325, 363, 353, 10}};
    for (const Case& c : cases) {
        // The panel does not return to 39, so the next step size needs a new window to start from
        // the same place.
        TForm1& f = recreateForm();
        f.UpDown1->SetPosition(c.step);
        EXPECT_EQ(TicksUntilRest(f), c.outTicks) << c.step;
        EXPECT_EQ(f.Image3->x(), c.outLeft) << c.step;
        EXPECT_TRUE(panelExpanded);
        EXPECT_FALSE(f.Image5->isHidden());
        EXPECT_FALSE(f.Label13->isHidden());
        EXPECT_EQ(TicksUntilRest(f), c.inTicks) << c.step;
        EXPECT_EQ(f.Image3->x(), c.inLeft) << c.step;
        EXPECT_FALSE(panelExpanded);
        EXPECT_TRUE(f.Image5->isHidden());
        EXPECT_TRUE(f.Label13->isHidden());
    }
}

}  // namespace

namespace {

class Drag : public FormFixture {};

// The window follows the cursor, the point under it staying the same, whatever button is used.
TEST_F(Drag, HandleDragsTheWindowWithTheCursor) {
    TForm1& f = form();
    // The handlers get empty coordinates, so the window can follow just the real cursor, placed
    // here on the handle.
    QCursor::setPos(f.pos() + QPoint(340, 100));
    f.Image2MouseMove({});  // no button down: nothing moves
    EXPECT_EQ(f.pos(), QPoint(169, 136));
    f.Image2MouseDown(Qt::RightButton, {});
    EXPECT_TRUE(dragging);
    QCursor::setPos(QCursor::pos() + QPoint(-30, 25));
    f.Image2MouseMove({});
    EXPECT_EQ(f.pos(), QPoint(139, 161));
    // Releasing another button than the one pressed ends the drag too; the cursor then moves on
    // and the window stays.
    f.FormMouseUp(Qt::LeftButton, {});
    EXPECT_FALSE(dragging);
    QCursor::setPos(QCursor::pos() + QPoint(50, 50));
    f.Image2MouseMove({});
    EXPECT_EQ(f.pos(), QPoint(139, 161));
}

TEST_F(Drag, GlyphsChangeColourWithTheMouse) {
    TForm1& f = form();
    const QColor red(255, 0, 0), silver(192, 192, 192), black(0, 0, 0);
    for (TLabel* glyph : {f.Label13, f.Label14, f.Label15}) {
        EXPECT_EQ(glyph->FontColor(), red);
        emit glyph->mouseEnter();
        EXPECT_EQ(glyph->FontColor(), silver);
        emit glyph->mouseDown();
        EXPECT_EQ(glyph->FontColor(), black);
        emit glyph->mouseUp();
        EXPECT_EQ(glyph->FontColor(), red);
        // Releasing already turned the glyph red, so it is entered again to make the leave start
        // from silver.
        emit glyph->mouseEnter();
        emit glyph->mouseLeave();
        EXPECT_EQ(glyph->FontColor(), red);
    }
}

TEST_F(Drag, MinimiseGlyphRefusesWhileTheSettingsPanelIsOpen) {
    TForm1& open = form();
    open.runHandler(&TForm1::Image5Click);  // opens the settings panel
    open.Label14Click();
    QApplication::processEvents();
    EXPECT_EQ(open.Label11->text(), qs("Съхранете преди да минимизирате"_cp));
    EXPECT_FALSE(open.isHidden());
    // Closing the panel would refresh from the network: a fresh window has it closed.
    TForm1& closed = recreateForm();
    closed.Label14Click();
    QApplication::processEvents();
    EXPECT_TRUE(closed.isHidden());
    EXPECT_TRUE(closed.TextTrayIcon1->IconVisible());
}

}  // namespace
