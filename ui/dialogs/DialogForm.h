// What the panel's three small dialogs have in common: a fixed-size top-level
// window placed where it was designed, loading on construction, and an unload
// that the main window can observe through a QPointer.
#pragma once

#include <QWidget>

#include <cstdint>

class QPushButton;

namespace dialogs {

class DialogForm : public QWidget {
    Q_OBJECT
public:
    // Stops the timers, hides the window and lets it be deleted once control
    // returns to the event loop; the main window loads a fresh one next time.
    void Unload();
    bool IsUnloaded() const { return unloaded_; }

    // OK clears the dialog's open flag and unloads it.
    virtual void cmdOK_Click() = 0;

protected:
    DialogForm(QWidget* parent, Qt::WindowFlags flags);

    // Caption, icon and client area (in twips) of the window as designed.
    void SetUpForm(const QString& caption, const QString& iconPath, double leftTwips,
                   double topTwips, double widthTwips, double heightTwips);

    // Leaves a choice in the dialog's state field and its StateSelected flag,
    // where the main window's wait looks for it, and wakes that wait.
    static void PostChoice(int16_t& field, bool& selected, int16_t state);

    // Enter presses this button unless another button has the focus; Escape is OK.
    void SetDefaultButton(QPushButton* button);

    // What the keep-in-front timers do: raise the dialog above the main window,
    // but never above a message or input box that waits for the user. Once
    // raised it stays in front until a window of the program may have come
    // over it: the focus moved, a box was up, or the main window was clicked
    // or uncovered; until then a tick asks the window system for nothing.
    void KeepInFront();

    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* defaultButton_ = nullptr;
    bool unloaded_ = false;
    bool inFront_ = false;
    // The main window's window, watched for clicks and uncovering.
    QObject* watchedOwner_ = nullptr;
};

// Places a control by its designed place and size in twips.
void PlaceControl(QWidget* control, double leftTwips, double topTwips, double widthTwips,
                  double heightTwips);

} // namespace dialogs
