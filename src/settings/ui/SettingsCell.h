#pragma once
// One row of a generated settings screen: its look follows the item's type and value type; it
// lets the user edit text values (input filtered by value type) and toggle booleans, and
// reports edits to its delegate and taps that open other screens to its proxy delegate.
#include "widgets/FixedTableViewCell.h"

#include <QPointer>
#include <QVariant>
#include <memory>

class QLabel;
class QLineEdit;
class QToolButton;

namespace settings {
class SettingsScreenItemInfo;
}
namespace widgets {
class UnderlayedStripe;
}

namespace settings_ui {

class ProxyScreenDelegate;
class SettingsCellDelegate;

class SettingsCell : public widgets::FixedTableViewCell {
    Q_OBJECT
public:
    // reuseIdentifier: "RightSettingsCell", "LeftSettingsCell" or "CountrySettingsCell".
    explicit SettingsCell(const QString& reuseIdentifier, QWidget* parent = nullptr);
    ~SettingsCell() override;

    void setItemInfo(const std::shared_ptr<settings::SettingsScreenItemInfo>& item, SettingsCellDelegate* delegate);
    void setProxyDelegate(ProxyScreenDelegate* delegate) { proxyDelegate_ = delegate; }
    ProxyScreenDelegate* proxyDelegate() const { return proxyDelegate_; }
    SettingsCellDelegate* delegate() const { return delegate_; }
    // The row number the owner gives the cell.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    void checkItemType(const settings::SettingsScreenItemInfo& item);
    void checkItemEditableBool(const settings::SettingsScreenItemInfo& item);
    void checkItemEditableOther(const settings::SettingsScreenItemInfo& item);
    void checkValueType(const settings::SettingsScreenItemInfo& item);

    // The action button was tapped (toggles a boolean).
    void valueChanged();
    void showHint();
    void proxyScreenTaped();
    // What a tap on the row does (open its screen or chooser, run its button, choose its value);
    // the row's button and Enter or Space on the row do the same.
    void rowTapped();
    // The row's button: a switch flips its value, any other row acts as tapped.
    void actionPressed();
    void viewTapped();

    // The text-field delegate: a change of `range` (start, length) of the text into `replacement`.
    bool shouldChangeCharacters(int start, int length, const QString& replacement);
    // The same for a field that held `before` (the filter of the field itself).
    bool acceptsChange(const QString& before, int start, int length, const QString& replacement);
    void textFieldDidBeginEditing();
    void textFieldDidEndEditing();
    // Reports the field's text when it differs from what was last shown or reported: typed and
    // not yet reported (the field still has the focus), or set without keys by assistive
    // technology.
    void commitEditing();

    void showOnlyTitleLabel();
    void showOnlyValueTextField();
    void showOnlyValueSwitch();
    void showOnlyValueCustomLabel();
    void showOnlyValueLabelButtonAndRoundedView();
    void showOnlyTitleAndRoundedView();
    void showOnlyTitleAndAccesoryMark();
    void showTitleAndChoosenValueAndRoundedView();
    void showNone();
    void defaultCellUI();
    void enableAll();
    void enableNone();
    // The reorder handle of an ordered screen in editing mode.
    void setShowsReorderControl(bool shows);

    QWidget* roundedView() const { return roundedView_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLineEdit* valueTextField() const { return valueTextField_; }
    QToolButton* actionButton() const { return actionButton_; }
    int actionButtonTag() const;
    QString actionButtonImageName() const;
    QToolButton* infoImage() const { return infoImage_; }
    QLabel* imitationPlaceholder() const { return imitationPlaceholder_; }
    widgets::UnderlayedStripe* stripe() const { return stripe_; }
    QLabel* choosenValueLabel() const { return choosenValueLabel_; }
    QLineEdit* choosenValueTextField() const { return choosenValueTextField_; }
    QLabel* miscImage() const { return miscImage_; }
    QWidget* underline() const { return underline_; }
    QWidget* reorderControl() const { return reorderControl_; }

    QString key() const { return key_; }
    QString hint() const { return hint_; }
    int valueType() const { return valueType_; }
    int itemType() const { return itemType_; }
    // The keyboard the value field asks for (0 default, 4 number pad, 5 phone pad, ...).
    int keyboardType() const { return keyboardType_; }
    // Row height the cell was laid out for.
    int rowHeight() const { return rowHeight_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setActionImage(const QString& name, int tag);
    // Shows `text` in the label, cut with an ellipsis where it does not fit; the whole text is its
    // tooltip and accessible name.
    static void elide(QLabel* label, const QString& text);
    void showCountry(const QVariant& value);
    void setRoundedHeight(int phone, int tablet);
    void layoutStripe(int phone, int tablet);
    void placeTitleAfterLeftMargin();
    void placeValueField();
    void placeInfoButton();

    QWidget* roundedView_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLineEdit* valueTextField_ = nullptr;
    QToolButton* actionButton_ = nullptr;
    QToolButton* infoImage_ = nullptr;
    QLabel* imitationPlaceholder_ = nullptr;
    widgets::UnderlayedStripe* stripe_ = nullptr;
    QLabel* choosenValueLabel_ = nullptr;
    QLineEdit* choosenValueTextField_ = nullptr;
    QLabel* miscImage_ = nullptr;
    QWidget* underline_ = nullptr;
    QWidget* reorderControl_ = nullptr;

    std::shared_ptr<settings::SettingsScreenItemInfo> item_;
    SettingsCellDelegate* delegate_ = nullptr;
    ProxyScreenDelegate* proxyDelegate_ = nullptr;
    QString key_;
    QString hint_;
    QString placeholder_;
    // The field's text as the row last showed or reported it.
    QString shownText_;
    int valueType_ = 0;
    int itemType_ = 0;
    int keyboardType_ = 0;
    int tag_ = 0;
    int rowHeight_ = 0;
    bool pressed_ = false;
};

} // namespace settings_ui
