// Screen geometry is designed in twips (1440 to the inch); widgets live in pixels.
// The ratio follows the screen's logical DPI: 15 twips a pixel at 96 DPI.
#pragma once

namespace toolkit {

double TwipsPerPixel();
int TwipsToPixels(double twips);
double PixelsToTwips(int pixels);

} // namespace toolkit
