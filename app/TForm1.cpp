// The window: its controls as the design lays them out, creation, and the colour-key mask.
#include "app/TForm1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <exception>

#include "app/Artwork.h"
#include "app/Controls.h"
#include "app/Globals.h"
#include "app/Timer2Clock.h"
#include "forecast/XmlDocument.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TextTrayIcon.h"
#include "settings/Catalogue.h"

namespace {

const QColor kGreen(0, 128, 0);        // clGreen, the colour key
const QColor kRed(255, 0, 0);          // clRed
const QColor kWindow(255, 255, 255);   // clWindow
const QColor kWindowText(0, 0, 0);     // clWindowText
const QColor kBtnFace(240, 240, 240);  // clBtnFace

// Sizes are in pixels, not points, so the text keeps its proportion to the pixel geometry in
// createControls whatever the screen's DPI.
QFont WindowFont(int pixelSize = 11, bool bold = false, bool underline = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setUnderline(underline);
    // The captions were laid out for a narrower face than DejaVu Sans.
    font.setStretch(QFont::SemiCondensed);
    // Text may reach past the panel onto the colour key: antialiased edges there would be
    // blended with the key and show as a green fringe.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

}  // namespace

TForm1::TForm1(TFormPaths paths, std::function<void(const QString& text)> hook, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      messageBoxHook(std::move(hook)),
      XMLDocument1(std::make_unique<TXMLDocument>()),
      paths_(std::move(paths)) {
    // With one thread, the pool's tasks run one after another and never side by side.
    workers_.setMaxThreadCount(1);
    setWindowTitle(QStringLiteral("Oblakin"));
    setFont(WindowFont());
    // The key colour is painted by paintEvent, not set as the palette's window colour, which the
    // child controls would inherit and shade their frames with.
    QPalette p = palette();
    // The child controls inherit this, so their captions stay black under a dark desktop theme
    // unless they set a colour of their own.
    p.setColor(QPalette::WindowText, kWindowText);
    setPalette(p);
    move(169, 136);
    // The geometry in createControls counts on this size: Shape4 ends at 176 + 113 = 289 and
    // Label1 at 800 + 3 = 803.
    setFixedSize(803, 289);

    // The controls must exist before anything below runs: connectHandlers takes their pointers as
    // senders, and FormCreate fills and moves them.
    createControls();
    RestoreWindowPlace();
    connectHandlers();
    // Run through runHandler, so that an exception while the settings are applied ends in a
    // message and not in a failed construction. It comes before winId() below, so the stay-on-top
    // flag is set by the time that call asks for the native window.
    runHandler(&TForm1::FormCreate);
    prepareSeeThrough();
    startLocalBridge();
    // The native window exists from here on, so that it is shaped before it is first mapped.
    winId();
    if (QWindow* w = windowHandle()) w->installEventFilter(this);
    UpdateColourKeyMask();
}

// closeEvent calls stopWork too, so it runs twice for a window that is closed and then destroyed,
// and has to bear that. Here it must run before the members are destroyed.
TForm1::~TForm1() { stopWork(); }

// Builds the controls in their unfolded places; FormCreate then slides the panel in. Each is a
// child of the window, which deletes it. Siblings paint in the order of their creation, so moving
// a line here can change what covers what.
void TForm1::createControls() {
    auto label = [this](int x, int y, int w, int h, std::string_view text) {
        auto* l = new TLabel(this);
        l->setGeometry(x, y, w, h);
        l->setText(qs(text));
        return l;
    };
    auto image = [this](int x, int y, int w, int h) {
        auto* i = new TImage(this);
        i->setGeometry(x, y, w, h);
        return i;
    };
    auto shape = [this](int x, int y, int w, int h, const QColor& brush) {
        auto* s = new TShape(this, brush);
        s->setGeometry(x, y, w, h);
        return s;
    };
    auto styled = [](TLabel* l, int pixelSize, bool bold, bool underline, const QColor& color) {
        l->setFont(WindowFont(pixelSize, bold, underline));
        l->SetFontColor(color);
        l->setText(l->text());  // re-measure with the label's own font
    };

    // Graphic controls, in the design's order: a later one paints over an earlier one.
    Image3 = image(360, 8, 289, 265);
    Image3->Stretch = true;
    Image3->Transparent = true;
    Image3->SetDrawing(PanelImage, PanelArt());

    Image4 = image(648, 24, 26, 229);
    Image4->AutoSize = true;
    Image4->Transparent = true;
    Image4->SetDrawing(RefreshTabImage, RefreshTabArt());

    Label11 = new TLabel(this);
    Label11->AutoSize = false;
    Label11->setGeometry(376, 272, 257, 13);
    Label11->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // A long status (a save's with the refresh's failure) shrinks rather than being cut.
    Label11->FitInto(Label11->rect(), 11, 8);
    Label11->SetFontColor(kWindow);
    Label11->SetOpaque(kWindowText);
    Label11->setText(qs("Програмата е включена"_cp));

    Label9 = label(376, 216, 95, 13, "Няма информация"_cp);
    Label8 = label(376, 174, 95, 13, "Няма информация"_cp);
    Label7 = label(376, 120, 95, 13, "Няма информация"_cp);
    Label6 = label(496, 88, 59, 13, "неизвестно"_cp);
    Label4 = label(496, 72, 59, 13, "неизвестно"_cp);
    Label16 = label(369, 104, 122, 13, "Последно подновяване:"_cp);
    Label17 = label(496, 104, 59, 13, "неизвестно"_cp);
    Label10 = label(416, 32, 77, 29, "Враца"_cp);
    styled(Label10, 24, true, true, kWindowText);

    Image1 = image(376, 32, 31, 31);
    Image1->AutoSize = true;
    Image1->Transparent = true;

    Label5 = label(368, 88, 101, 13, "В момента градуси:"_cp);
    Label3 = label(368, 72, 118, 13, "В момента състояние: "_cp);
    Label1 = new TLabel(this);
    Label1->AutoSize = false;
    Label1->setGeometry(800, 176, 3, 13);
    // The window's own colour is the key colour: the right edge is see-through like the rest.
    Label1->SetOpaque(kGreen);

    // Made after the panel's images and labels, these key-coloured shapes cover what slides under
    // them. Folded, Image3 spans 39 to 328: Shape2 hides it up to 321, and Shape3, Shape4 and the
    // thermometer cover the remaining strip. Shape2's width is also the distance FormCreate moves
    // the panel, so changing it changes the folded position.
    Shape2 = shape(0, 0, 321, 289, kGreen);
    Shape4 = shape(320, 176, 41, 113, kGreen);
    Shape3 = shape(320, 0, 41, 33, kGreen);

    // Painted over the shapes and not listed in PanelControls, so the thermometer stays in place
    // while the panel moves beneath it.
    Image2 = image(320, 32, 40, 150);
    Image2->AutoSize = true;
    Image2->SetDrawing(ThermometerImage, ThermometerArt());

    // Centred on the thermometer's bulb and never wider than it: "-18" shrinks to fit.
    Label2 = new TLabel(this);
    Label2->AutoSize = false;
    Label2->setGeometry(326, 151, 25, 24);
    Label2->setAlignment(Qt::AlignCenter);
    styled(Label2, 19, true, false, kRed);
    Label2->FitInto(Label2->rect(), 19, 1);
    Label2->setText(QStringLiteral("??"));
    Shape1 = shape(0, 0, 0, 0, kRed);
    Shape1->setGeometry(kShape1StartGeometry);

    // saveSettings writes this text as the speed, not the position of UpDown1, so the two must be
    // kept equal.
    Label12 = label(424, 136, 29, 29, "10");
    styled(Label12, 24, true, false, kWindowText);
    Label12->hide();

    Image5 = image(592, 32, 28, 28);
    Image5->AutoSize = true;
    Image5->Transparent = true;
    // The hint is also state: settingsPanelOpen compares it with the caption that
    // openSettingsPanel sets here, so the texts must differ between the two modes.
    Image5->setToolTip(qs("Настройка"_cp));
    Image5->SetDrawing(SettingsGlyphImage, SettingsGlyphArt());
    Image5->hide();
    // The city's name has the room up to the settings glyph and the "?" above it (both at 592):
    // a long name's font shrinks to fit it, down to the window font's size.
    Label10->AutoSize = false;
    Label10->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // 592 - 416 gives 176 pixels. Image5 must exist by now, and since both controls later move by
    // the same distance the width stays right.
    Label10->resize(Image5->x() - Label10->x(), 29);
    Label10->FitInto(Label10->rect(), 24, 11);
    // Image6 and Image7 are hidden stores of a picture: openSettingsPanel copies Image6 into
    // Image5, and saveAndCloseSettingsPanel copies Image7 back.
    Image6 = image(712, 200, 28, 28);
    Image6->Transparent = true;
    Image6->SetDrawing(SaveGlyphImage, SaveGlyphArt());
    Image6->hide();
    Image7 = image(728, 96, 28, 28);
    Image7->Transparent = true;
    Image7->SetDrawing(SettingsGlyphImage, SettingsGlyphArt());
    Image7->hide();

    Label13 = label(624, 16, 10, 16, "X");
    styled(Label13, 15, true, false, kRed);
    Label13->setToolTip(qs("Изход"_cp));
    Label14 = new TLabel(this);
    Label14->AutoSize = false;
    Label14->setGeometry(608, 8, 15, 25);
    styled(Label14, 16, true, false, kRed);
    Label14->setText(QStringLiteral("_"));
    Label14->setToolTip(qs("Минимизирай в трея"_cp));
    Label14->hide();
    Label15 = label(592, 16, 9, 16, "?");
    styled(Label15, 15, true, false, kRed);
    Label15->setToolTip(qs("Относно програмата"_cp));
    Label15->hide();

    // Windowed controls: always above every graphic control.
    ListBox1 = new QListWidget(this);
    ListBox1->setGeometry(376, 184, 217, 33);
    // saveAndCloseSettingsPanel walks the rows and keeps the last selected one as the city; with
    // single selection there is at most one to find.
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->hide();
    // The list lies over the lower part of "Град:" (Label8 in the settings panel).
    Label8->KeepInkAbove(ListBox1, 7);

    UpDown1 = new TUpDown(this);
    UpDown1->setGeometry(400, 136, 17, 25);
    // loadSettings puts the file's speed into this control and reads Position() back for Label12,
    // so the label shows what the control holds and not the raw value.
    UpDown1->SetRange(1, 20);
    UpDown1->SetPosition(10);
    UpDown1->hide();

    auto button = [this](int x, int y, int w, int h, std::string_view text, std::string_view hint) {
        auto* b = new QPushButton(qs(text), this);
        b->setGeometry(x, y, w, h);
        if (!hint.empty()) b->setToolTip(qs(hint));
        b->hide();
        return b;
    };
    auto edit = [this](int x, int y, int w, int h, std::string_view text) {
        auto* e = new QLineEdit(qs(text), this);
        e->setGeometry(x, y, w, h);
        e->hide();
        return e;
    };
    Button1 = button(376, 240, 75, 17, "Добави град"_cp, "Добави град"_cp);
    Edit1 = edit(472, 216, 121, 21, "Име на града"_cp);
    Edit1->setMaxLength(13);
    // openSettingsPanel does not show this button. Its handler still matters:
    // saveAndCloseSettingsPanel calls Button2Click directly to start the refresh that comes before
    // the save.
    Button2 = button(696, 40, 75, 25, "Button2", {});
    Button3 = button(376, 224, 75, 17, "Редактирай"_cp, "Редактира текущоизбрания град"_cp);
    Button4 = button(592, 184, 49, 25, "Изтрий"_cp, "Изтрий избрания град"_cp);
    Button5 = button(680, 240, 75, 25, "Button5", {});
    CheckBox1 = new QCheckBox(qs("Автоматично подновяване"_cp), this);
    CheckBox1->setGeometry(456, 144, 161, 17);
    CheckBox1->setToolTip(
        qs("Подновява прогнозата автоматично всеки 30 мин. Това прави малък интернет трафик. "
           "Препоръчваме да го включите."_cp));
    {
        QPalette cp = CheckBox1->palette();
        cp.setColor(QPalette::Window, kBtnFace);
        CheckBox1->setPalette(cp);
        CheckBox1->setAutoFillBackground(true);
    }
    CheckBox1->hide();
    Edit2 = edit(472, 240, 121, 21, "Адрес на прогнозата"_cp);

    // raise() puts each control on top in turn, so where two overlap the later one in this list is
    // above.
    for (QWidget* w : std::initializer_list<QWidget*>{ListBox1, UpDown1, Button1, Edit1, Button2, Button3, Button4,
                                                      Button5, CheckBox1, Edit2}) {
        w->raise();
    }
    // Tab order 0..9.
    QWidget* tabOrder[] = {UpDown1, ListBox1, Button1, Edit1, Button2, Button3, Button4, Button5, CheckBox1, Edit2};
    // Each call places the second widget right after the first, so the pairs must be linked from
    // the front for the whole chain to hold.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Components without a place on screen.
    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    Timer2 = new QTimer(this);
    // 1,800,000 ms is 30 x 60 x 1000, the 30 minutes that the hint of CheckBox1 promises; change
    // them together. The timer is not started here: loadSettings does that if automatic refresh is
    // on.
    Timer2->setInterval(1'800'000);
    timer2Clock = new Timer2Clock(
        Timer2, [this] { runHandler(&TForm1::Timer2Overdue); }, this);

    // This menu belongs to the tray icon and PopupMenu2 to the thermometer. Entries with the same
    // caption are separate actions with handlers of their own.
    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(qs("Поднови прогнозата"_cp));
    Oblakin1 = PopupMenu1->addAction(qs("Покажи Oblakin"_cp));
    Oblakin2 = PopupMenu1->addAction(qs("Относно Oblakin"_cp));
    N2 = PopupMenu1->addAction(qs("Изход"_cp));
    PopupMenu2 = new QMenu(this);
    N3 = PopupMenu2->addAction(qs("Поднови прогнозата"_cp));
    N5 = PopupMenu2->addAction(qs("Разгърни/Сгъни допълнителния прогнозата"_cp));
    N4 = PopupMenu2->addAction(qs("Минимизирай в трея"_cp));
    Oblakim1 = PopupMenu2->addAction(qs("Относно Oblakim"_cp));
    N6 = PopupMenu2->addAction(qs("Изход"_cp));
    Image2->PopupMenu = PopupMenu2;

    TextTrayIcon1 = new TTextTrayIcon(this);
    TextTrayIcon1->SetText(QStringLiteral("??"));
    TextTrayIcon1->SetPopupMenu(PopupMenu1);
    TextTrayIcon1->SetMainWindow(this);
}

void TForm1::connectHandlers() {
    // Sends a signal without its arguments (the checked state of clicked, for one) to a member
    // through runHandler, so that an exception becomes a message and does not pass through Qt's
    // event loop. With this as the context, the connection ends with the window.
    auto on = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { runHandler(handler); });
    };
    on(Image4, &TImage::clicked, &TForm1::Image4Click);
    on(Image5, &TImage::clicked, &TForm1::Image5Click);
    on(Image2, &TImage::doubleClicked, &TForm1::Image2DblClick);
    // These three need the button and position, which runHandler cannot pass on, so they are
    // called directly and get none of its exception handling.
    connect(Image2, &TImage::mouseDown, this, [this](Qt::MouseButton b, QPoint pos) { Image2MouseDown(b, pos); });
    connect(Image2, &TImage::mouseMove, this, [this](QPoint pos) { Image2MouseMove(pos); });
    connect(Image2, &TImage::mouseUp, this, [this](Qt::MouseButton b, QPoint pos) { Image2MouseUp(b, pos); });

