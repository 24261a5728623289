// The caption glyphs' colours: red at rest, silver under the mouse, black while pressed.
#include <QColor>

#include "app/Controls.h"
#include "app/TForm1.h"

namespace {

// The handlers of Label13, Label14 and Label15 share these constants, so changing one recolours
// all three glyphs.
const QColor kRed(255, 0, 0);
const QColor kSilver(192, 192, 192);
const QColor kBlack(0, 0, 0);

}  // namespace

// Each handler sets its colour outright and remembers no earlier one, so the last event decides
// what shows.
void TForm1::Label13MouseEnter() { Label13->SetFontColor(kSilver); }
void TForm1::Label13MouseLeave() { Label13->SetFontColor(kRed); }
void TForm1::Label13MouseDown() { Label13->SetFontColor(kBlack); }
// Release gives red even with the pointer still over the glyph; silver returns at the next enter.
void TForm1::Label13MouseUp() { Label13->SetFontColor(kRed); }
void TForm1::Label14MouseEnter() { Label14->SetFontColor(kSilver); }
void TForm1::Label14MouseLeave() { Label14->SetFontColor(kRed); }
void TForm1::Label14MouseDown() { Label14->SetFontColor(kBlack); }
void TForm1::Label14MouseUp() { Label14->SetFontColor(kRed); }
void TForm1::Label15MouseEnter() { Label15->SetFontColor(kSilver); }
void TForm1::Label15MouseLeave() { Label15->SetFontColor(kRed); }
void TForm1::Label15MouseDown() { Label15->SetFontColor(kBlack); }
void TForm1::Label15MouseUp() { Label15->SetFontColor(kRed); }
