#pragma once
// The one window: every control of the design under its design name, and one handler per
// control event; the handlers live in app/'s files by subject (Slide.cpp, Refresh.cpp, ...).
#include <QRect>
#include <QRgb>
#include <QString>
#include <QThreadPool>
#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RefreshEndTexts.h"
#include "forecast/Forecast.h"
#include "forecast/LocalBridge.h"
#include "forecast/RefreshWork.h"
#include "settings/SettingsFile.h"
#include "settings/WindowPlace.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QTimer;
class TImage;
class TLabel;
class TShape;
class TUpDown;
class TTextTrayIcon;
class TXMLDocument;
class Timer2Clock;

// The local bridge as the program runs it: at the built-in cities' feed host, the oblakin-bridge
// beside the executable (else on PATH).
LocalBridgeConfig DefaultLocalBridge();

// Where the window keeps its files; main() fills it from the XDG directories, tests from a
// temporary directory.
struct TFormPaths {
    std::string settingsFile;          // the settings file, full path
    std::string runDir;                // private directory (0700) for the refresh's temporary files
    std::string windowPlaceFile = {};  // where the window's place after a drag is kept; empty: not kept
    // Which address is the local bridge's and what to start when nothing answers there.
    LocalBridgeConfig localBridge = DefaultLocalBridge();
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Creates every control and runs FormCreate. Message boxes raised during creation (a damaged
    // settings file) already go to messageBoxHook when one is given here.
    explicit TForm1(TFormPaths paths, std::function<void(const QString& text)> messageBoxHook = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    const TFormPaths& paths() const { return paths_; }

    // Modal message boxes go through here, so tests can answer them. Unset: a real modal box
    // titled "Oblakin".
    std::function<void(const QString& text)> messageBoxHook;
    void showMessageBox(const QString& text);

    // Controls, in the design's creation order (graphic controls first, windowed ones above),
    // each with its role; the names are the design's.
    TImage* Image3 = nullptr;         // panel background
    TImage* Image4 = nullptr;         // refresh tab, lettered П-О-Д-Н-О-В-И; a click refreshes
    TLabel* Label11 = nullptr;        // status line, "Програмата е включена"
    TLabel* Label9 = nullptr;         // forecast line 3; the settings panel's help text
    TLabel* Label8 = nullptr;         // forecast line 2; the settings panel's help text
    TLabel* Label7 = nullptr;         // forecast line 1; the settings panel's help text
    TLabel* Label6 = nullptr;         // current temperature, "16°C"
    TLabel* Label4 = nullptr;         // current condition, translated from the feed
    TLabel* Label16 = nullptr;        // caption "Последно подновяване:"
    TLabel* Label17 = nullptr;        // time of the last refresh
    TLabel* Label10 = nullptr;        // selected city's name, "Враца"
    TImage* Image1 = nullptr;         // condition icon from the feed
    TLabel* Label5 = nullptr;         // caption "В момента градуси:"
    TLabel* Label3 = nullptr;         // caption "В момента състояние: "
    TLabel* Label1 = nullptr;         // right edge of the window (3 px); never moves
    TShape* Shape2 = nullptr;         // key-coloured mask left of the handle; its width: slide distance
    TShape* Shape4 = nullptr;         // key-coloured mask below the handle
    TShape* Shape3 = nullptr;         // key-coloured mask above the handle
    TImage* Image2 = nullptr;         // thermometer handle: double-click slides, drag moves, PopupMenu2
    TLabel* Label2 = nullptr;         // temperature number on the bulb, "16" (until the first refresh "??")
    TShape* Shape1 = nullptr;         // red mercury bar, 1.3 px a degree
    TLabel* Label12 = nullptr;        // slide speed shown in the settings panel, "10"
    TImage* Image5 = nullptr;         // settings / save button (picture from Image7 or Image6)
    TImage* Image6 = nullptr;         // hidden picture source: save (floppy disk)
    TImage* Image7 = nullptr;         // hidden picture source: settings (wrench)
    TLabel* Label13 = nullptr;        // close glyph "X"
    TLabel* Label14 = nullptr;        // minimise-to-tray glyph "_"
    TLabel* Label15 = nullptr;        // about glyph "?"
    QListWidget* ListBox1 = nullptr;  // city list of the settings panel
    TUpDown* UpDown1 = nullptr;       // slide speed, 1..20
    QPushButton* Button1 = nullptr;   // "Добави град": add a city
    QLineEdit* Edit1 = nullptr;       // new city's name, at most 13 characters
    QPushButton* Button2 = nullptr;   // the refresh command, clicked from code
    QPushButton* Button3 = nullptr;   // "Редактирай": edit the selected city
    QPushButton* Button4 = nullptr;   // "Изтрий": delete the selected city
    QPushButton* Button5 = nullptr;   // the about command, clicked from code
    QCheckBox* CheckBox1 = nullptr;   // "Автоматично подновяване": refresh every 30 minutes
    QLineEdit* Edit2 = nullptr;       // new city's feed address

    // Components without a place on screen.
    std::unique_ptr<TXMLDocument> XMLDocument1;  // the feed being read
    QTimer* Timer1 = nullptr;                    // slide animation, 10 ms
    QTimer* Timer2 = nullptr;                    // automatic refresh, 30 minutes
    Timer2Clock* timer2Clock = nullptr;          // keeps Timer2's count in elapsed time, suspend included
    TTextTrayIcon* TextTrayIcon1 = nullptr;      // tray icon showing the temperature as text
    QMenu* PopupMenu1 = nullptr;                 // tray icon's menu
    QAction* N1 = nullptr;                       // "Поднови прогнозата"
    QAction* Oblakin1 = nullptr;                 // "Покажи Oblakin": restore from the tray
    QAction* Oblakin2 = nullptr;                 // "Относно Oblakin": about
    QAction* N2 = nullptr;                       // "Изход"
    QMenu* PopupMenu2 = nullptr;                 // handle's menu
    QAction* N3 = nullptr;                       // "Поднови прогнозата"
    QAction* N5 = nullptr;  // "Разгърни/Сгъни допълнителния прогнозата": slide
    QAction* N4 = nullptr;  // "Минимизирай в трея"
    QAction* Oblakim1 = nullptr;  // "Относно Oblakim": about
    QAction* N6 = nullptr;        // "Изход"

    // Creation and closing.
    void FormCreate();
    void FormClose();
    // Slide.
    void Timer1Timer();
    void Image2DblClick();
    void N5Click();
    void UpDown1Changing(bool up, bool& allowChange);
    // Dragging and caption glyphs.
    void Image2MouseDown(Qt::MouseButton button, QPoint pos);
    void Image2MouseMove(QPoint pos);
    void Image2MouseUp(Qt::MouseButton button, QPoint pos);
    void FormMouseDown(Qt::MouseButton button, QPoint pos);
    void FormMouseMove(QPoint pos);
    void FormMouseUp(Qt::MouseButton button, QPoint pos);
    void Label13Click();
    void Label13MouseDown();
    void Label13MouseUp();
    void Label13MouseEnter();
    void Label13MouseLeave();
    void Label14Click();
    void Label14MouseDown();
    void Label14MouseUp();
    void Label14MouseEnter();
    void Label14MouseLeave();
    void Label15Click();
    void Label15MouseDown();
    void Label15MouseUp();
    void Label15MouseEnter();
    void Label15MouseLeave();
    // The window's place between runs: taken from the last run at creation when the whole
    // handle would be on a screen of the desktop as it is now, kept when a drag ends.
    void RestoreWindowPlace();
    void KeepWindowPlace();
    // Tray, menus, about.
    void TextTrayIcon1DblClick();
    void TextTrayIcon1MinimizeToTray();
    void TextTrayIcon1BalloonNotShown(const QString& title, const QString& text);
    void Oblakin1Click();
    void Oblakin2Click();
    void Oblakim1Click();
    void N2Click();
    void N4Click();
    void N6Click();
    void Button5Click();
    // Settings file, settings panel, city editing.
    void loadSettings();
    // Returns what the save took in from another program, as a note for the status line (empty:
    // nothing); raises ESettingsNotSaved when nothing was written.
    QString saveSettings();
    void Image5Click();
    void Button1Click();
    void Button3Click();
    void Button4Click();
    // Forecast. A refresh waits off the GUI thread (the bridge, the downloads, the reading) and
    // shows what it brought when it ends; a trigger while one runs starts no second one.
    void refreshForecast();
    void Button2Click() { refreshForecast(); }
    void Image4Click();
    void N1Click();
    void N3Click();
    void Timer2Timer();
    // Timer2's interval ran out while the machine slept: the refresh, waiting for the network.
    void Timer2Overdue();
    // How long that refresh waits for the network to come back (tests shorten it).
    ConnectRetry overdueRetry{std::chrono::seconds(60), std::chrono::seconds(5)};
    // Time-outs and size caps of the refresh's downloads (tests shorten them).
    ForecastLimits forecastLimits;
    // A refresh has started and its outcome is not shown yet.
    bool refreshRunning() const { return refreshRunning_; }
    // Work off the GUI thread (a refresh, the start's bridge start) has not ended yet.
    bool workRunning() const { return jobsRunning_ > 0; }
    // Runs `then` once the running refresh has ended and its outcome is shown, at once when
    // none runs. An error that ends the refresh drops it. alsoOnClose: it runs too when the
    // window closes first (the refresh is then cut short and shows nothing).
    void afterRefresh(std::function<void()> then, bool alsoOnClose = false);
    // The benchmark's "before": the refresh's waiting on the GUI thread, which then answers
    // nothing until the refresh has ended.
    bool workOnGuiThread = false;
    // The bridge this window starts on demand; it ends with the window. Its state belongs to the
    // work off the GUI thread while workRunning().
    LocalBridge& localBridge() { return localBridge_; }

    // Repaints the window at once (a status text as its stage begins).
    void repaintNow();

    // The 21 panel controls in the order in which creation moves them.
    std::array<QWidget*, 21> PanelControls() const;

    // Runs a handler the way the message loop does: an error that ends the outermost handler
    // is shown in a message box and the program goes on; a handler run from inside another one
    // (a click performed from code) passes its error on to its caller, as a direct call would.
    void runHandler(void (TForm1::*handler)());
    // The message box of an error that ended a handler.
    void showError(const std::exception_ptr& error);

    // Brings the window back from wherever it is (the tray, minimised, behind others): what a
    // second start of the program asks for.
    void BringBack();

    // Colour key: every pixel painted exactly RGB 0,128,0 is see-through and click-through.
    // The window's shape follows what is painted frame by frame: before a frame is painted the
    // shape shrinks to what both the shown and the coming frame paint in other colours, after
    // it the shape becomes the new frame's. So the key colour never reaches the screen.
    static constexpr QRgb kColourKey = 0xFF008000;
    // The shape of the window as it would be painted now, in device pixels: a rendering of the
    // controls at the screen's pixel ratio, without the key colour. While the panel is not out
    // and at rest, the panel's controls count only up to the refresh tab's right edge, so that
    // text grown past the panel shows nowhere beside the handle.
    QRegion RenderColourKeyShape();
    // Computes and applies the shape at once.
    void UpdateColourKeyMask();
    // The shape applied now, and the one that was in force while the last frame was painted.
    const QRegion& DeviceShape() const { return shape_; }
    const QRegion& ShapeDuringLastPaint() const { return shapeAtPaint_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void createControls();
    void connectHandlers();
    // Runs paint (which paints and shows one frame) between the two shape steps.
    template <class Paint>
    bool paintFrame(Paint paint);
    void applyShape(const QRegion& deviceShape);
    void reshapeNativeWindow();
    void prepareSeeThrough();
    WId nativeWindow() const;
    // The settings panel has no flag of its own: it is open while its speed controls show and
    // the glyph's hint asks to save. Image5Click changes all three together.
    bool settingsPanelOpen() const;
    void openSettingsPanel();
    void saveAndCloseSettingsPanel();
    // Shows the name and address fields of an add or an edit with these texts.
    void showCityFields(const QString& name, const QString& address);
    // Puts the forecast's places back to their start-up look: design texts, no icon, the bar and
    // the bulb as at start, "??" in the tray, hints with the city's name only.
    void clearForecast();
    // The mercury bar as the window starts.
    static constexpr QRect kShape1StartGeometry{336, 80, 3, 65};
    // The save's steps after its refresh: the file, the timer, the status line.
    void saveAfterRefresh();

    // Work off the GUI thread. runWork runs work() on the worker thread (jobs run one at a time,
    // in order) and done(its result) on the GUI thread when it has ended; never once the window
    // is closing.
    template <class Result, class Work, class Done>
    void runWork(Work work, Done done);
    // Runs f on the GUI thread: at once when called there, else queued.
    void postToWindow(std::function<void()> f);
    // The refresh's waiting, for the city of that name.
    void startRefreshWork(ForecastRequest request, std::string cityName);
    void refreshEnded(RefreshWork& work, const std::string& cityName);
    void showRefreshStage(RefreshStage stage);
    // Shows what the work brought, step by step; raises the work's error, and the conversion
    // error, as the refresh's own.
    void showRefresh(RefreshWork& work, const std::string& cityName);
    // The site map is there while the widget runs: the bridge is started as the window starts,
    // without a forecast; only a failure is told.
    void startLocalBridge();
    // The status text for a bridge that could not be had; true when the download may go ahead.
    bool showBridgeState(BridgeState state);
    // Cuts the running work short and waits for it; then runs what waits on the refresh and must
    // not be lost (the save). The window is closing.
    void stopWork();

    TFormPaths paths_;
    LocalBridge localBridge_{paths_.localBridge};
    struct Follower {
        std::function<void()> run;
        bool alsoOnClose = false;
    };
    std::vector<Follower> followers_;  // what waits for the running refresh's end
    bool refreshRunning_ = false;
    int jobsRunning_ = 0;
    // Set as the window closes: the bridge's wait and the downloads end early.
    std::atomic<bool> closing_{false};
    struct WorkerThread;
    std::shared_ptr<WorkerThread> worker_;
    // One worker thread; declared after what its jobs use, so that it is gone first.
    QThreadPool workers_;
    // The catalogue entry that a waiting edit works on (the one of its first click).
    int editedCityIndex_ = -1;
    // The captions of Label7, Label8, Label9 while the settings panel is open.
    std::array<QString, 3> savedForecastLines;
    int handlerDepth_ = 0;
    QRegion shape_;
    QRegion shapeAtPaint_;
    WId shapedWindow_ = 0;           // the native window that shape_ was set on
    QWidget* keyToAlpha_ = nullptr;  // under a compositor: key pixels painted clear
    bool inFrame_ = false;
    bool forecastShown_ = false;  // the last refresh showed a forecast (not refused, not failed)
    ForecastAge shownAge_;        // how old the forecast it showed is
    // The city (its name, Windows-1251) whose forecast, or part of one, is on screen; none at
    // start-up.
    std::optional<std::string> shownCity_;
    // Drag offsets: the cursor minus the window's position when a drag started or last moved.
    int dragOffsetX_ = 0;
    int dragOffsetY_ = 0;
    QPoint dragStart_;  // the window's place when the drag began
    // The place the state file holds, as far as this run knows: nothing until it was read or
    // written.
    std::optional<WindowPlace> keptPlace_;
    // The settings file as this window last read or wrote it: a save replaces only that.
    SettingsFileSnapshot settingsSeen_;
};
