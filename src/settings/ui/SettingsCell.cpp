/*
 * Draws one settings row and turns taps, keys and typing into calls on two delegates. setItemInfo
 * copies the item's fields, then checkItemType lays the row out by type: a show method hides the
 * content views and reveals those needed, and texts, images and geometry follow. A resize repeats
 * the layout from item_. Typing is filtered by ChangeFilter through acceptsChange and reported to
 * delegate_ when the field loses focus, a switch reports at once, and taps on the row go to
 * proxyDelegate_ with tag_.
 */
#include "settings/ui/SettingsCell.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "settings/Keys.h"
#include "settings/SettingsScreenItemInfo.h"
#include "settings/SettingsWrapper.h"
#include "settings/UtilsSettings.h"
#include "settings/ui/SettingsCellDelegate.h"
#include "settings/ui/SettingsScreen.h"
#include "settings/ui/TapRecognizer.h"
#include "widgets/GUICustomizer.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/PlainLabel.h"
#include "widgets/SettingsImages.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/UIQNDAlertView.h"
#include "widgets/UnderlayedStripe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QToolButton>
#include <QValidator>

using settings::SettingsScreenItemInfo;
using settings::SettingsWrapper;

namespace settings_ui {

namespace {
bool tablet() { return widgets::Environment::isTablet(); }
// Chooses between two measures, the phone's first and the tablet's second.
int pick(int phone, int pad) { return tablet() ? pad : phone; }

const QString kValueWell = QStringLiteral("QLineEdit { background: rgb(44, 62, 80); color: white; }");

bool isDecimalSeparator(QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(','); }

// Turns each edit of the field into the change of one range, which the cell accepts or refuses.
class ChangeFilter : public QValidator {
public:
    // The field already holds the new text while it validates: the text before the edit is kept
    // from the last change the field made.
    ChangeFilter(SettingsCell* cell, QLineEdit* field)
        : QValidator(field)
        , cell_(cell)
    {
        // Text set by the program arrives here as well as typing, so the next edit is compared
        // with what the field really held.
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { accepted_ = text; });
    }

    State validate(QString& input, int&) const override
    {
        // Strips the common beginning and end to find the changed range. From "12.5" to "12.35"
        // the prefix is 3 and the suffix 1, which leaves the replacement "3" at position 3 with 0
        // characters removed.
        const QString old = accepted_;
        int prefix = 0;
        const int shorter = int(std::min(old.size(), input.size()));
        while (prefix < shorter && old[prefix] == input[prefix])
            ++prefix;
        int suffix = 0;
        // The bound keeps the suffix from running into the prefix. From "11" to "111" the prefix
        // already takes both old characters, so the suffix is 0 and the replacement "1"; otherwise
        // the removed length would turn negative.
        while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == input[input.size() - 1 - suffix])
            ++suffix;
        const QString replacement = input.mid(prefix, input.size() - prefix - suffix);
        // An edit that adds nothing is a deletion and passes without asking the cell.
        if (replacement.isEmpty())
            return Acceptable;
        // Invalid makes the line edit take the user's edit back.
        return cell_->acceptsChange(old, prefix, int(old.size()) - prefix - suffix, replacement) ? Acceptable : Invalid;
    }

private:
    // This validator is a child of the field and the field a child of the cell, so it is deleted
    // along with the cell it points to.
    SettingsCell* cell_;
    QString accepted_;
};

QString textOf(const QVariant& value)
{
    // A whole double is printed as an integer, so that a large one such as 10000000000 keeps its
    // plain digits; 2.5 goes on to toString.
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        if (number == double(qint64(number)))
            return QString::number(qint64(number));
    }
    return value.toString();
}
} // namespace

