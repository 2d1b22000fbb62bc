/*
 * Gives heights and widgets for the entries in cache_, each of which is a day or a message.
 * Messages are read through their Qt properties: the type separates captions from bubbles, and the
 * start of the text picks the kind of bubble. heightForRow, canEditRow and cellForRow each make
 * the caption test themselves, so a new kind of row has to be added to all three.
 */
#include "messaging/ui/GroupChatMessageListDatasource.h"

#include "core/DateFormat.h"
#include "messaging/GroupChatMessage.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/ConversationViewAttachmentCell.h"
#include "messaging/ui/ConversationViewCell.h"
#include "widgets/ShellEnvironment.h"

#include <QFontDatabase>
#include <QLabel>
#include <algorithm>

namespace messaging {

namespace {

// Null counts as no chat message, so isMessage and reuseIdentifierFor accept null pointers.
bool isChatMessage(const QObject* message) { return message && message->property("type").toInt() == gcmtMessage; }

// The label has no parent; whoever takes the cell owns it.
QLabel* caption(const QString& identifier, const QString& text)
{
    auto* label = new QLabel;
    label->setObjectName(identifier);
    // Event texts carry names from the service: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(GroupChatMessageListDatasource::captionFont());
    // Keeps the wanted name even when captionFont had to fall back to the system's font.
    label->setProperty("fontName", GroupChatMessageListDatasource::captionFontName());
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: grey; background: transparent;"));
    return label;
}

} // namespace

void GroupChatMessageListDatasource::setGroupChatList(const std::shared_ptr<ProgressiveGroupChatList>& list)
{
    setSource(list ? std::make_shared<ProgressiveSource<ProgressiveGroupChatList>>(list) : nullptr);
}

bool GroupChatMessageListDatasource::isMessage(const QObject* message, const QObject* other)
{
    return isChatMessage(message) && isChatMessage(other)
        && message->property("fromWho").toString() == other->property("fromWho").toString();
}

// The type goes first, so an event whose text starts with "~[ATT" is still "gcmt". Only the start
// of the text counts: "see ~[LOC" is a plain "Message".
QString GroupChatMessageListDatasource::reuseIdentifierFor(const QObject* message)
{
    if (!isChatMessage(message))
        return QStringLiteral("gcmt");
    const QString text = message->property("text").toString();
    if (text.startsWith(QLatin1String("~[ATT")))
        return QStringLiteral("Att");
    if (text.startsWith(QLatin1String("~[LOC")))
        return QStringLiteral("Gps");
    return QStringLiteral("Message");
}

QString GroupChatMessageListDatasource::captionFontName()
{
    return widgets::Environment::firstLanguageIsRussian() ? QStringLiteral("Arial") : QStringLiteral("Heiti SC");
}

QFont GroupChatMessageListDatasource::captionFont()
{
    const QString named = captionFontName();
    QFont font(QFontDatabase::hasFamily(named) ? named
                                               : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setPixelSize(kCaptionFontSize);
    return font;
}

double GroupChatMessageListDatasource::heightForRow(qint64 row)
{
    // Height 0 goes with the empty widget that cellForRow returns for the same rows.
    if (row < 0 || row >= cache_.size())
        return 0;
    const Row& entry = cache_[row];
    if (entry.isDay || !isChatMessage(entry.message.get()))
        return kCaptionHeight;
    const auto data = SmsUIData::smsUiDataFor(entry.message.get());
    const QString text = entry.message->property("text").toString();
    // An attachment bubble measures itself when it lays out; until then the row is flat.
    if (!text.startsWith(QLatin1String("~[ATT")))
        data->cellSize = ConversationViewCell::calcSize(text);
    data->rowInTable = row;
    // An unset QSizeF has height -1, which must not reach the table as a row height.
    return std::max(0.0, data->cellSize.height());
}

bool GroupChatMessageListDatasource::canEditRow(qint64 row) const
{
    return row >= 0 && row < cache_.size() && !cache_[row].isDay && isChatMessage(cache_[row].message.get());
}

// Makes a new widget without a parent on each call, and never returns null: a row outside the
// cache gets an empty widget.
QWidget* GroupChatMessageListDatasource::cellForRow(qint64 row)
{
    if (row < 0 || row >= cache_.size()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("EmptyCell"));
        return empty;
    }
    const Row& entry = cache_[row];
    if (entry.isDay)
        return caption(QStringLiteral("Timestamp"), core::DateFormat::niceFormat(entry.date, false, 2, now()));
    const QString identifier = reuseIdentifierFor(entry.message.get());
    if (identifier == QLatin1String("gcmt"))
        return caption(identifier, entry.message->property("text").toString());
    ConversationViewCell* cell = nullptr;
    if (identifier == QLatin1String("Att")) {
        auto* attachment = new ConversationViewAttachmentCell(identifier);
        attachment->setDelegate(cellDelegate_);
        cell = attachment;
    } else {
        cell = new ConversationViewCell(identifier);
    }
    cell->setObjectName(identifier);
    cell->setShouldAnimate(false);
    // A cell made while the table is in edit mode must start out in that mode too.
    if (table_)
        cell->setEditing(table_->property("editing").toBool(), false);
    (void)SmsUIData::smsUiDataFor(entry.message.get());
    // The message goes in last, when the delegate, animation and edit settings are in place.
    cell->setMessage(entry.message);
    return cell;
}

} // namespace messaging
