// The local bridge before a refresh: started when the selected city's address is its and nothing
// answers there; what went wrong is said in the status line, in one line, without a box.
#include <string>

#include "app/Controls.h"
#include "app/TForm1.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "settings/Catalogue.h"

LocalBridgeConfig DefaultLocalBridge() { return {std::string(BuiltInFeedHost()), {}, std::chrono::milliseconds(2000)}; }

bool TForm1::showBridgeState(BridgeState state) {
    const auto portHeldBy = [this](const QString& holder) {
        return qs("Портът "_cp) + QString::number(localBridge_.port().value_or(0)) + qs(" е зает от "_cp) + holder;
    };
    QString trouble;
    switch (state) {
    case BridgeState::NotNeeded:
    case BridgeState::Answering:
    case BridgeState::Started:
        return true;
    case BridgeState::Cancelled:
        return false;  // the window is closing
    case BridgeState::NotFound:
        trouble = qs("Не е намерен oblakin-bridge"_cp);
        break;
    case BridgeState::CannotStart:
        trouble = qs("oblakin-bridge не може да се пусне"_cp);
        break;
    case BridgeState::PortTaken:
        trouble = portHeldBy(qs("друга програма"_cp));
        break;
    case BridgeState::ExitedAtOnce:
        trouble = qs("oblakin-bridge спря веднага след пускане"_cp);
        break;
    case BridgeState::NoListen:
        trouble = qs("oblakin-bridge не отговори навреме"_cp);
        break;
    case BridgeState::OtherUser:
        trouble = portHeldBy(qs("програма на друг потребител"_cp));
        break;
    }
    Label11->setText(trouble);
    repaintNow();
    return false;
}