SettingsCell::SettingsCell(const QString& reuseIdentifier, QWidget* parent)
    : widgets::FixedTableViewCell(reuseIdentifier, parent)
{
    roundedView_ = new QWidget(this);
    roundedView_->setObjectName(QStringLiteral("roundedView"));
    // Passive views let the pointer through, so that a press on them reaches the cell and counts
    // as a tap on the row.
    roundedView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    stripe_ = new widgets::UnderlayedStripe(this);
    stripe_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLabel_ = new QLabel(this);
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    valueTextField_ = new QLineEdit(this);
    valueTextField_->setFrame(false);
    // The value sits in a dark well of its own and is written in white, as the appearance object
    // has it (a field without a frame draws no background of itself).
    valueTextField_->setStyleSheet(kValueWell);
    valueTextField_->setTextMargins(6, 0, 6, 0);
    valueTextField_->setValidator(new ChangeFilter(this, valueTextField_));
    // The field's focus events reach eventFilter this way, which is where editing begins and ends.
    valueTextField_->installEventFilter(this);
    imitationPlaceholder_ = new QLabel(this);
    imitationPlaceholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    imitationPlaceholder_->setIndent(8);
    imitationPlaceholder_->setStyleSheet(QStringLiteral("color: rgb(170, 180, 190); background: transparent;"));
    actionButton_ = new QToolButton(this);
    actionButton_->setAutoRaise(true);
    actionButton_->setIconSize(QSize(26, 26));
    infoImage_ = new QToolButton(this);
    infoImage_->setText(QStringLiteral("i"));
    infoImage_->setAutoRaise(true);
    // Read on the cell's light row whatever colour the cell's own texts take, enabled or not.
    infoImage_->setStyleSheet(
        QStringLiteral("QToolButton, QToolButton:disabled { color: rgb(50, 50, 50); font-weight: bold; }"));
    widgets::makeKeyboardReachable(actionButton_);
    widgets::makeAccessibleButton(infoImage_, QCoreApplication::translate("Localizable", "More information"));
    choosenValueLabel_ = new QLabel(this);
    choosenValueTextField_ = new QLineEdit(this);
    choosenValueTextField_->setFrame(false);
    choosenValueTextField_->setReadOnly(true);
    choosenValueTextField_->setAttribute(Qt::WA_TransparentForMouseEvents);
    choosenValueTextField_->setStyleSheet(QStringLiteral("background: transparent;"));
    miscImage_ = new QLabel(this);
    underline_ = new QWidget(this);
    underline_->hide();
    reorderControl_ = new QLabel(QStringLiteral("\u2261"), this);
    reorderControl_->setAttribute(Qt::WA_TransparentForMouseEvents);
    reorderControl_->hide();

    connect(actionButton_, &QToolButton::clicked, this, [this] { actionPressed(); });
    connect(infoImage_, &QToolButton::clicked, this, [this] { showHint(); });
    // Return just gives up the focus; the focus-out event that follows reports the value.
    connect(valueTextField_, &QLineEdit::returnPressed, this, [this] { valueTextField_->clearFocus(); });
    // Text that arrives without editing (assistive technology sets it) hides the placeholder too.
    connect(valueTextField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            imitationPlaceholder_->hide();
    });
    // The content views stay hidden until setItemInfo supplies an item type.
    showNone();
}

SettingsCell::~SettingsCell()
{
    // During editing the recognizer holds a callback that captures this cell, so it has to be
    // withdrawn before the cell goes. The delegate is called here and must therefore still exist.
    if (delegate_ && delegate_->tapRecognizer())
        delegate_->tapRecognizer()->removeTarget(this);
}

void SettingsCell::setItemInfo(const std::shared_ptr<SettingsScreenItemInfo>& item, SettingsCellDelegate* delegate)
{
    delegate_ = delegate;
    item_ = item;
    roundedView_->lower();
    valueTextField_->setAttribute(Qt::WA_InputMethodEnabled, true);
    valueTextField_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // A null item leaves the row's other fields as they were, and resizeEvent then skips the
    // layout.
    if (!item)
        return;
    const QString hint = item->hint();
    hint_ = hint.isEmpty() ? QString() : hint;
    infoImage_->setVisible(!hint_.isEmpty());
    valueType_ = item->valueType();
    itemType_ = item->type();
    key_ = item->keyName().isEmpty() ? QString() : item->keyName();
    placeholder_ = item->placeholder();
    // Comes after the fields above because the layout reads them: placeValueField looks at hint_,
    // for instance. placeInfoButton follows, as it needs the row height and has to know whether
    // the action button is shown.
    checkItemType(*item);
    placeInfoButton();
}

// The info button goes to the lower left on stripe rows that open a choice or a screen, to the
// left of the action button where one is shown, and otherwise to the right end.
void SettingsCell::placeInfoButton()
{
    if (hint_.isEmpty()) {
        infoImage_->hide();
        return;
    }
    const int size = 22;
    if (itemType_ == settings::ssiitChoose || itemType_ == settings::ssiitScreenProxy)
        infoImage_->setGeometry(8, std::max(rowHeight_ - size, 0), size, size);
    else if (actionButton_->isVisibleTo(this))
        infoImage_->setGeometry(width() - 45 - size - 6, (std::max(rowHeight_, size) - size) / 2, size, size);
    else
        infoImage_->setGeometry(width() - size - 5, (std::max(rowHeight_, size) - size) / 2, size, size);
    infoImage_->show();
    infoImage_->raise();
}

void SettingsCell::setActionImage(const QString& name, int tag)
{
    // A choice's mark is shown by a button the row switches off (the row takes the tap): it keeps
    // its colours rather than the style's faint disabled grey.
    const QPixmap picture = QPixmap::fromImage(widgets::SettingsImages::named(name));
    QIcon icon(picture);
    icon.addPixmap(picture, QIcon::Disabled);
    actionButton_->setIcon(icon);
    // The name and tag are kept as properties of the button. For a switch the tag is its state, 1
    // for on and 0 for off, and valueChanged reads it back.
    actionButton_->setProperty("imageName", name);
    actionButton_->setProperty("tag", tag);
}

