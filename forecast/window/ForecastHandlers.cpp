// The forecast refresh and its triggers come with their own change; until then they do nothing.
#include "app/TForm1.h"

void TForm1::refreshForecast() {}
void TForm1::Image4Click() {}
void TForm1::N1Click() {}
void TForm1::N3Click() {}
void TForm1::Timer2Timer() {}
