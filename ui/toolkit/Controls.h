// Small widgets that behave the way the panel's forms expect: labels that
// announce caption changes at once and can size themselves to their text,
// picture boxes with a settable background, images, and clicks on all of them.
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>

#include "Indicator.h"

namespace toolkit {

class CaptionLabel : public QLabel {
    Q_OBJECT
public:
    explicit CaptionLabel(const QString& caption, QWidget* parent = nullptr);

    // Sets the caption; when the text really changes, Change is emitted before
    // this returns, so a handler can re-place the label before anything else runs.
    void setCaption(const QString& caption);
    QString caption() const { return text(); }

    // A self-sizing label takes the size of its text whenever text or font change.
    void setAutoSize(bool on);

    void setBackColor(const QColor& color);

signals:
    void Change();
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToText();
    bool autoSize_ = false;
};

class PictureBox : public QFrame {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setBackColor(const QColor& color);
    QColor backColor() const;

    Indicator& indicator() { return indicator_; }

signals:
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Indicator indicator_;
};

class ImageBox : public QLabel {
    Q_OBJECT
public:
    explicit ImageBox(QWidget* parent = nullptr);

    // A stretched picture fills the control; another keeps `size`. Each screen
    // gets the icon's image drawn for its pixel density, so a 2x screen shows
    // the large drawing rather than the small one blown up.
    void setPicture(const QIcon& picture, QSize size, bool stretch);

    Indicator& indicator() { return indicator_; }

signals:
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void choosePixmap();

    Indicator indicator_;
    QIcon picture_;
    QSize pictureSize_;
    qreal chosenRatio_ = 0;
};

// The system's button-face colour, the designed background of boxes and panels.
QColor ButtonFace();

// The face the panel's captions are designed in, at a size in points.
QFont ArialFont(double points, bool bold = false, bool italic = false);

} // namespace toolkit
