/*
 * Builds an alert as a dimmed, window-sized widget with a centred box. Rows added by the caller
 * stack downwards from offset_, and position_ holds the height they have used so far. The alert's
 * own buttons are created first, so show() moves them below those rows and sizes the box again;
 * rows therefore have to be added before show(). A click takes the alert off the screen and then
 * reports the button's index to the delegate.
 */
#include "widgets/UIQNDAlertView.h"

#include "widgets/KeyboardAccess.h"
#include "widgets/PlainLabel.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"
#include "widgets/ViewPresenter.h"
#include "widgets/ViewTags.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace widgets {

namespace {
const int LabelFontSize = 17;
const int ButtonHeight = 44;

QFont systemFont(int size, bool bold = false)
{
    QFont font;
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}
} // namespace

UIQNDAlertView::UIQNDAlertView(const QString& title, const QString& message, UIQNDAlertViewDelegate* delegate,
                               const QString& cancelButtonTitle, const QStringList& otherButtonTitles, QWidget* parent)
    : QWidget(parent)
    , delegate_(delegate)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The message label ends at y = 56, so rows start at 60; without a message the title ends at
    // 36 and rows start at 50. A null message counts as empty too.
    offset_ = message == QLatin1String("") ? 50 : 60;
    setBackground(this, QBrush(QColor(0, 0, 0, 100)));
    box_ = new QWidget(this);
    box_->setObjectName(QStringLiteral("alertBox"));
    setBackground(box_, QBrush(QColor(40, 44, 52, 240)));

    auto* titleLabel = widgets::plainLabel(title, box_);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setFont(systemFont(LabelFontSize, true));
    setTextColor(titleLabel, QBrush(Qt::white));
    titleLabel->setGeometry(12, 12, BoxWidth - 24, 24);
    auto* messageLabel = widgets::plainLabel(message, box_);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setFont(systemFont(LabelFontSize - 2));
    setTextColor(messageLabel, QBrush(Qt::white));
    messageLabel->setGeometry(12, 36, BoxWidth - 24, message.isEmpty() ? 0 : 20);

    QStringList titles;
    if (!cancelButtonTitle.isEmpty())
        titles << cancelButtonTitle;
    titles << otherButtonTitles;
    int y = int(offset_) + 4;
    // Indexes follow the titles list. Without a cancel title, 0 is the first of the other buttons,
    // and no button is bold.
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles[i], box_);
        button->setFont(systemFont(LabelFontSize, i == 0 && !cancelButtonTitle.isEmpty()));
        button->setGeometry(12, y, BoxWidth - 24, ButtonHeight - 4);
        connect(button, &QPushButton::clicked, this, [this, i] { clicked(i); });
        makeKeyboardReachable(button);
        alertButtons_ << button;
        y += ButtonHeight;
    }
    // With a message and two buttons, y runs 64, 108, 152, which makes a base height of 160.
    baseHeight_ = y + 8;
    layoutBox();
    // Esc is the cancel answer; an alert without one waits for a real choice.
    if (!cancelButtonTitle.isEmpty())
        closeOnEscape(this, [this] { clicked(0); });
    nameControl(box_, title);
}

UIQNDAlertView::~UIQNDAlertView() = default;

void UIQNDAlertView::layoutBox()
{
    const QRect window = Environment::keyWindowBounds();
    setGeometry(window);
    // Rows add their own height plus a tenth as slack: a base of 160 with 60 of rows gives 160 +
    // 60 + 6 = 226.
    const int height = int(baseHeight_ + position_ + position_ / 10);
    // The box is placed relative to this widget, which already covers the window, so the window's
    // own origin is left out.
    box_->setGeometry((window.width() - BoxWidth) / 2, (window.height() - height) / 2, BoxWidth, height);
}

void UIQNDAlertView::addLabel(const QString& text, qint64 tag)
{
    auto* label = widgets::plainLabel(text, box_);
    label->setGeometry(12, int(position_ + offset_), 260, 25);
    label->setFont(systemFont(LabelFontSize, true));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColor(label, QBrush(Qt::white));
    // Tag 0 means untagged, which keeps such labels out of the lookup in setParameter().
    if (tag != 0)
        setTag(label, tag);
    position_ += 30;
}

