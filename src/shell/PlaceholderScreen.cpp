/*
 * Builds a centred two-line page: a translated title over a smaller fixed note. The labels have no
 * layout, so resizeEvent places them again for each new size.
 */
#include "shell/PlaceholderScreen.h"

#include "widgets/ViewTags.h"

#include <QCoreApplication>
#include <QLabel>

namespace shell {

PlaceholderScreen::PlaceholderScreen(const QString& screenName, const QString& title, const QString& badgeKey,
                                     QWidget* parent)
    : QWidget(parent)
    , screenName_(screenName)
    , badgeKey_(badgeKey)
{
    setObjectName(screenName);
    titleLabel_ = new QLabel(QCoreApplication::translate("Localizable", title.toUtf8().constData()), this);
    QFont big = titleLabel_->font();
    big.setPixelSize(24);
    big.setBold(true);
    titleLabel_->setFont(big);
    titleLabel_->setAlignment(Qt::AlignCenter);
    widgets::setTextColor(titleLabel_, QBrush(QColor(60, 62, 70)));
    noteLabel_ = new QLabel(QCoreApplication::translate("Localizable", "This page comes with a later version."), this);
    QFont small = noteLabel_->font();
    small.setPixelSize(13);
    noteLabel_->setFont(small);
    noteLabel_->setAlignment(Qt::AlignCenter);
    noteLabel_->setWordWrap(true);
    widgets::setTextColor(noteLabel_, QBrush(QColor(110, 112, 120)));
}

// Reads the label, so the caller gets the translated text, not the string given to the
// constructor.
QString PlaceholderScreen::title() const { return titleLabel_->text(); }

// Both labels hang from the middle line: at a height of 480 the title covers y 190 to 226 and the
// note 230 to 270.
void PlaceholderScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    titleLabel_->setGeometry(20, height() / 2 - 50, width() - 40, 36);
    noteLabel_->setGeometry(20, height() / 2 - 10, width() - 40, 40);
}

} // namespace shell
