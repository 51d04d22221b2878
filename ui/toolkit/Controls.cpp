/*
 * Turns mouse releases and key presses on labels, boxes and images into one Click signal each, and
 * keeps their size, colour and picture up to date. Mouse clicks pass through a shared test; boxes
 * and images also hand keys and focus to their indicator, whose callback emits the same Click. The
 * indicator's focus mark is painted last, over the widget's own drawing. Labels resize before they
 * announce a new caption, so handlers see the final size.
 */
#include "Controls.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

namespace toolkit {

namespace {

// A click is the clicked control's alone: it is accepted before the handlers
// run, or an ignored release would go on to the box behind the control and
// click that too (a number label lies inside its bit box).
bool isLeftClick(QMouseEvent* event, const QWidget* widget)
{
    // Qt sends the release to the widget that was pressed even if the pointer has left it;
    // dragging off before letting go therefore cancels the click.
    if (event->button() != Qt::LeftButton || !widget->rect().contains(event->position().toPoint()))
        return false;
    event->accept();
    HideFocusMarks(const_cast<QWidget*>(widget));
    return true;
}

// A child widget does not fill its background by default, so the palette colour alone would not
// show.
void paintBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

CaptionLabel::CaptionLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent)
{
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void CaptionLabel::setCaption(const QString& caption)
{
    if (caption == text())
        return;
    setText(caption);
    // Fitted before the signal, so a Change handler that places the label works with its new size.
    if (autoSize_)
        fitToText();
    emit Change();
}

void CaptionLabel::setAutoSize(bool on)
{
    autoSize_ = on;
    if (on)
        fitToText();
}

void CaptionLabel::setBackColor(const QColor& color)
{
    paintBackground(this, color);
}

// Only the size changes: the top-left corner stays put and the text grows to the right and down.
void CaptionLabel::fitToText()
{
    resize(sizeHint());
}

void CaptionLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (isLeftClick(event, this))
        emit Click();
    else
        QLabel::mouseReleaseEvent(event);
}

void CaptionLabel::changeEvent(QEvent* event)
{
    // The base class goes first so that the size hint already reflects the new font.
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange && autoSize_)
        fitToText();
}

PictureBox::PictureBox(QWidget* parent) : QFrame(parent), indicator_(this, [this] { emit Click(); })
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // This width is also the inset by which contentsRect shifts the children placed in the box.
    setLineWidth(2);
    paintBackground(this, ButtonFace());
}

void PictureBox::setBackColor(const QColor& color)
{
    paintBackground(this, color);
}

QColor PictureBox::backColor() const
{
    return palette().color(QPalette::Window);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (isLeftClick(event, this))
        emit Click();
    else
        QFrame::mouseReleaseEvent(event);
}

void PictureBox::keyPressEvent(QKeyEvent* event)
{
    // Keys the indicator does not use go on to the base class, which lets the parent have them.
    if (!indicator_.keyPress(event))
        QFrame::keyPressEvent(event);
}

void PictureBox::focusInEvent(QFocusEvent* event)
{
    indicator_.focusIn(event->reason());
    QFrame::focusInEvent(event);
    update();
}

void PictureBox::focusOutEvent(QFocusEvent* event)
{
    QFrame::focusOutEvent(event);
    update();
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // Over the frame: the number label fills most of the box's inside.
    QPainter painter(this);
    indicator_.paintFocusMark(painter, rect());
}

ImageBox::ImageBox(QWidget* parent) : QLabel(parent), indicator_(this, [this] { emit Click(); })
{
    setAlignment(Qt::AlignCenter);
}

void ImageBox::setPicture(const QIcon& picture, QSize size, bool stretch)
{
    picture_ = picture;
    pictureSize_ = size;
    setScaledContents(stretch);
    choosePixmap();
    // A stretched picture leaves the size to whoever places the control.
    if (!stretch)
        resize(size);
}

void ImageBox::choosePixmap()
{
    // Recorded even if no pixmap results, so painting does not ask again until the density
    // changes. The previous picture then stays.
    chosenRatio_ = devicePixelRatioF();
    const QPixmap pixmap = picture_.pixmap(pictureSize_, chosenRatio_);
    if (!pixmap.isNull())
        setPixmap(pixmap);
}

void ImageBox::keyPressEvent(QKeyEvent* event)
{
    if (!indicator_.keyPress(event))
        QLabel::keyPressEvent(event);
}

void ImageBox::focusInEvent(QFocusEvent* event)
{
    indicator_.focusIn(event->reason());
    QLabel::focusInEvent(event);
    update();
}

void ImageBox::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    update();
}

// The window may have moved to a screen of another density since the last paint.
void ImageBox::paintEvent(QPaintEvent* event)
{
    // choosePixmap stores the new ratio, so the repaint it causes finds no difference and does not
    // loop.
    if (!picture_.isNull() && devicePixelRatioF() != chosenRatio_)
        choosePixmap();
    QLabel::paintEvent(event);
    QPainter painter(this);
    indicator_.paintFocusMark(painter, rect());
}

void ImageBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (isLeftClick(event, this))
        emit Click();
    else
        QLabel::mouseReleaseEvent(event);
}

QColor ButtonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

QFont ArialFont(double points, bool bold, bool italic)
{
    QFont font(QStringLiteral("Arial"));
    // The size must be above zero; the floating-point setter keeps sizes such as 8.25 and 9.75
    // exact.
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace toolkit