int SettingsCell::actionButtonTag() const { return actionButton_->property("tag").toInt(); }
QString SettingsCell::actionButtonImageName() const { return actionButton_->property("imageName").toString(); }

// Gives the rounded background its height and raises the row height to match. On a phone row 320
// wide a height of 45 gives the rectangle 5, 2, 310, 45.
void SettingsCell::setRoundedHeight(int phone, int pad)
{
    rowHeight_ = std::max(rowHeight_, pick(phone, pad));
    roundedView_->setGeometry(5, 2, width() - 10, pick(phone, pad));
}

// Reads the rectangle of roundedView_, so setRoundedHeight must come first; placeValueField comes
// afterwards because it starts where the title ends.
void SettingsCell::placeTitleAfterLeftMargin()
{
    QFont font = titleLabel_->font();
    font.setPointSizeF(pick(15, 19));
    const int textWidth = QFontMetrics(font).horizontalAdvance(titleLabel_->text()) + 4;
    const QRect r = roundedView_->geometry();
    titleLabel_->setGeometry(r.x() + pick(10, 20), r.y(), textWidth, r.height());
}

// The label must already have its final width and font. What is cut off remains available in the
// tooltip and the accessible name.
void SettingsCell::elide(QLabel* label, const QString& text)
{
    // A label's default indent is -1, which would add a pixel to the room, hence the floor of 0.
    const QString shown
        = QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, label->width() - std::max(label->indent(), 0));
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : widgets::plainToolTip(text));
    label->setAccessibleName(text);
}

void SettingsCell::placeValueField()
{
    const QRect r = roundedView_->geometry();
    // A row with a hint keeps the right end for its info button.
    const int right = (tablet() ? std::min(width(), 768) : width()) - pick(5, 10) - (hint_.isEmpty() ? 0 : 24);
    // The field starts 8 pixels after the title, but not left of a fixed column, and keeps at
    // least 40 pixels. On a phone row 320 wide without a hint, right is 315: a title ending at 60
    // gives x = 105 and a width of 210, one ending at 300 gives x = 275 and a width of 40.
    const int x = std::min(std::max(titleLabel_->geometry().right() + 8, r.x() + pick(100, 180)), right - 40);
    valueTextField_->setGeometry(x, r.y(), right - x, r.height());
    imitationPlaceholder_->setGeometry(valueTextField_->geometry());
}

void SettingsCell::layoutStripe(int phone, int pad)
{
    rowHeight_ = std::max(rowHeight_, pick(phone, pad));
    stripe_->setFrame(QRect(0, 0, width(), pick(phone, pad)));
    const int size = 30;
    // The button is centred in a 64 pixel area at the left and moved 2 to the right: x = 32 - 15 +
    // 2 = 19, and on a phone stripe of 60 y = 30 - 15 = 15.
    actionButton_->setGeometry(pick(64, 64) / 2 - size / 2 + 2, pick(phone, pad) / 2 - size / 2, size, size);
    // The stripe covers the same area, so the button has to be lifted above it to be seen and
    // clicked.
    actionButton_->raise();
}

