#pragma once
// The rows of a conversation's message table: a day row before each calendar day's first
// message, then the messages; the cell of each message (text or attachment bubble by the start
// of its text), its bubble shape from the directions of its neighbours, row heights and the way
// back from rows to messages. The group conversation uses the same rows over its own list.
#include "messaging/SMSList.h"
#include "widgets/ConversationTableView.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <limits>
#include <memory>

class QWidget;

namespace messaging {

class AttachmentCellProtocol;
class ConversationViewCell;

// A conversation's paged message list as the rows see it, oldest first.
class MessageListSource {
public:
    virtual ~MessageListSource() = default;
    virtual qint64 count() = 0;
    virtual std::shared_ptr<QObject> objectAtIndex(qint64 index) = 0;
    virtual bool moreCanBeLoaded() = 0;
    virtual void loadMore() = 0;
    virtual bool newerCanBeLoaded() = 0;
    virtual void loadNewer() = 0;
    virtual void loadAll() = 0;
    virtual void unloadAll() = 0;
    virtual std::recursive_mutex& lock() = 0;
};

template <class List> class ProgressiveSource : public MessageListSource {
public:
    explicit ProgressiveSource(std::shared_ptr<List> list)
        : list_(std::move(list))
    {
    }
    qint64 count() override { return list_->count(); }
    std::shared_ptr<QObject> objectAtIndex(qint64 index) override { return list_->objectAtIndex(index); }
    bool moreCanBeLoaded() override { return list_->moreCanBeLoaded(); }
    void loadMore() override { list_->loadMore(); }
    bool newerCanBeLoaded() override { return list_->newerCanBeLoaded(); }
    void loadNewer() override { list_->loadNewer(); }
    void loadAll() override { list_->loadAll(); }
    void unloadAll() override { list_->unloadAll(); }
    std::recursive_mutex& lock() override { return list_->lock(); }
    std::shared_ptr<List> list() const { return list_; }

private:
    std::shared_ptr<List> list_;
};

class SMSListDatasource {
public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    static constexpr double kDayRowHeight = 18;

    struct Row {
        bool isDay = false;
        QDateTime date;
        std::shared_ptr<QObject> message;
    };
    using CellFactory = std::function<ConversationViewCell*()>;
    struct CellConverter {
        QString prefix;
        QString reuseIdentifier;
        CellFactory make;
    };

    SMSListDatasource();
    virtual ~SMSListDatasource();

    void setSource(std::shared_ptr<MessageListSource> source);
    void setSmsList(const std::shared_ptr<ProgressiveSMSList>& list);
    std::shared_ptr<MessageListSource> source() const { return source_; }
    void setCellDelegate(AttachmentCellProtocol* delegate) { cellDelegate_ = delegate; }
    AttachmentCellProtocol* cellDelegate() const { return cellDelegate_; }
    void setTable(widgets::ConversationTableView* table) { table_ = table; }
    widgets::ConversationTableView* table() const { return table_; }
    // "Now" for messages without a time and for the year of the day rows.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    virtual void rebuildCache();
    void cleanupCache();
    qint64 rowsCount();
    const QList<Row>& rows() const { return cache_; }
    quint32 messageDayIndex(qint64 row) const;
    qint64 indexOfMessage(const QObject* message) const;
    std::shared_ptr<QObject> messageAtRow(qint64 row) const;
    bool isDayRow(qint64 row) const;

    bool moreCanBeLoaded() const;
    void loadMore();
    // The window was pushed back into the past: the messages after its last one can be read.
    bool newerCanBeLoaded() const;
    void loadNewer();
    void loadAll();
    void unloadAll();

    int bubbleTypeForMessage(const QObject* message, qint64 row) const;
    // The converter whose prefix starts the text; null for the text bubble.
    const CellConverter* determineCellClass(const QString& text, QString* reuseIdentifier) const;
    virtual double heightForRow(qint64 row);
    virtual bool canEditRow(qint64 row) const;
    // A new cell for the row, configured; the caller owns it.
    virtual QWidget* cellForRow(qint64 row);
    static QString dayText(const QDateTime& date, const QDateTime& now);

    // Fills the table from the rows: heights and cells.
    void reloadTable();
    // One message's row again, when it is on the table.
    void reloadRow(qint64 row);
    // "Delivered", "Sent", "Sending" or "Not sent" for an outgoing text; empty for any other row.
    static QString deliveryMarkTitle(const QObject* message);

protected:
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

    std::shared_ptr<MessageListSource> source_;
    QList<Row> cache_;
    QList<quint32> dayIndex_;
    QList<CellConverter> cellConverters_;
    AttachmentCellProtocol* cellDelegate_ = nullptr;
    QPointer<widgets::ConversationTableView> table_;
    std::function<QDateTime()> clock_;
};

} // namespace messaging
