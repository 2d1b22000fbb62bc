#include "contacts/ui/ContactsIndexStrip.h"

#include "widgets/KeyboardAccess.h"
#include "widgets/ScreenSupport.h"

#include <QEvent>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

namespace contacts_ui {

ContactsIndexStrip::ContactsIndexStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("contactsIndexStrip"));
    if (parent) {
        parent->installEventFilter(this);
        followParent();
    }
}

bool ContactsIndexStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followParent();
    return QWidget::eventFilter(watched, event);
}

void ContactsIndexStrip::followParent()
{
    const QWidget* list = parentWidget();
    setGeometry(list->width() - kWidth, 0, kWidth, list->height());
    raise();
}

void ContactsIndexStrip::setDataSource(std::shared_ptr<contacts::ContactsSortedByNameDataSource> source, int tableTag)
{
    source_ = std::move(source);
    tableTag_ = tableTag;
    reload();
}

void ContactsIndexStrip::reload()
{
    const QStringList now = source_ ? source_->sectionIndexTitles(tableTag_) : QStringList();
    if (now == titles_)
        return;
    qDeleteAll(buttons_);
    buttons_.clear();
    titles_ = now;
    for (const QString& title : std::as_const(titles_)) {
        const bool search = source_ && source_->sectionForSectionIndexTitle(title) == kSearchSection;
        auto* button = new QToolButton(this);
        // The data source's search symbol is a picture character few fonts have; the strip draws
        // a magnifier of the common symbol fonts.
        button->setText(search ? QStringLiteral("\u2315") : title);
        button->setAutoRaise(true);
        // A pointer's shortcut down a long list: the keyboard has the search field and the
        // arrows, and 28 more Tab stops would only be in its way.
        button->setFocusPolicy(Qt::NoFocus);
        // The magnifier's thin strokes need a larger size than the letters to stand out.
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; color: rgb(18, 80, 140); "
                                             "font-size: %1px; font-weight: bold; background: transparent; }")
                                  .arg(search ? 14 : 9));
        widgets::nameControl(button, search ? widgets::localized("Search") : title);
        connect(button, &QToolButton::clicked, this, [this, title] { choose(title); });
        buttons_ << button;
        button->show();
    }
    layoutButtons();
}

QToolButton* ContactsIndexStrip::buttonFor(const QString& title) const
{
    const qsizetype at = titles_.indexOf(title);
    return at >= 0 ? buttons_.value(at) : nullptr;
}

void ContactsIndexStrip::choose(const QString& title)
{
    if (!source_)
        return;
    // A letter without contacts answers no section: the list stays where it is.
    const int section = source_->sectionForSectionIndexTitle(title);
    if (section >= kSearchSection)
        emit sectionChosen(section);
}

void ContactsIndexStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void ContactsIndexStrip::layoutButtons()
{
    if (buttons_.isEmpty())
        return;
    const int step = std::max(1, height() / int(buttons_.size()));
    for (int i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setGeometry(0, i * step, width(), step);
}

} // namespace contacts_ui
