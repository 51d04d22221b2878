// Screen geometry is designed in twips (1440 to the inch); widgets live in pixels.
// The ratio follows the screen's logical DPI: 15 twips a pixel at 96 DPI.
#pragma once

class QWidget;

namespace toolkit {

double TwipsPerPixel();
int TwipsToPixels(double twips);
double PixelsToTwips(int pixels);

// Places a widget by its designed place and size in twips.
void PlaceTwips(QWidget* widget, double left, double top, double width, double height);

} // namespace toolkit
