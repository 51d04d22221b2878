// A dialog loaded for one test: deleted at the end unless it has already gone.
#pragma once

#include <QPointer>

template <typename Form>
class LoadedDialog {
public:
    LoadedDialog() : form_(new Form) {}
    ~LoadedDialog() { delete form_.data(); }
    LoadedDialog(const LoadedDialog&) = delete;
    LoadedDialog& operator=(const LoadedDialog&) = delete;

    Form* operator->() const { return form_.data(); }
    Form& operator*() const { return *form_; }
    Form* get() const { return form_.data(); }
    bool gone() const { return form_.isNull(); }

private:
    QPointer<Form> form_;
};