// Lays the row out from scratch for the item's type, both for a new item and on a resize, so it
// must give the same result when repeated. An unsupported type raises ProgrammingError, which
// resizeEvent catches and setItemInfo lets through to its caller.
void SettingsCell::checkItemType(const SettingsScreenItemInfo& item)
{
    // setRoundedHeight and layoutStripe can only raise the height, so without this reset a reused
    // row would keep the height of a taller type.
    rowHeight_ = 0;
    titleLabel_->setText(item.title());
    // The row's small button shows only an image, and the field sits beside its title: both are
    // read as the row's title.
    widgets::nameControl(actionButton_, item.title());
    widgets::nameControl(valueTextField_, item.title());
    widgets::nameControl(choosenValueTextField_, item.title());
    // A row without a control of its own (a choice, a link, a button) takes the keyboard itself.
    const bool rowIsTheControl = item.type() == settings::ssiitChooseItem || item.type() == settings::ssiitLink
        || (item.type() == settings::ssiitButton && !item.title().startsWith(QLatin1Char('>')));
    // keyPressEvent looks at this policy to decide whether Return, Enter and Space tap the row.
    setFocusPolicy(rowIsTheControl ? Qt::TabFocus : Qt::NoFocus);
    if (rowIsTheControl)
        setAccessibleName(item.title());
    switch (item.type()) {
    case settings::ssiitEditableValue:
        if (valueType_ == settings::vviBool)
            checkItemEditableBool(item);
        else if (valueType_ == settings::vviCountry)
            showCountry(item.value());
        else
            checkItemEditableOther(item);
        break;
    case settings::ssiitNoneditableValue:
        if (valueType_ == settings::vviBool) {
            showOnlyValueSwitch();
            setActionImage(item.value().toBool() ? QStringLiteral("accept_icon") : QStringLiteral("circle_icon"),
                           item.value().toBool() ? 1 : 0);
            // The mark just shows the value: a disabled button sends no clicked signal, so
            // valueChanged is not reached.
            actionButton_->setEnabled(false);
            setRoundedHeight(45, 75);
            placeTitleAfterLeftMargin();
            actionButton_->setGeometry(width() - 45, roundedView_->y() + (roundedView_->height() - 30) / 2, 30, 30);
        } else if (valueType_ == settings::vviCountry) {
            showCountry(item.value());
        } else {
            checkItemEditableOther(item);
            // Must follow the call above, which sets the enabled state from the item.
            valueTextField_->setEnabled(false);
        }
        break;
    case settings::ssiitTextLabel: {
        showOnlyTitleLabel();
        setRoundedHeight(pick(30, 35), pick(30, 35));
        const int left = tablet() ? 0 : 10;
        // The width is set before elide, which shortens the title to it. On a phone row 320 wide
        // the label gets 320 - 20 = 300; a very narrow row still gets 40.
        titleLabel_->setGeometry(left, roundedView_->y(), std::max(width() - 2 * left, 40), pick(30, 35));
        elide(titleLabel_, item.title());
        break;
    }
    case settings::ssiitScreenProxy:
        showOnlyTitleAndRoundedView();
        layoutStripe(60, 90);
        stripe_->setRightText(item.title());
        setActionImage(QStringLiteral("details_icon"), 0);
        break;
    case settings::ssiitButton:
        // A leading ">" is a mark rather than part of the title: it selects the stripe look and is
        // cut off before the title is shown.
        if (item.title().startsWith(QLatin1Char('>'))) {
            showOnlyTitleAndRoundedView();
            layoutStripe(60, 90);
            stripe_->setRightText(item.title().mid(1));
            // The whole stripe is the button, named by the title it shows (without its mark):
            // a pointer or the focus ring finds it where its title is.
            actionButton_->setGeometry(stripe_->geometry());
            widgets::nameControl(actionButton_, item.title().mid(1));
        } else {
            // No tool button is shown here; the row itself takes the tap or the key and passes it
            // on through rowTapped.
            showOnlyValueLabelButtonAndRoundedView();
            setRoundedHeight(45, 75);
            titleLabel_->setGeometry(roundedView_->geometry());
            titleLabel_->setAlignment(Qt::AlignCenter);
        }
        break;
    case settings::ssiitLink:
        showOnlyValueCustomLabel();
        setRoundedHeight(45, 75);
        placeTitleAfterLeftMargin();
        placeValueField();
        // The address is shown whole when it fits, else shortened with an ellipsis; the whole
        // address stays in its tooltip and description.
        {
            const QString address = item.value().toString();
            const QMargins margins = valueTextField_->textMargins();
            const int room = valueTextField_->width() - margins.left() - margins.right() - 8;
            // The shortened text is for display: the field is disabled, and commitEditing passes
            // over rows that are not editable values, so it is not reported as the value.
            valueTextField_->setText(
                QFontMetrics(valueTextField_->font()).elidedText(address, Qt::ElideRight, std::max(room, 20)));
            valueTextField_->setToolTip(widgets::plainToolTip(address));
            valueTextField_->setAccessibleDescription(address);
        }
        valueTextField_->setCursorPosition(0);
        break;
    case settings::ssiitChoose: {
        showTitleAndChoosenValueAndRoundedView();
        layoutStripe(60, 90);
        stripe_->setRightText(item.title());
        stripe_->rightLabel()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setActionImage(QStringLiteral("details_icon"), 0);
        choosenValueTextField_->setText(SettingsWrapper::getDescriptionOfCurrentValueFor(item.keyName()));
        choosenValueTextField_->setGeometry(10, pick(60, 90), width() - 20, pick(15, 40));
        // Stripe and value line together: 60 + 15 = 75 on a phone, 90 + 40 = 130 on a tablet.
        rowHeight_ = pick(75, 130);
        break;
    }
    case settings::ssiitChooseItem: {
        showOnlyTitleAndAccesoryMark();
        setRoundedHeight(45, 75);
        placeTitleAfterLeftMargin();
        // Without a delegate, a parent screen or a chosen item the row carries no mark. smartEqual
        // lets the number 2 match a choice written as "2".
        bool chosen = false;
        if (delegate_)
            if (SettingsScreen* parent = delegate_->parentScreen())
                if (const auto choosen = parent->choosen())
                    chosen = settings::UtilsSettings::smartEqual(item.value(), choosen->value());
        setActionImage(QStringLiteral("accept_icon"), chosen ? 1 : 0);
        actionButton_->setVisible(chosen);
        actionButton_->setGeometry(width() - 45, roundedView_->y() + (roundedView_->height() - 30) / 2, 30, 30);
        break;
    }
    default: core::ProgrammingError::raise(QStringLiteral("unsupprted item type"));
    }
}

