/*
 * Flattens a paged message list into table rows, with day rows in between, and builds the cells
 * for them. rebuildCache reads the source under its lock into cache_ and the parallel dayIndex_,
 * and the row methods answer from these two lists. Loading or unloading messages rebuilds the
 * cache but leaves the table alone, so reloadTable has to follow before the new rows show. Heights
 * and bubble shapes depend on the neighbouring rows, which is why they are worked out from a row
 * number and not from the message alone.
 */
#include "messaging/ui/SMSListDatasource.h"

#include "messaging/SipSimpleSms.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/ConversationViewAttachmentCell.h"
#include "messaging/ui/ConversationViewCell.h"
#include "messaging/ui/TextTransformer.h"
#include "widgets/ConversationTableView.h"
#include "widgets/ScreenSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>

namespace messaging {

namespace {

// A number that differs for each calendar day, for comparing only: 5 March 2024 gives 4650000 +
// 7500 + 2024 = 4659524. Years below 2500 cannot spill into the month's part, nor months into the
// day's. The keys do not sort by date, since the day weighs most.
qint64 dayKey(const QDate& date) { return qint64(date.day()) * 930000 + date.month() * 2500 + date.year(); }

} // namespace

SMSListDatasource::SMSListDatasource()
{
    cellConverters_ << CellConverter{QStringLiteral("~[ATT"), QStringLiteral("Att"),
                                     [] { return new ConversationViewAttachmentCell(QStringLiteral("Att")); }};
}

SMSListDatasource::~SMSListDatasource() = default;

// Only empties the cache; the rows of the new source are read on the next rowsCount or
// rebuildCache.
void SMSListDatasource::setSource(std::shared_ptr<MessageListSource> source)
{
    source_ = std::move(source);
    cleanupCache();
}

void SMSListDatasource::setSmsList(const std::shared_ptr<ProgressiveSMSList>& list)
{
    setSource(list ? std::make_shared<ProgressiveSource<ProgressiveSMSList>>(list) : nullptr);
}

void SMSListDatasource::cleanupCache()
{
    cache_.clear();
    dayIndex_.clear();
}

void SMSListDatasource::rebuildCache()
{
    cleanupCache();
    if (!source_)
        return;
    // Held across the count and the reads, so the list cannot change between them if its other
    // users take the same lock.
    std::lock_guard guard(source_->lock());
    const qint64 count = source_->count();
    cache_.reserve(qsizetype(count * 1.1) + 1);
    dayIndex_.reserve(qsizetype(count * 1.1) + 1);
    // Taken once, so that messages without a time all fall on the same day even if midnight passes
    // during the loop.
    const QDateTime current = now();
    quint32 days = 0;
    qint64 previousKey = -1;
    for (qint64 i = 0; i < count; ++i) {
        const auto message = source_->objectAtIndex(i);
        if (!message)
            continue;
        const double time = message->property("time").toDouble();
        const QDateTime date = time == 0 ? current : QDateTime::fromSecsSinceEpoch(qint64(time));
        const qint64 key = dayKey(date.date());
        // A day row gets the number of days before it, a message the number of days up to and
        // including its own. Two messages on one day and one on the next give the rows day,
        // message, message, day, message and the indexes 0, 1, 1, 1, 2.
        if (cache_.isEmpty() || key != previousKey) {
            cache_ << Row{true, date, nullptr};
            dayIndex_ << days;
            ++days;
        }
        previousKey = key;
        cache_ << Row{false, date, message};
        dayIndex_ << days;
    }
}

// Fills the cache on first use. A conversation without messages leaves it empty, so its source is
// asked again on each call.
qint64 SMSListDatasource::rowsCount()
{
    if (cache_.isEmpty())
        rebuildCache();
    return cache_.size();
}

quint32 SMSListDatasource::messageDayIndex(qint64 row) const
{
    if (dayIndex_.isEmpty())
        return 0;
    // Rows outside the table take the index of the nearest end.
    row = std::clamp<qint64>(row, 0, dayIndex_.size() - 1);
    return dayIndex_[row];
}

qint64 SMSListDatasource::indexOfMessage(const QObject* message) const
{
    if (!message)
        return kNotFound;
    // Compares keys, not pointers, so another object for the same stored message is found too. The
    // result for a missing message is the largest qint64, not -1; messageAtRow and reloadRow
    // reject it as out of range.
    const qlonglong key = message->property("primKey").toLongLong();
    for (qsizetype row = 0; row < cache_.size(); ++row)
        if (!cache_[row].isDay && cache_[row].message->property("primKey").toLongLong() == key)
            return row;
    return kNotFound;
}

std::shared_ptr<QObject> SMSListDatasource::messageAtRow(qint64 row) const
{
    if (row < 0 || row >= cache_.size())
        return nullptr;
    return cache_[row].message;
}

bool SMSListDatasource::isDayRow(qint64 row) const { return row >= 0 && row < cache_.size() && cache_[row].isDay; }

bool SMSListDatasource::moreCanBeLoaded() const { return source_ && source_->moreCanBeLoaded(); }

// Row numbers taken before this call may no longer fit, because older messages push the existing
// rows down.
void SMSListDatasource::loadMore()
{
    if (source_)
        source_->loadMore();
    rebuildCache();
}

bool SMSListDatasource::newerCanBeLoaded() const { return source_ && source_->newerCanBeLoaded(); }

void SMSListDatasource::loadNewer()
{
    if (source_)
        source_->loadNewer();
    rebuildCache();
}

void SMSListDatasource::loadAll()
{
    if (source_)
        source_->loadAll();
    rebuildCache();
}

void SMSListDatasource::unloadAll()
{
    if (source_)
        source_->unloadAll();
    rebuildCache();
}

// The shape tells where a message stands in a run of the same type: 0 first, 1 in the middle, 2
// last, 3 alone. Three outgoing messages in a row get 0, 1, 2. A day row ends a run, as does
// either end of the cache.
int SMSListDatasource::bubbleTypeForMessage(const QObject* message, qint64 row) const
{
    const int type = message ? message->property("type").toInt() : 0;
    const auto matches = [&](qint64 other) {
        return other >= 0 && other < cache_.size() && !cache_[other].isDay
            && cache_[other].message->property("type").toInt() == type;
    };
    const bool before = matches(row - 1);
    const bool after = matches(row + 1);
    if (!before)
        return after ? 0 : 3;
    return after ? 1 : 2;
}

// The first matching converter wins. Without a match reuseIdentifier is left untouched, so
// cellForRow can preset its default. The pointer leads into cellConverters_ and is valid only
// until that list changes.
const SMSListDatasource::CellConverter* SMSListDatasource::determineCellClass(const QString& text,
                                                                              QString* reuseIdentifier) const
{
    for (const CellConverter& converter : cellConverters_)
        if (text.startsWith(converter.prefix)) {
            if (reuseIdentifier)
                *reuseIdentifier = converter.reuseIdentifier;
            return &converter;
        }
    return nullptr;
}

double SMSListDatasource::heightForRow(qint64 row)
{
    if (row < 0 || row >= cache_.size())
        return 0;
    if (cache_[row].isDay)
        return kDayRowHeight;
    const auto& message = cache_[row].message;
    const auto data = SmsUIData::smsUiDataFor(message.get());
    // The size is measured once and kept with the message's UI data; later calls reuse it while
    // its height is positive.
    if (data->cellSize.height() <= 0) {
        const QString text = message->property("text").toString();
        data->cellSize = determineCellClass(text, nullptr) ? ConversationViewAttachmentCell::calcSize(text)
                                                           : ConversationViewCell::calcSize(text);
    }
    data->rowInTable = row;
    const int bubble = bubbleTypeForMessage(message.get(), row);
    // The last bubble of a run and a lone one get 10 more pixels below: a height of 34 becomes 44.
    return data->cellSize.height() + (bubble == 2 || bubble == 3 ? 10 : 0);
}

bool SMSListDatasource::canEditRow(qint64 row) const { return row >= 0 && row < cache_.size() && !cache_[row].isDay; }

QString SMSListDatasource::dayText(const QDateTime& date, const QDateTime& current)
{
    const QLocale english(QLocale::English);
    // The year is left out for the current year and later ones: 5 March 2024 reads "Mar 05" in
    // 2024 and "Mar 05, 2024" in 2025.
    if (date.date().year() >= current.date().year())
        return english.toString(date.date(), QStringLiteral("MMM dd"));
    return english.toString(date.date(), QStringLiteral("MMM dd, yyyy"));
}

QWidget* SMSListDatasource::cellForRow(qint64 row)
{
    // A row out of range still yields a widget, so callers need no null check.
    if (row < 0 || row >= cache_.size()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("EmptyCell"));
        return empty;
    }
    const Row& entry = cache_[row];
    if (entry.isDay) {
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("Timestamp"));
        label->setText(dayText(entry.date, now()));
        QFont font = BubbleLayout::font(13);
        font.setBold(true);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        return label;
    }
    QString identifier = QStringLiteral("Message");
    const CellConverter* converter = determineCellClass(entry.message->property("text").toString(), &identifier);
    ConversationViewCell* cell = converter ? converter->make() : new ConversationViewCell(identifier);
    cell->setObjectName(identifier);
    cell->setShouldAnimate(false);
    if (auto* attachment = qobject_cast<ConversationViewAttachmentCell*>(cell))
        attachment->setDelegate(cellDelegate_);
    cell->setBubbleType(bubbleTypeForMessage(entry.message.get(), row));
    if (table_)
        cell->setEditing(table_->property("editing").toBool(), false);
    cell->setShouldAnimate(false);
    // Set after the bubble type and the editing state, so both are known when the cell receives
    // its message.
    cell->setMessage(entry.message);
    return cell;
}

