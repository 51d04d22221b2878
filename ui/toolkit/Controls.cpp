#include "Controls.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPalette>

namespace toolkit {

namespace {

// A click is the clicked control's alone: it is accepted before the handlers
// run, or an ignored release would go on to the box behind the control and
// click that too (a number label lies inside its bit box).
bool isLeftClick(QMouseEvent* event, const QWidget* widget)
{
    if (event->button() != Qt::LeftButton || !widget->rect().contains(event->position().toPoint()))
        return false;
    event->accept();
    return true;
}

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
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange && autoSize_)
        fitToText();
}

PictureBox::PictureBox(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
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

ImageBox::ImageBox(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void ImageBox::setPicture(const QPixmap& picture, bool stretch)
{
    setScaledContents(stretch);
    setPixmap(picture);
    if (!stretch)
        resize(picture.size());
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
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace toolkit