void SettingsCell::checkItemEditableBool(const SettingsScreenItemInfo& item)
{
    showOnlyValueSwitch();
    // A disabled item shows as off even when its stored value is true.
    const bool on = item.value().toBool() && item.isEnabled();
    setActionImage(on ? QStringLiteral("accept_icon") : QStringLiteral("circle_icon"), on ? 1 : 0);
    actionButton_->setEnabled(item.isEnabled());
    actionButton_->setAccessibleDescription(on ? QCoreApplication::translate("Localizable", "On")
                                               : QCoreApplication::translate("Localizable", "Off"));
    setRoundedHeight(45, 75);
    placeTitleAfterLeftMargin();
    actionButton_->setGeometry(width() - 45, roundedView_->y() + (roundedView_->height() - 30) / 2, 30, 30);
}

// Shared by editable and read-only values. The text is filled in before the placeholder is
// decided, because the placeholder depends on whether the field is empty.
void SettingsCell::checkItemEditableOther(const SettingsScreenItemInfo& item)
{
    showOnlyValueTextField();
    checkValueType(item);
    // showOnlyValueTextField has just enabled the field through defaultCellUI, so the item's own
    // state is applied after it.
    valueTextField_->setEnabled(item.isEnabled());
    setRoundedHeight(45, 75);
    placeTitleAfterLeftMargin();
    placeValueField();
    const bool empty = valueTextField_->text().isEmpty();
    imitationPlaceholder_->setText(placeholder_);
    // For a value type that checkValueType does not know, the field has been hidden again; the
    // last test keeps the placeholder from appearing alone.
    imitationPlaceholder_->setVisible(!placeholder_.isEmpty() && empty && valueTextField_->isVisibleTo(this));
    imitationPlaceholder_->raise();
}

void SettingsCell::checkValueType(const SettingsScreenItemInfo& item)
{
    // A reused row may have shown a password before, so the echo mode is put back first.
    valueTextField_->setEchoMode(QLineEdit::Normal);
    switch (item.valueType()) {
    case settings::vviTextual:
        valueTextField_->setText(item.value().toString());
        keyboardType_ = 0;
        break;
    case settings::vviNumber:
        valueTextField_->setText(textOf(item.value()));
        keyboardType_ = 5;
        break;
    case settings::vviPassword:
        valueTextField_->setText(item.value().toString());
        valueTextField_->setEchoMode(QLineEdit::Password);
        keyboardType_ = 0;
        break;
    case settings::vviDigits:
        valueTextField_->setText(textOf(item.value()));
        keyboardType_ = 4;
        break;
    case settings::vviPhoneNo:
        valueTextField_->setText(textOf(item.value()));
        keyboardType_ = 5;
        break;
    // showNone leaves an unsupported value type without visible content, and shownText_ and the
    // input hints keep their earlier values.
    default: showNone(); return;
    }
    // commitEditing compares the field with this text to tell an edit from a value that was merely
    // shown.
    shownText_ = valueTextField_->text();
    // A long value shows its beginning.
    valueTextField_->setCursorPosition(0);
    // A keyboard type given by the item takes precedence over the one chosen from the value type
    // above.
    if (item.keyboardType().isValid())
        keyboardType_ = item.keyboardType().toInt();
    // Type 4 asks for digits and 5 for dialable characters; other types add no restriction. The
    // hints merely steer an input method, and the filtering itself is done in acceptsChange.
    Qt::InputMethodHints hints = Qt::ImhNoPredictiveText;
    if (keyboardType_ == 4)
        hints |= Qt::ImhDigitsOnly;
    else if (keyboardType_ == 5)
        hints |= Qt::ImhDialableCharactersOnly;
    valueTextField_->setInputMethodHints(hints);
}