void SMSListDatasource::reloadTable()
{
    if (!table_)
        return;
    table_->clearContents();
    const qint64 count = rowsCount();
    table_->setColumnCount(1);
    table_->setRowCount(int(count));
    for (qint64 row = 0; row < count; ++row)
        reloadRow(row);
}

// Both bounds are checked because the cache may have been rebuilt since the table was filled. Only
// this row is renewed; neighbours whose bubble shape changes with it need their own call.
void SMSListDatasource::reloadRow(qint64 row)
{
    if (!table_ || row < 0 || row >= table_->rowCount() || row >= cache_.size())
        return;
    table_->setRowHeight(int(row), int(heightForRow(row)));
    QWidget* cell = cellForRow(row);
    cell->resize(table_->viewport()->width(), int(heightForRow(row)));
    // The table takes ownership of the cell and deletes the one it replaces.
    table_->setCellWidget(int(row), 0, cell);
    // A screen reader reads a row by its cell's text: the bubble itself is painted.
    const Row& entry = cache_[row];
    auto* item = new QTableWidgetItem;
    item->setData(Qt::AccessibleTextRole,
                  entry.isDay ? dayText(entry.date, now())
                              : TextTransformer::spokenText(entry.message->property("text").toString()));
    if (!entry.isDay)
        if (const QString mark = deliveryMarkTitle(entry.message.get()); !mark.isEmpty())
            item->setData(Qt::AccessibleDescriptionRole, mark);
    table_->setItem(int(row), 0, item);
}

QString SMSListDatasource::deliveryMarkTitle(const QObject* message)
{
    // What the bubble's mark shows, for a screen reader: only our own texts carry one.
    const auto* sms = qobject_cast<const SipSimpleSms*>(message);
    if (!sms || sms->type() != ssstOutcomingSMS)
        return {};
    // A confirmation outranks the transport state, so a confirmed text reads as delivered whatever
    // that state says.
    if (sms->confirmed())
        return widgets::localized("Delivered");
    switch (sms->transportState()) {
    case ssstrSending: return widgets::localized("Sending");
    case ssstrSent: return widgets::localized("Sent");
    case ssstrFailed: return widgets::localized("Not sent");
    }
    return {};
}

} // namespace messaging
