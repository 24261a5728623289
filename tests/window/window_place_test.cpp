// The window stays where the user put it: a drag's end keeps the place, the next start takes
// it again while the handle would be on a screen, and nothing about the place file ever stops
// a drag or a start.
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <optional>

#include <unistd.h>

#include "FormFixture.h"
#include "app/Globals.h"
#include "support/FileSizeLimit.h"

namespace {

class WindowPlaceTest : public FormFixture {
protected:
    // Drags the window by its handle by (dx, dy), as the mouse does.
    static void DragBy(TForm1& f, QPoint by) {
        QCursor::setPos(f.pos() + QPoint(340, 100));
        f.Image2MouseDown(Qt::LeftButton, {});
        QCursor::setPos(QCursor::pos() + by);
        f.Image2MouseMove({});
        f.Image2MouseUp(Qt::LeftButton, {});
    }
    void WritePlace(std::string_view bytes) const {
        std::filesystem::create_directories(placePath().parent_path());
        std::ofstream(placePath(), std::ios::binary) << bytes;
    }
    std::string ReadPlace() const {
        std::ifstream in(placePath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Files in the place file's folder (a leftover temporary file shows here).
    std::size_t FilesBesideThePlace() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(placePath().parent_path()),
                                                      std::filesystem::directory_iterator()));
    }
    static QRect Screen() { return QGuiApplication::primaryScreen()->geometry(); }
};

TEST_F(WindowPlaceTest, ADraggedWindowStartsWhereItWasDropped) {
    TForm1& f = form();
    EXPECT_EQ(f.pos(), QPoint(169, 136));
    DragBy(f, {-60, 45});
    ASSERT_EQ(f.pos(), QPoint(109, 181));
    EXPECT_EQ(ReadPlace(), "109 181\n");
    EXPECT_EQ(recreateForm().pos(), QPoint(109, 181));
    // The settings file is not where the place goes.
    EXPECT_EQ(readSettings(), "10\r\n0\r\n\xE4\xE0\r\n");
    EXPECT_TRUE(messages.empty());
}

// Only the end of a drag that moved the window keeps the place: the slide's moves near the
// desktop's edge, a release without a press and a click on the handle (for its menu, or a
// double-click to slide) are no choice of the user's.
TEST_F(WindowPlaceTest, OnlyTheEndOfADragThatMovedTheWindowIsKept) {
    TForm1& f = form();
    f.move(150, 120);
    f.FormMouseUp(Qt::LeftButton, {});
    DragBy(f, {0, 0});
    EXPECT_FALSE(std::filesystem::exists(placePath()));
    DragBy(f, {10, 10});
    EXPECT_EQ(ReadPlace(), "160 130\n");
}

TEST_F(WindowPlaceTest, APlaceWhereTheHandleWouldNotWhollyShowIsNotTaken) {
    const QRect screen = Screen();
    // The handle lies 320..360 x 32..182 in the window.
    const struct {
        const char* what;
        QPoint place;
        bool taken;
    } cases[] = {
        {"inside, the panel's room past the edge", {screen.right() - 359, screen.bottom() - 181}, true},
        {"top-left corner", {screen.left() - 320, screen.top() - 32}, true},
        {"one pixel past the right edge", {screen.right() - 358, 100}, false},
        {"one pixel past the bottom edge", {100, screen.bottom() - 180}, false},
        {"one pixel past the left edge", {screen.left() - 321, 100}, false},
        {"on a screen unplugged since", {screen.right() + 500, 100}, false},
        {"far above", {100, -20000}, false},
    };
    for (const auto& c : cases) {
        WritePlace(std::to_string(c.place.x()) + " " + std::to_string(c.place.y()) + "\n");
        EXPECT_EQ(recreateForm().pos(), c.taken ? c.place : QPoint(169, 136)) << c.what;
    }
    EXPECT_TRUE(messages.empty());
}

// The state file is not the user's settings: whatever is wrong with it is passed over in
// silence, and the next drag writes a good one.
TEST_F(WindowPlaceTest, ADamagedPlaceFileGivesTheDesignPlace) {
    const std::string cases[] = {"", "garbage\n", "300\n", "300 200 100\n", "300 200\n" + std::string(100, '\n')};
    for (const std::string& bytes : cases) {
        WritePlace(bytes);
        TForm1& f = recreateForm();
        EXPECT_EQ(f.pos(), QPoint(169, 136)) << bytes;
        DragBy(f, {5, 5});
        EXPECT_EQ(ReadPlace(), "174 141\n") << bytes;
    }
    std::filesystem::remove(placePath());
    std::filesystem::create_directory(placePath());  // a folder in the file's place
    EXPECT_EQ(recreateForm().pos(), QPoint(169, 136));
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowPlaceTest, AFailedWriteNeitherStopsTheDragNorHarmsTheOldFile) {
    struct Case {
        const char* what;
        bool full;  // a full disk; otherwise a folder that cannot be written
    };
    for (const Case& c : {Case{"a full disk", true}, Case{"a read-only folder", false}}) {
        // Root may write into any folder: there the full disk stands in alone.
        if (!c.full && ::geteuid() == 0) continue;
        WritePlace("200 150\n");
        TForm1& f = recreateForm();
        ASSERT_EQ(f.pos(), QPoint(200, 150)) << c.what;
        {
            std::optional<FileSizeLimit> limit;
            if (c.full) limit.emplace(0);
            if (!c.full)
                std::filesystem::permissions(placePath().parent_path(),
                                             std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
            DragBy(f, {30, 20});
            EXPECT_EQ(f.pos(), QPoint(230, 170)) << c.what;
            EXPECT_FALSE(dragging) << c.what;
            DragBy(f, {-10, 0});  // the window goes on following the mouse
            EXPECT_EQ(f.pos(), QPoint(220, 170)) << c.what;
            std::filesystem::permissions(placePath().parent_path(), std::filesystem::perms::owner_all);
        }
        EXPECT_EQ(ReadPlace(), "200 150\n") << c.what;
        EXPECT_EQ(FilesBesideThePlace(), 1u) << c.what << ": a temporary file stays behind";
        // Once writing works again, the next drag's end keeps the place.
        DragBy(f, {1, 1});
        EXPECT_EQ(ReadPlace(), "221 171\n") << c.what;
    }
    EXPECT_TRUE(messages.empty());
}

}  // namespace
