/*
 * Answers window messages on behalf of Qt widgets. DefaultWindowProc finds the widget behind a
 * handle, handles the messages for windows, text, fonts and buttons itself, and passes the rest by
 * widget type to ComboBoxProc, ProgressProc or ListProc. These keep no state of their own: items,
 * selection, range and text live in the Qt widget. WidgetText and SetWidgetText test the same
 * types in the same order, so text is read from the place it was written to.
 */
#include "platform/ui/qt/control_widgets.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#include "platform/ui/qt/dialog_window.h"
#include "platform/ui/qt/qt_handles.h"
#include "platform/ui/qt/window_registry.h"
#include "platform/ui/wnd.h"

namespace veldrin_ui::detail {

ComboBoxWidget::ComboBoxWidget(QWidget* parent) : QComboBox(parent) {
    // This comes first because it creates the line edit that setCompleter and lineEdit() below
    // need. NoInsert keeps typed text from becoming an item on Enter, and without a completer Qt
    // does not finish what the user types.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setMaxVisibleItems(30);
    // The field fills its own background (the combo box draws the same colour there), so a blink of
    // its caret repaints the field alone, not the combo box and what lies behind it.
    lineEdit()->setAutoFillBackground(true);
}

void ComboBoxWidget::showPopup() {
    // The callback runs before the items are counted, so it may fill the list just in time. If it
    // leaves the list empty or the box disabled, no popup opens.
    if (onDropDown_) {
        onDropDown_();
    }
    if (isEnabled() && count() > 0) {
        QComboBox::showPopup();
    }
}

int ComboBoxWidget::Selection() const {
    const int current = currentIndex();
    // Typing in the field leaves currentIndex() as it was. With item 2, "COM3", selected and
    // "COM31" typed, the index is still 2 but the texts differ, so the answer is -1.
    if (current >= 0 && lineEdit() != nullptr && lineEdit()->text() != itemText(current)) {
        return -1;  // the user typed something else over the selection
    }
    return current;
}

// Unchecks the others before checking this one, so that two buttons of the group are not checked
// together on the way. Without a group only this button changes.
void AutoRadioButton::CheckInGroup() {
    if (group_ != nullptr) {
        for (AutoRadioButton* other : *group_) {
            if (other != this) {
                other->setChecked(false);
            }
        }
    }
    setChecked(true);
}

// `widget` must not be null. A child widget of none of these types has no text and gives an empty
// string; only a top-level window falls back to its title.
std::wstring WidgetText(const QWidget* widget) {
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text().toStdWString();
    }
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->currentText().toStdWString();
    }
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) {
        return group->title().toStdWString();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text().toStdWString();
    }
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text().toStdWString();
    }
    return widget->isWindow() ? widget->windowTitle().toStdWString() : std::wstring{};
}

void SetWidgetText(QWidget* widget, const std::wstring& text) {
    const QString value = QString::fromStdWString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // Changes the field but not the current index; if the new text differs from the selected
        // item, Selection() reports -1 from then on.
        combo->setEditText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else if (widget->isWindow()) {
        widget->setWindowTitle(value);
    }
}