// The transform turns the stored value into a map of texts and a picture. An empty map leads to
// "No country", with the second line and the picture cleared of what a reused row may have shown.
void SettingsCell::showCountry(const QVariant& value)
{
    showNone();
    rowHeight_ = pick(60, 90);
    const QVariantMap country = core::Transform::transform(value, settings::kCommonCntryTrRev).toMap();
    if (!country.isEmpty()) {
        titleLabel_->setText(country.value(QStringLiteral("cn")).toString());
        choosenValueLabel_->setText(QStringLiteral("%1 (%2)").arg(country.value(QStringLiteral("co")).toString(),
                                                                  country.value(QStringLiteral("cc")).toString()));
        const QVariant flag = country.value(QStringLiteral("cf"));
        // A value that is no image sets an empty pixmap, so that an earlier country's picture does
        // not remain.
        miscImage_->setPixmap(flag.canConvert<QImage>() ? QPixmap::fromImage(flag.value<QImage>()) : QPixmap());
    } else {
        titleLabel_->setText(SettingsWrapper::localized(QStringLiteral("No country")));
        choosenValueLabel_->clear();
        miscImage_->clear();
    }
    stripe_->setFrame(QRect(0, 0, width(), rowHeight_));
    if (auto customizer = widgets::GUICustomizer::fromRegistry())
        customizer->customizeSettingsHeader(stripe_);
    // The stripe serves as background. On a phone the row is 60 high: the picture starts at (60 -
    // 30) / 2 = 15, the title takes 28 pixels from 5, and the second line takes 25 from 30.
    miscImage_->setGeometry(15, (rowHeight_ - 30) / 2, 40, 30);
    titleLabel_->setGeometry(70, 5, width() - 80, rowHeight_ / 2 - 2);
    choosenValueLabel_->setGeometry(70, rowHeight_ / 2, width() - 80, rowHeight_ / 2 - 5);
    stripe_->show();
    titleLabel_->show();
    choosenValueLabel_->show();
    miscImage_->show();
}

// Flips the switch shown on the button first, then reports the new state read back from its tag.
// The last argument is true here and false when a text edit is reported.
void SettingsCell::valueChanged()
{
    if (actionButtonTag() == 1)
        setActionImage(QStringLiteral("circle_icon"), 0);
    else
        setActionImage(QStringLiteral("accept_icon"), 1);
    if (delegate_)
        delegate_->valueChanged(QVariant(actionButtonTag() == 1), key_, true);
}

void SettingsCell::showHint()
{
    auto* alert = new widgets::UIQNDAlertView(SettingsWrapper::localized(QStringLiteral("Hint")), hint_, nullptr,
                                              SettingsWrapper::localized(QStringLiteral("OK")), {});
    alert->show();
}

// Tells the proxy delegate which kind of row was tapped. Types without a case make no call here,
// but rowTapped still sends didSelectRow for them.
void SettingsCell::proxyScreenTaped()
{
    if (!proxyDelegate_)
        return;
    switch (itemType_) {
    case settings::ssiitScreenProxy: proxyDelegate_->didSelectScreenProxy(tag_); break;
    case settings::ssiitChoose: proxyDelegate_->didSelectChoose(tag_); break;
    case settings::ssiitEditableValue: proxyDelegate_->didSelectEdit(tag_); break;
    default: break;
    }
}

void SettingsCell::viewTapped()
{
    // A tap elsewhere in the view ends the editing: losing the focus leads through eventFilter to
    // textFieldDidEndEditing.
    if (valueTextField_->hasFocus())
        valueTextField_->clearFocus();
}

// The same test as for typing, for a caller that names the changed range itself; the range refers
// to the field's current text.
bool SettingsCell::shouldChangeCharacters(int start, int length, const QString& replacement)
{
    return acceptsChange(valueTextField_->text(), start, length, replacement);
}

// Decides whether a replacement may go into the text as it was before the edit. The text has to be
// passed in, because the field already holds the new one while its validator runs.
bool SettingsCell::acceptsChange(const QString& before, int start, int length, const QString& replacement)
{
    // A line break ends the editing instead of entering the text.
    if (replacement == QLatin1String("\n")) {
        valueTextField_->clearFocus();
        return false;
    }
    if (replacement.isEmpty())
        return true;
    // What is left once the replaced range is gone. Replacing the point of "1.5" by a comma leaves
    // "15", so the old separator no longer counts against the new one.
    const QString text = QString(before).remove(start, length);
    switch (valueType_) {
    case settings::vviNumber: {
        // Digits, a leading minus, and one decimal separator per field.
        int separators = int(std::count_if(text.cbegin(), text.cend(), isDecimalSeparator));
        for (int i = 0; i < replacement.size(); ++i) {
            if (replacement[i].isDigit() || (i == 0 && replacement[i] == QLatin1Char('-')))
                continue;
            // With "1.5" in the field one separator is already counted, so adding a comma makes
            // two and is refused.
            if (!isDecimalSeparator(replacement[i]) || ++separators > 1)
                return false;
        }
        return true;
    }
    case settings::vviPhoneNo:
        imitationPlaceholder_->hide();
        // One unsuitable character refuses the whole change: pasting "12a" adds nothing, not even
        // the 12. Digit fields work the same way.
        for (QChar c : replacement)
            if (!QStringLiteral("0123456789+#*").contains(c))
                return false;
        return true;
    case settings::vviDigits:
        for (QChar c : replacement)
            if (!QStringLiteral("0123456789").contains(c))
                return false;
        return true;
    default: return true;
    }
}

