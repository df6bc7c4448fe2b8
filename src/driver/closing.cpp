// Placeholder until the real unit lands: keeps the show's script running.
#include "driver/driver.h"
#include "vga/display.h"

void ShowClosingScreen() { SetTextMode(); }
