/*
 * Converts between twips and pixels at the primary screen's logical DPI, asked anew on each call,
 * with 96 DPI when no usable value exists.
 */
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace toolkit {

double TwipsPerPixel()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

int TwipsToPixels(double twips)
{
    // Rounds to the nearest pixel: at 96 DPI, 100 twips are 6.67 pixels and become 7.
    return static_cast<int>(std::lround(twips / TwipsPerPixel()));
}

double PixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel();
}

void PlaceTwips(QWidget* widget, double left, double top, double width, double height)
{
    widget->setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                        TwipsToPixels(height));
}

} // namespace toolkit