void SettingsCell::textFieldDidBeginEditing()
{
    imitationPlaceholder_->hide();
    // The caret goes to the end without selecting, so that typing adds to the value instead of
    // replacing it.
    valueTextField_->end(false);
    if (delegate_ && delegate_->tapRecognizer() && delegate_->view()) {
        // While the field is being edited, taps in the delegate's view lead to viewTapped.
        // textFieldDidEndEditing and the destructor withdraw this target.
        delegate_->tapRecognizer()->addTarget(this, [this] { viewTapped(); });
        delegate_->tapRecognizer()->addToView(delegate_->view());
    }
}

// Runs on a loss of focus, whether or not the text has changed, and from commitEditing. It
// withdraws the tap target and reports the value converted by its type.
void SettingsCell::textFieldDidEndEditing()
{
    const QString text = valueTextField_->text();
    if (text.isEmpty() && !placeholder_.isEmpty())
        imitationPlaceholder_->show();
    if (delegate_) {
        QVariant reported;
        switch (valueType_) {
        case settings::vviNumber: {
            bool ok = false;
            // A comma is read as the decimal point, so "2,5" is reported as 2.5. Text that is no
            // number, such as an empty field or a lone minus, is reported as an empty text.
            const double number = QLocale::c().toDouble(QString(text).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
            reported = ok ? QVariant(number) : QVariant(QString());
            break;
        }
        case settings::vviTextual:
        case settings::vviPassword:
        case settings::vviDigits:
        case settings::vviPhoneNo: reported = text; break;
        // For other value types reported stays invalid, and the delegate is not told.
        default: break;
        }
        // Copied beforehand, so that the call at the end uses the edited row's key and delegate
        // and reads no member afterwards, even if the delegate gives this row another item
        // meanwhile.
        const QString key = key_;
        auto* delegate = delegate_;
        auto* recognizer = delegate_->tapRecognizer();
        if (recognizer) {
            recognizer->removeTarget(this);
            recognizer->removeFromView();
        }
        // Set before the delegate is told, so that a commitEditing during or after the call finds
        // nothing new to report.
        shownText_ = text;
        if (reported.isValid())
            delegate->valueChanged(reported, key, false);
    }
}

// Reports a pending edit without waiting for the field to lose focus. Rows of other types, hidden
// or disabled fields and text equal to shownText_ are passed over.
void SettingsCell::commitEditing()
{
    if (itemType_ != settings::ssiitEditableValue || valueTextField_->isHidden() || !valueTextField_->isEnabled()
        || valueTextField_->text() == shownText_)
        return;
    textFieldDidEndEditing();
}

// Undoes what another type may have left in a reused row, such as the centred title of a button or
// the disabled field of a link, and hides the content views. The show methods that call it then
// reveal what they need.
void SettingsCell::defaultCellUI()
{
    titleLabel_->move(titleLabel_->x(), roundedView_->y());
    titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    valueTextField_->setEnabled(true);
    actionButton_->setEnabled(true);
    showNone();
}

void SettingsCell::showNone()
{
    // The info button and the reorder control are not in this list, since placeInfoButton and
    // setShowsReorderControl decide on them. The casts give the list a single element type.
    for (QWidget* view : {static_cast<QWidget*>(roundedView_), static_cast<QWidget*>(titleLabel_),
                          static_cast<QWidget*>(valueTextField_), static_cast<QWidget*>(actionButton_),
                          static_cast<QWidget*>(choosenValueLabel_), static_cast<QWidget*>(stripe_),
                          static_cast<QWidget*>(imitationPlaceholder_), static_cast<QWidget*>(choosenValueTextField_),
                          static_cast<QWidget*>(miscImage_)})
        view->hide();
}

void SettingsCell::showOnlyTitleLabel()
{
    defaultCellUI();
    roundedView_->show();
    titleLabel_->show();
}

void SettingsCell::showOnlyValueTextField()
{
    defaultCellUI();
    roundedView_->show();
    titleLabel_->show();
    valueTextField_->show();
}

void SettingsCell::showOnlyValueSwitch()
{
    defaultCellUI();
    roundedView_->show();
    titleLabel_->show();
    actionButton_->show();
}

void SettingsCell::showOnlyValueCustomLabel()
{
    defaultCellUI();
    roundedView_->show();
    titleLabel_->show();
    valueTextField_->show();
    // Follows defaultCellUI, which enables the field; a link's address is shown but cannot be
    // edited.
    valueTextField_->setEnabled(false);
    titleLabel_->setStyleSheet(QStringLiteral("color: black;"));
    // A red dark enough to read on the white row.
    valueTextField_->setStyleSheet(QStringLiteral("color: rgb(190, 0, 0); background: transparent;"));
}

// Leaves the title on the rounded background as the visible content; the action button stays
// hidden as well as disabled.
void SettingsCell::showOnlyValueLabelButtonAndRoundedView()
{
    defaultCellUI();
    roundedView_->show();
    titleLabel_->show();
    actionButton_->setEnabled(false);
    titleLabel_->setStyleSheet(QStringLiteral("color: white;"));
}

// These rows are drawn on the stripe, and roundedView_ stays hidden.
void SettingsCell::showOnlyTitleAndRoundedView()
{
    defaultCellUI();
    actionButton_->show();
    stripe_->show();
    // The customizer is optional; without one the stripe keeps the look it has.
    if (auto customizer = widgets::GUICustomizer::fromRegistry())
        customizer->customizeSettingsHeader(stripe_);
}

void SettingsCell::showOnlyTitleAndAccesoryMark()
{
    defaultCellUI();
    titleLabel_->show();
    roundedView_->show();
    // The button is not shown here: checkItemType shows it afterwards for the chosen item. Being
    // disabled, it serves as a mark and not as a control.
    actionButton_->setEnabled(false);
}

void SettingsCell::showTitleAndChoosenValueAndRoundedView()
{
    defaultCellUI();
    actionButton_->show();
    stripe_->show();
    choosenValueLabel_->show();
    choosenValueTextField_->show();
    if (auto customizer = widgets::GUICustomizer::fromRegistry())
        customizer->customizeSettingsHeader(stripe_);
}

void SettingsCell::enableAll()
{
    valueTextField_->setEnabled(true);
    actionButton_->setEnabled(true);
}

// Lasts until the next layout that goes through defaultCellUI, which enables both controls again
// before the item's own state is applied.
void SettingsCell::enableNone()
{
    valueTextField_->setEnabled(false);
    actionButton_->setEnabled(false);
}

void SettingsCell::setShowsReorderControl(bool shows)
{
    // Uses the current width and row height, so the row has to be laid out before this is called.
    reorderControl_->setGeometry(width() - 28, 0, 24, std::max(rowHeight_, 20));
    reorderControl_->setVisible(shows);
    reorderControl_->raise();
}

bool SettingsCell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == valueTextField_) {
        if (event->type() == QEvent::FocusIn)
            textFieldDidBeginEditing();
        else if (event->type() == QEvent::FocusOut)
            textFieldDidEndEditing();
    }
    // The focus events are observed and then passed on to the base class instead of being
    // swallowed here.
    return widgets::FixedTableViewCell::eventFilter(watched, event);
}