namespace {

LRESULT ComboBoxProc(ComboBoxWidget* combo, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case CB_GETCOUNT:
            return combo->count();
        case CB_GETCURSEL:
            return combo->Selection();
        case CB_SETCURSEL: {
            // wParam is unsigned, so a caller's -1 arrives as a huge value; the step through
            // intptr_t makes it -1 again. An index out of range clears both the selection and the
            // text and returns CB_ERR, also when clearing was the purpose of the call.
            const auto index = static_cast<int>(static_cast<std::intptr_t>(wParam));
            if (index < 0 || index >= combo->count()) {
                combo->setCurrentIndex(-1);
                combo->setEditText(QString());
                return CB_ERR;
            }
            combo->setCurrentIndex(index);
            // The field must show the item's own text, or Selection() would return -1 instead of
            // this index.
            combo->setEditText(combo->itemText(index));
            return index;
        }
        case CB_INSERTSTRING: {
            auto index = static_cast<int>(static_cast<std::intptr_t>(wParam));
            // -1 appends: in a list of 3 items it becomes 3, which the check below lets through
            // because inserting at count() is valid.
            if (index == -1) {
                index = combo->count();
            }
            if (index < 0 || index > combo->count()) {
                return CB_ERR;
            }
            // Both are read before the insertion, which may change them. An existing selection
            // needs no repair afterwards, since Qt moves the current index along with its item.
            const int selected = combo->Selection();
            const QString edit = combo->currentText();
            combo->insertItem(index, QString::fromWCharArray(reinterpret_cast<const wchar_t*>(lParam)));
            // Inserting never selects: Qt would select the first item of an empty list.
            if (selected < 0) {
                // The order counts: setCurrentIndex(-1) empties the field, so the typed text is
                // put back after it.
                combo->setCurrentIndex(-1);
                combo->setEditText(edit);
            }
            return index;
        }
        case CB_RESETCONTENT:
            combo->clear();
            // Also removes text that was typed while the list held no items.
            combo->setEditText(QString());
            return CB_OKAY;
        case CB_GETLBTEXTLEN: {
            const auto index = static_cast<int>(wParam);
            // Counted in wchar_t after the conversion, as CB_GETLBTEXT copies it, and without the
            // terminator. Where wchar_t is wider than QString's 16-bit units the two lengths can
            // differ.
            return index >= 0 && index < combo->count()
                       ? static_cast<LRESULT>(combo->itemText(index).toStdWString().size())
                       : CB_ERR;
        }
        case CB_GETLBTEXT: {
            const auto index = static_cast<int>(wParam);
            if (index < 0 || index >= combo->count()) {
                return CB_ERR;
            }
            const std::wstring text = combo->itemText(index).toStdWString();
            auto* out = reinterpret_cast<wchar_t*>(lParam);
            // The message carries no buffer size, so the caller must provide the length from
            // CB_GETLBTEXTLEN plus one: "COM3" writes 5 characters and returns 4.
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = L'\0';
            return static_cast<LRESULT>(text.size());
        }
        default:
            return 0;
    }
}

LRESULT ProgressProc(QProgressBar* bar, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case PBM_SETRANGE32: {
            // Must be read before setRange replaces it. The old minimum is in the low word and the
            // old maximum in the high word, so 0 to 100 gives 0x00640000; larger limits are cut to
            // 16 bits in this return value only.
            const auto previous = static_cast<LRESULT>((bar->minimum() & 0xFFFF) | ((bar->maximum() & 0xFFFF) << 16));
            // Qt raises a maximum below the minimum to the minimum, which keeps the bounds of the
            // clamp in PBM_SETPOS in order.
            bar->setRange(static_cast<int>(static_cast<std::intptr_t>(wParam)),
                          static_cast<int>(static_cast<std::intptr_t>(lParam)));
            return previous;
        }
        case PBM_SETPOS: {
            // A QProgressBar that was never set or was reset holds a value below its minimum, -1
            // for a range from 0. It is reported as the minimum.
            const int previous = bar->value() < bar->minimum() ? bar->minimum() : bar->value();
            const int position = static_cast<int>(static_cast<std::intptr_t>(wParam));
            // setValue ignores a value outside the range, so without the clamp 120 in a range of 0
            // to 100 would leave the bar where it was instead of filling it.
            bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
            return previous;
        }
        case PBM_GETPOS:
            return bar->value() < bar->minimum() ? bar->minimum() : bar->value();
        default:
            return 0;
    }
}

// The cells of a list in report view take their column's alignment (LVCFMT_*), kept on the header item.
QTableWidgetItem* NewCell(const QTableWidget* list, int column, const wchar_t* text) {
    // Null text makes an empty cell. The callers hand the cell to setItem, which takes ownership
    // of it.
    auto* cell = new QTableWidgetItem(QString::fromWCharArray(text != nullptr ? text : L""));
    if (const QTableWidgetItem* header = list->horizontalHeaderItem(column)) {
        cell->setTextAlignment(Qt::Alignment(header->textAlignment()));
    }
    return cell;
}