QLineEdit* UIQNDAlertView::addTextField(const QString& caption, const QString& placeHolder,
                                        Qt::InputMethodHints keyboardType, qint64 tag)
{
    // The caption advances position_ before the field reads it. In an alert with a message, the
    // first caption sits at y = 60, its field at 90 and the next row at 120. The caption stays
    // untagged so that the tag leads to the field.
    addLabel(caption, 0);
    auto* field = new QLineEdit(box_);
    field->setGeometry(12, int(position_ + offset_), 260, 25);
    setTag(field, tag);
    field->setInputMethodHints(keyboardType);
    field->setPlaceholderText(placeHolder);
    field->setFont(systemFont(LabelFontSize - 2));
    field->setAlignment(Qt::AlignLeft);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: rgba(56, 84, 135, 255); "
                                        "border-radius: 12px; padding: 0 8px; }"));
    // Return ends the editing, as the keyboard's return key resigns it.
    connect(field, &QLineEdit::returnPressed, field, &QWidget::clearFocus);
    position_ += 30;
    return field;
}

QPushButton* UIQNDAlertView::addButton(const QString& title, std::function<void()> action,
                                       const QString& backgroundImage, qint64 tag)
{
    auto* button = new QPushButton(title, box_);
    button->setGeometry(12, int(position_ + offset_), 260, 50);
    setTag(button, tag);
    button->setFont(systemFont(14, true));
    setTextColor(button, QBrush(Qt::white));
    const QImage image = ShellImages::named(backgroundImage);
    // When no image is found the button keeps the style's normal face.
    if (!image.isNull()) {
        setBackground(button, QBrush(image.scaled(260, 50)));
        button->setFlat(true);
    }
    makeKeyboardReachable(button);
    outlineOnFocus(button);
    if (action)
        connect(button, &QPushButton::pressed, this, [action] { action(); });
    position_ += 55;
    return button;
}

void UIQNDAlertView::addParameter(const QVariant& parameter, qint64 tag) { parametersDict_.insert(tag, parameter); }

// An unknown tag gives an invalid QVariant.
QVariant UIQNDAlertView::getParameterWithTag(qint64 tag) const { return parametersDict_.value(tag); }

void UIQNDAlertView::setParameter(const QVariant& parameter, qint64 tag)
{
    // A stored parameter takes precedence: a control with the same tag then keeps its text.
    if (parametersDict_.contains(tag)) {
        parametersDict_.insert(tag, parameter);
        return;
    }
    QWidget* view = viewWithTag(box_, tag);
    if (!view)
        return;
    // The exact class name is compared, so a subclass that reports its own name matches none of
    // the cases and stays unchanged.
    const QByteArray className = view->metaObject()->className();
    if (className == "QPushButton")
        static_cast<QPushButton*>(view)->setText(parameter.toString());
    else if (className == "QLineEdit")
        static_cast<QLineEdit*>(view)->setText(parameter.toString());
    else if (className == "QLabel")
        static_cast<QLabel*>(view)->setText(parameter.toString());
}

// Hides the non-virtual QWidget::show(); called through a QWidget pointer, the base version runs
// and the buttons are not moved. Positions are worked out from scratch, so a second call does not
// shift them further. With offset 60 and 60 of rows, the second button lands at 60 + 4 + 60 + 44 =
// 168.
void UIQNDAlertView::show()
{
    // The alert's own buttons move under the rows the caller added.
    for (QPushButton* button : alertButtons_)
        button->move(button->x(), int(offset_ + 4 + position_ + alertButtons_.indexOf(button) * ButtonHeight));
    baseHeight_ = int(offset_ + 4 + alertButtons_.size() * ButtonHeight + 8);
    layoutBox();
    if (const auto presenter = ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(this);
    else
        QWidget::show();
    if (!alertButtons_.isEmpty())
        alertButtons_.first()->setFocus(Qt::PopupFocusReason);
}

void UIQNDAlertView::clicked(int index)
{
    // Dismissal comes before the delegate call, so the delegate can present something else without
    // this step taking it away again.
    if (const auto presenter = ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
    else
        hide();
    // The delegate is not owned and may be null; otherwise it has to stay alive as long as the
    // alert can be clicked.
    if (delegate_)
        delegate_->alertView(this, index);
}

} // namespace widgets
