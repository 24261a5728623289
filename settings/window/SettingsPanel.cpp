// The settings panel and city editing come with their own change; until then their controls
// stay hidden and these handlers do nothing.
#include "app/TForm1.h"

void TForm1::Image5Click() {}
void TForm1::Button1Click() {}
void TForm1::Button3Click() {}
void TForm1::Button4Click() {}