LRESULT ListProc(QTableWidget* list, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case LVM_GETITEMCOUNT:
            return list->rowCount();
        case LVM_DELETEALLITEMS:
            list->setRowCount(0);
            return TRUE;
        case LVM_ENSUREVISIBLE: {
            const auto row = static_cast<int>(wParam);
            if (row < 0 || row >= list->rowCount()) {
                return FALSE;
            }
            list->scrollTo(list->model()->index(row, 0));
            return TRUE;
        }
        case LVM_GETNEXTITEM: {
            // Only the chosen row is asked for: a list chooses one row at a time.
            if ((static_cast<UINT>(lParam) & LVNI_SELECTED) == 0) {
                return -1;
            }
            // The search starts after this row, with -1 for the beginning. If row 3 is selected,
            // -1 finds 3 and a further call with 3 returns -1, which ends a caller's loop.
            const int after = static_cast<int>(static_cast<std::intptr_t>(wParam));
            for (const QModelIndex& index : list->selectionModel()->selectedRows()) {
                if (index.row() > after) {
                    return index.row();
                }
            }
            return -1;
        }
        case LVM_SETITEMSTATE: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            const int row = static_cast<int>(static_cast<std::intptr_t>(wParam));
            // Row -1 is let through to address the whole list, but it has an effect only when the
            // selection is cleared; selecting and focusing need a real row.
            if (row < -1 || row >= list->rowCount()) {
                return FALSE;
            }
            // stateMask names the bits to change and state holds their new values: a mask of
            // LVIS_SELECTED with state 0 deselects, while a bit outside the mask is ignored.
            if ((item->stateMask & LVIS_SELECTED) != 0) {
                if ((item->state & LVIS_SELECTED) == 0) {
                    if (row == -1) {
                        list->clearSelection();
                    } else {
                        list->selectionModel()->select(list->model()->index(row, 0),
                                                       QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
                    }
                } else if (row >= 0) {
                    list->selectRow(row);
                }
            }
            if ((item->stateMask & LVIS_FOCUSED) != 0 && (item->state & LVIS_FOCUSED) != 0 && row >= 0) {
                // NoUpdate moves the focus without touching the selection, which has its own bit
                // above.
                list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::NoUpdate);
            }
            return TRUE;
        }
        case LVM_SETCOLUMNWIDTH: {
            const auto column = static_cast<int>(wParam);
            const auto width = static_cast<int>(lParam);
            if (column < 0 || column >= list->columnCount()) {
                return FALSE;
            }
            // These two widths are special values, not pixels, so they are caught before
            // setColumnWidth. Both get the same result, as Qt measures the header together with
            // the cells.
            if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
                list->resizeColumnToContents(column);
            } else {
                list->setColumnWidth(column, width);
            }
            return TRUE;
        }
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            // Read before the grid changes. Only the grid lines can be switched; full row
            // selection is reported in either case.
            const LRESULT previous = list->showGrid() ? LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT : LVS_EX_FULLROWSELECT;
            list->setShowGrid((static_cast<DWORD>(lParam) & LVS_EX_GRIDLINES) != 0);
            return previous;
        }
        case LVM_INSERTCOLUMNW: {
            const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
            // A position past the end appends: 10 in a list of 2 columns becomes 2. The caller
            // gets the position really used.
            const int at = std::clamp(static_cast<int>(wParam), 0, list->columnCount());
            list->insertColumn(at);
            auto* header = new QTableWidgetItem((column->mask & LVCF_TEXT) != 0 && column->pszText != nullptr
                                                    ? QString::fromWCharArray(column->pszText)
                                                    : QString());
            const int format = (column->mask & LVCF_FMT) != 0 ? column->fmt : LVCFMT_LEFT;
            // NewCell copies this alignment when it makes a cell, so columns must be inserted
            // before their cells are filled; existing cells are not realigned.
            header->setTextAlignment(((format & LVCFMT_RIGHT) != 0 ? Qt::AlignRight : Qt::AlignLeft) |
                                     Qt::AlignVCenter);
            list->setHorizontalHeaderItem(at, header);
            if ((column->mask & LVCF_WIDTH) != 0) {
                list->setColumnWidth(at, column->cx);
            }
            return at;
        }
        case LVM_INSERTITEMW: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            // A row is created through its first column, and the other cells are filled by
            // LVM_SETITEMTEXTW. Without a column there is no cell to hold the text.
            if (item->iSubItem != 0 || list->columnCount() == 0) {
                return -1;
            }
            // Clamped like a column: 99 in a list of 5 rows appends as row 5. Callers should use
            // the returned row for the cells that follow.
            const int row = std::clamp(item->iItem, 0, list->rowCount());
            list->insertRow(row);
            list->setItem(row, 0, NewCell(list, 0, (item->mask & LVIF_TEXT) != 0 ? item->pszText : nullptr));
            return row;
        }
        case LVM_SETITEMTEXTW: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            const auto row = static_cast<int>(wParam);
            if (row < 0 || row >= list->rowCount() || item->iSubItem < 0 || item->iSubItem >= list->columnCount()) {
                return FALSE;
            }
            // Puts in a new cell instead of editing the old one, so it also works where no cell
            // exists yet; the table deletes the one it replaces.
            list->setItem(row, item->iSubItem, NewCell(list, item->iSubItem, item->pszText));
            return TRUE;
        }
        case LVM_GETITEMTEXTW: {
            auto* item = reinterpret_cast<LVITEMW*>(lParam);
            const auto row = static_cast<int>(wParam);
            // Guarantees room for the terminator and keeps cchTextMax - 1 from going negative
            // before it is made unsigned.
            if (item->pszText == nullptr || item->cchTextMax <= 0) {
                return 0;
            }
            // item() is null for a cell that was never filled, which then reads as empty text, the
            // same as a row out of range.
            const QTableWidgetItem* cell =
                row >= 0 && row < list->rowCount() ? list->item(row, item->iSubItem) : nullptr;
            const std::wstring text = cell != nullptr ? cell->text().toStdWString() : std::wstring();
            // Longer text is cut to fit: "12.5" with a cchTextMax of 4 gives "12." and returns 3.
            const std::size_t n = std::min(text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
            std::copy_n(text.begin(), n, item->pszText);
            item->pszText[n] = L'\0';
            return static_cast<LRESULT>(n);
        }
        default:
            return 0;
    }
}

}  // namespace