    for (TLabel* glyph : {Label13, Label14, Label15}) glyph->SetTakesClicks(true);
    on(Label13, &TLabel::clicked, &TForm1::Label13Click);
    on(Label13, &TLabel::mouseDown, &TForm1::Label13MouseDown);
    on(Label13, &TLabel::mouseUp, &TForm1::Label13MouseUp);
    on(Label13, &TLabel::mouseEnter, &TForm1::Label13MouseEnter);
    on(Label13, &TLabel::mouseLeave, &TForm1::Label13MouseLeave);
    on(Label14, &TLabel::clicked, &TForm1::Label14Click);
    on(Label14, &TLabel::mouseDown, &TForm1::Label14MouseDown);
    on(Label14, &TLabel::mouseUp, &TForm1::Label14MouseUp);
    on(Label14, &TLabel::mouseEnter, &TForm1::Label14MouseEnter);
    on(Label14, &TLabel::mouseLeave, &TForm1::Label14MouseLeave);
    on(Label15, &TLabel::clicked, &TForm1::Label15Click);
    on(Label15, &TLabel::mouseDown, &TForm1::Label15MouseDown);
    on(Label15, &TLabel::mouseUp, &TForm1::Label15MouseUp);
    on(Label15, &TLabel::mouseEnter, &TForm1::Label15MouseEnter);
    on(Label15, &TLabel::mouseLeave, &TForm1::Label15MouseLeave);

