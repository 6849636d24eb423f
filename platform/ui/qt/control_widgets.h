// The Qt widgets behind the controls, and the default processing of the messages a control or a
// dialog understands. Private to the window layer.
#pragma once

#include <QComboBox>
#include <QRadioButton>
#include <functional>
#include <string>

#include "platform/ui/ui_types.h"

class QWidget;

namespace veldrin_ui::detail {

// A drop-down combo box with an edit field. The drop-down notification runs before the list
// opens, so that its handler can refill the list.
class ComboBoxWidget : public QComboBox {
public:
    explicit ComboBoxWidget(QWidget* parent);
    void SetOnDropDown(std::function<void()> onDropDown) { onDropDown_ = std::move(onDropDown); }
    void showPopup() override;
    // The selected item: the current item while the edit field shows its text, otherwise -1.
    int Selection() const;

private:
    std::function<void()> onDropDown_;
};

// An auto radio button: a click checks it and unchecks the other radios of its group only.
// Groups are runs of controls in template order, so a group is a plain list kept by the dialog.
// A class of its own to the meta-object system, so that a screen reader can be told what it is.
class AutoRadioButton : public QRadioButton {
    Q_OBJECT

public:
    AutoRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) { setAutoExclusive(false); }
    void SetGroup(std::vector<AutoRadioButton*>* group) { group_ = group; }
    const std::vector<AutoRadioButton*>* Group() const { return group_; }
    // Checks this radio and unchecks the rest of its group, as a click does.
    void CheckInGroup();

protected:
    void nextCheckState() override { CheckInGroup(); }

private:
    std::vector<AutoRadioButton*>* group_ = nullptr;
};

std::wstring WidgetText(const QWidget* widget);
void SetWidgetText(QWidget* widget, const std::wstring& text);

// What a window does with a message that its message map does not handle.
LRESULT DefaultWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace veldrin_ui::detail