LRESULT DefaultWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowInfo info;
    // A handle that is not found answers 0 to every message, before any widget is touched.
    if (!FindWindow(hWnd, &info)) {
        return 0;
    }
    QWidget* widget = info.widget;
    switch (message) {
        case WM_SETTEXT:
            SetWidgetText(widget, lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"");
            return TRUE;
        case WM_SETFONT:
            // A font handle of 0 sets a QFont without attributes, which returns the widget to the
            // font it inherits.
            widget->setFont(wParam != 0 ? FontFromHandle(reinterpret_cast<HFONT>(wParam)) : QFont());
            return 0;
        case WM_SETICON:
            if (widget->isWindow() && lParam != 0) {
                widget->setWindowIcon(IconFromHandle(reinterpret_cast<HICON>(lParam)));
            }
            return 0;
        case WM_GETDLGCODE:
            if (qobject_cast<QRadioButton*>(widget) != nullptr) {
                return DLGC_RADIOBUTTON | DLGC_BUTTON;
            }
            if (qobject_cast<QCheckBox*>(widget) != nullptr) {
                return DLGC_BUTTON;
            }
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                return button->isDefault() ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON;
            }
            if (qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr) {
                return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
            }
            return qobject_cast<QLabel*>(widget) != nullptr ? DLGC_STATIC : 0;
        case BM_GETCHECK:
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
            }
            return 0;
        case BM_SETCHECK:
            // Push buttons that are not checkable are left alone. Only this button changes:
            // unchecking the rest of a radio group is the work of CheckInGroup.
            if (auto* button = qobject_cast<QAbstractButton*>(widget); button != nullptr && button->isCheckable()) {
                button->setChecked(wParam == static_cast<WPARAM>(BST_CHECKED));
            }
            return 0;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of the command itself, so they are masked off:
            // 0xF063 becomes 0xF060, SC_CLOSE.
            switch (static_cast<UINT>(wParam) & 0xFFF0) {
                case SC_CLOSE:
                    // Sent as a message rather than closing the widget here, so that a WM_CLOSE
                    // handler of the window can decide.
                    return SendMessageW(hWnd, WM_CLOSE, 0, 0);
                case SC_MINIMIZE:
                    widget->showMinimized();
                    return 0;
                case SC_RESTORE:
                    widget->showNormal();
                    return 0;
                default:
                    return 0;  // no maximise box; moving and sizing belong to the window manager
            }
        default:
            break;
    }
    // Reached only by messages that the switch above did not answer, so the control procedures see
    // neither WM_SETTEXT nor WM_SETFONT.
    if (auto* combo = dynamic_cast<ComboBoxWidget*>(widget)) {
        return ComboBoxProc(combo, message, wParam, lParam);
    }
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        return ProgressProc(bar, message, wParam, lParam);
    }
    if (auto* list = qobject_cast<QTableWidget*>(widget)) {
        return ListProc(list, message, wParam, lParam);
    }
    return 0;
}

}  // namespace veldrin_ui::detail