    on(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    on(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    on(Button3, &QPushButton::clicked, &TForm1::Button3Click);
    on(Button4, &QPushButton::clicked, &TForm1::Button4Click);
    on(Button5, &QPushButton::clicked, &TForm1::Button5Click);

    on(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    on(Timer2, &QTimer::timeout, &TForm1::Timer2Timer);

    on(N1, &QAction::triggered, &TForm1::N1Click);
    on(Oblakin1, &QAction::triggered, &TForm1::Oblakin1Click);
    on(Oblakin2, &QAction::triggered, &TForm1::Oblakin2Click);
    on(N2, &QAction::triggered, &TForm1::N2Click);
    on(N3, &QAction::triggered, &TForm1::N3Click);
    on(N5, &QAction::triggered, &TForm1::N5Click);
    on(N4, &QAction::triggered, &TForm1::N4Click);
    on(Oblakim1, &QAction::triggered, &TForm1::Oblakim1Click);
    on(N6, &QAction::triggered, &TForm1::N6Click);

    on(TextTrayIcon1, &TTextTrayIcon::DblClick, &TForm1::TextTrayIcon1DblClick);
    on(TextTrayIcon1, &TTextTrayIcon::MinimizeToTray, &TForm1::TextTrayIcon1MinimizeToTray);
    connect(TextTrayIcon1, &TTextTrayIcon::BalloonNotShown, this,
            [this](const TTextTrayIcon::Balloon& b) { TextTrayIcon1BalloonNotShown(b.title, b.text); });

    // A callback and not a signal, because the handler has to answer: it refuses a step by
    // changing allow, which it gets by reference.
    UpDown1->OnChanging = [this](bool up, bool& allow) { UpDown1Changing(up, allow); };
}

// Runs a handler and reports its exception once, at the outermost level. If a handler at depth 1
// runs another through here and that one throws, the depth falls from 2 to 1 and the exception
// goes on, so the outer handler is abandoned too; at 0 it is shown.
void TForm1::runHandler(void (TForm1::*handler)()) {
    ++handlerDepth_;
    try {
        (this->*handler)();
    } catch (...) {
        // The count drops before the message appears. The box runs its own event loop, and a
        // handler started from it must begin at depth 0 again to report its own errors.
        if (--handlerDepth_ > 0) throw;
        showError(std::current_exception());
        return;
    }
    --handlerDepth_;
}

void TForm1::showError(const std::exception_ptr& error) {
    try {
        // Rethrown only to learn its type: what() can be read from a std::exception, and anything
        // else gets a fixed text.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        showMessageBox(QString::fromUtf8(e.what()));
    } catch (...) {
        showMessageBox(QStringLiteral("Unknown error"));
    }
}

// With a hook set, the text goes there and no window opens. Otherwise exec() blocks in a nested
// event loop until the box is closed, so timers and other handlers can run before this returns.
void TForm1::showMessageBox(const QString& text) {
    if (messageBoxHook) {
        messageBoxHook(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Oblakin"), text, QMessageBox::Ok, this);
    box.exec();
}

// The controls that slide with the panel. The size must match the list: with fewer entries the
// rest would be null pointers, which FormCreate dereferences. The buttons, the edit fields and
// CheckBox1 are not in it, so they keep their places from createControls.
std::array<QWidget*, 21> TForm1::PanelControls() const {
    return {Image3, Label10, Label3, Label4, Label5,  Label6,  Label13, Label15, Label14,  Label7, Label8,
            Label9, Label11, Image4, Image1, Label12, Label16, Label17, UpDown1, ListBox1, Image5};
}

void TForm1::FormCreate() {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Must come before the lines below, which show the speed and the city that it reads.
    loadSettings();
    dragging = false;
    // Folds the panel by 321 pixels: Image3 goes from 360 to 39, Label10 from 416 to 95 and Image5
    // from 592 to 271.
    const int collapse = Shape2->width();
    for (QWidget* control : PanelControls()) {
        control->move(control->x() - collapse, control->y());
        // createControls has already hidden Label14 and Label15, so with this none of the three
        // glyph labels shows while the panel is folded.
        if (control == Label11) Label13->hide();
    }
    panelExpanded = false;
    Label12->setText(QString::number(UpDown1->Position()));
    // A negative index turns into a huge size_t, so at() rejects it like one past the end; the
    // exception then reaches runHandler.
    Label10->setText(qs(cityNames.at(static_cast<std::size_t>(selectedCityIndex))));
    TextTrayIcon1->SetHint(qs("Прогноза за град: "_cp) + Label10->text());
}

// repaint() draws before it returns, where update() would wait for the event loop.
// saveAfterRefresh relies on that to show its status while the handler is still busy.
void TForm1::repaintNow() { repaint(); }

// ---- window events

void TForm1::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Everything the child controls leave uncovered gets the key colour, so the fill must span the
    // whole window.
    painter.fillRect(rect(), kGreen);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The program ends: a refresh is cut short and its bridge wait too, and none outlives the
    // window.
    stopWork();
    // FormClose cannot stop the close: an exception in it is only shown, and the event is accepted
    // afterwards either way.
    runHandler(&TForm1::FormClose);
    event->accept();
    // Closing the main window ends the message loop in every state. Qt ends it by itself only
    // when the last visible window closes, not when the window is hidden in the tray. Queued,
    // so that the close completes first; it ends every running loop (a modal box's too) and
    // does nothing where no loop runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            // If the call is delivered by processEvents() outside any exec(), the level is 0 and
            // exit() is left out.
            if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

// Positions are relative to the window and rounded to whole pixels, 10.6 to 11. Presses on a child
// that ignores them arrive here too, as Qt passes them up to the parent.
void TForm1::mousePressEvent(QMouseEvent* event) { FormMouseDown(event->button(), event->position().toPoint()); }
void TForm1::mouseMoveEvent(QMouseEvent* event) { FormMouseMove(event->position().toPoint()); }
void TForm1::mouseReleaseEvent(QMouseEvent* event) { FormMouseUp(event->button(), event->position().toPoint()); }
