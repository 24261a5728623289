// A balloon that no notification service took is not lost: the about text comes as its box,
// the refresh's news in the status line.
#include <gtest/gtest.h>

#include "FormFixture.h"
#include "app/Controls.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TextTrayIcon.h"

namespace {

class TrayBalloon : public FormFixture {};

TEST_F(TrayBalloon, UndeliveredBalloonGoesWhereTheWindowShowsText) {
    struct Case {
        std::string_view title;
        bool asBox;
    };
    for (const Case& c :
         {Case{"Относно Oblakin"_cp, true}, Case{"Обновено"_cp, false}, Case{"Не е обновено"_cp, false}}) {
        TForm1& f = form();
        messages.clear();
        const QString status = f.Label11->text();
        const TTextTrayIcon::Balloon balloon{qs(c.title), QStringLiteral("текст"), 20};
        emit f.TextTrayIcon1->BalloonNotShown(balloon);
        if (c.asBox) {
            EXPECT_EQ(messages, std::vector<QString>{balloon.text}) << balloon.title.toStdString();
            EXPECT_EQ(f.Label11->text(), status) << balloon.title.toStdString();
        } else {
            EXPECT_TRUE(messages.empty()) << balloon.title.toStdString();
            EXPECT_EQ(f.Label11->text(), balloon.text) << balloon.title.toStdString();
        }
    }
}

}  // namespace
