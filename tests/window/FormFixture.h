#pragma once
// A TForm1 in a temporary directory, for the window tests.
//
//   class MyTest : public FormFixture {};
//   TEST_F(MyTest, Something) {
//       writeSettings("13\r\n2\r\nне\r\n"_cp);  // optional, before the first form()
//       TForm1& f = form();                      // created (FormCreate ran) and shown offscreen
//       f.Image5->... ; EXPECT_EQ(messages, ...);
//   }
//
// - Message boxes are not shown: their texts are appended to `messages` (also those raised
//   while the form is being created).
// - The settings file, the run directory and the window's place file lie in `dir`, removed
//   after the test.
// - The tray icon behaves as if a tray host ran (minimising hides the window and shows the
//   icon), so the minimise-to-tray path can be tested offscreen.
// - Globals (catalogue, panelExpanded, dragging) are whatever the last form creation set.
// - No local bridge is started unless a test sets `localBridge` before the form is created;
//   form() returns once the start's bridge start has ended.
// - A refresh waits off the GUI thread: runAndWait(f, &TForm1::Image4Click) runs a trigger and
//   lets the message loop run until what it started has ended and is shown.
#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Controls.h"
#include "app/TForm1.h"
#include "platform/qt/TextTrayIcon.h"

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "oblakin-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        std::filesystem::create_directory(dir / "run");
    }
    void TearDown() override {
        form_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path settingsPath() const { return dir / "Nastroiki_za_Oblakin.oblak"; }
    std::filesystem::path placePath() const { return dir / "state" / "oblakin" / "window-place"; }

    // Writes the settings file byte for byte (Windows-1251, CR LF as given).
    void writeSettings(std::string_view bytes) const {
        std::ofstream out(settingsPath(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The settings file's bytes, empty when it does not exist.
    std::string readSettings() const {
        std::ifstream in(settingsPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The form, created on first use; shown unless `show` is false on that first call.
    TForm1& form(bool show = true) {
        if (!form_) {
            form_ = std::make_unique<TForm1>(
                TFormPaths{settingsPath().string(), (dir / "run").string(), placePath().string(), localBridge},
                [this](const QString& text) { messages.push_back(text); });
            form_->TextTrayIcon1->AssumeTrayHost = true;
            if (show) form_->show();
            QApplication::processEvents();
            EXPECT_TRUE(waitForWork(*form_)) << "the start's bridge start did not end";
        }
        return *form_;
    }
    // Drops the form and creates a new one from the settings and place files as they now are.
    TForm1& recreateForm(bool show = true) {
        form_.reset();
        return form(show);
    }
    // Drops the form; the next form() creates a new one (write the settings file in between).
    void dropForm() { form_.reset(); }

    // Runs the message loop until the form's work off the GUI thread has ended and is shown;
    // false when it still runs after a minute.
    static bool waitForWork(TForm1& f) {
        QElapsedTimer waited;
        waited.start();
        while (f.workRunning()) {
            if (waited.hasExpired(60000)) return false;
            QApplication::processEvents();
            QThread::msleep(2);
        }
        return true;
    }
    // A handler run as the message loop runs it, and the refresh it started until its end.
    static void runAndWait(TForm1& f, void (TForm1::*handler)()) {
        f.runHandler(handler);
        EXPECT_TRUE(waitForWork(f)) << "the refresh did not end";
    }

    std::filesystem::path dir;
    std::vector<QString> messages;
    LocalBridgeConfig localBridge;  // the form's local bridge: by default none

private:
    std::unique_ptr<TForm1> form_;
};