void SettingsCell::mousePressEvent(QMouseEvent* event)
{
    pressed_ = true;
    // An accepted press makes Qt send the matching release to this cell; an ignored one would move
    // on to the parent.
    event->accept();
}

void SettingsCell::mouseReleaseEvent(QMouseEvent* event)
{
    // Moving off the row before letting go cancels the tap.
    if (!pressed_ || !rect().contains(event->position().toPoint()))
        return;
    pressed_ = false;
    event->accept();
    rowTapped();
}

void SettingsCell::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && focusPolicy() != Qt::NoFocus) {
        // The key's repeats are swallowed, so holding it down taps the row once.
        if (!event->isAutoRepeat())
            rowTapped();
        return;
    }
    widgets::FixedTableViewCell::keyPressEvent(event);
}

// The call for the row's type goes out first and didSelectRow second. The delegate is tested again
// because the first call runs its code.
void SettingsCell::rowTapped()
{
    proxyScreenTaped();
    if (proxyDelegate_)
        proxyDelegate_->didSelectRow(tag_);
}

void SettingsCell::actionPressed()
{
    // Only a switch's button holds a value; on a row that opens something it is the way in.
    const bool opens = itemType_ == settings::ssiitScreenProxy || itemType_ == settings::ssiitChoose
        || itemType_ == settings::ssiitButton || itemType_ == settings::ssiitChooseItem;
    if (opens)
        rowTapped();
    else
        valueChanged();
}

void SettingsCell::resizeEvent(QResizeEvent* event)
{
    widgets::FixedTableViewCell::resizeEvent(event);
    // The views are placed by fixed coordinates derived from the width, so a resize needs a full
    // new layout, but there is nothing to lay out before an item is set.
    if (!item_)
        return;
    // Qt does not support exceptions leaving an event handler, so an unsupported item type is
    // logged here.
    try {
        checkItemType(*item_);
        placeInfoButton();
    } catch (const core::ProgrammingError& error) {
        LOGE("Settings row %@ cannot be laid out: %@", key_, error.message());
    }
}

} // namespace settings_ui
