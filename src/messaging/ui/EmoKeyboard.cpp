/*
 * Shows emoji or brace-coded emoticons as pages of buttons and reports taps to a delegate.
 * loadTables parses a property list into process-wide tables, which the keyboard reads back
 * through accessors that lock and copy. The metrics picked for an orientation decide how many
 * entries a page holds; the paged view then asks for the page count and for pages, which
 * addEmoFromIndex fills. A tap comes back as an index into the order list of the current set.
 * Backspace repeats through two chained timers.
 */
#include "messaging/ui/EmoKeyboard.h"

#include "core/Log.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include "messaging/ui/MessagingImages.h"
#include "messaging/ui/TextTransformer.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMutex>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <map>

namespace messaging {

namespace {

// The order lists are kept beside the maps because QMap sorts by key, while the keyboard must
// follow the order the property list gives.
struct Tables {
    QStringList emotsOrder;
    QMap<QString, QImage> emots;
    QStringList emojiOrder;
    QMap<QString, QString> emoji;
};

QMutex lock;
Tables tables;

// Picks the strings out of a list in their order, duplicates included. A missing value gives an
// empty result, and items of another type are skipped.
QStringList stringsOf(const QVariant& list)
{
    QStringList out;
    for (const QVariant& item : list.toList())
        if (item.typeId() == QMetaType::QString)
            out << item.toString();
    return out;
}

// Holds at most one QTimer per id. The map owns them, so they end with this object and cannot call
// into a keyboard that is already gone.
class QtKeyboardTimers : public KeyboardTimers {
public:
    void start(int id, int milliseconds, bool repeat, std::function<void()> fire) override
    {
        stop(id);
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(!repeat);
        timer->setInterval(milliseconds);
        QObject::connect(timer.get(), &QTimer::timeout, std::move(fire));
        timer->start();
        timers[id] = std::move(timer);
    }
    void stop(int id) override
    {
        if (auto it = timers.find(id); it != timers.end()) {
            // Stopped at once, since deleteLater keeps the object alive until the event loop runs
            // and it could still fire.
            it->second->stop();
            // A timer may stop itself from its own timeout.
            it->second.release()->deleteLater();
            timers.erase(it);
        }
    }
    bool isActive(int id) const override
    {
        const auto it = timers.find(id);
        return it != timers.end() && it->second->isActive();
    }

private:
    std::map<int, std::unique_ptr<QTimer>> timers;
};

QFont emojiFont(int size)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji")});
    font.setPixelSize(size);
    return font;
}

} // namespace

EmoKeyboard::EmoKeyboard(const QRect& frame, QWidget* parent)
    : QWidget(parent)
    , timers_(std::make_unique<QtKeyboardTimers>())
{
    setGeometry(frame);
    setButtonsForOrientation(1);
}

EmoKeyboard::~EmoKeyboard() = default;

void EmoKeyboard::setTimers(std::unique_ptr<KeyboardTimers> timers) { timers_ = std::move(timers); }

// Sets the metrics first and builds the paged view last, because its pages depend on them. A page
// holds whole rows less two cells, which go to the change and backspace keys: 4 rows of 7 are 28
// cells for 26 entries, 3 rows of 10 are 30 for 28.
void EmoKeyboard::setButtonsForOrientation(int orientation)
{
    const bool tablet = widgets::Environment::isTablet();
    QSize size;
    if (orientation == 1 || orientation == 2) {
        emotsPerRow_ = tablet ? 12 : 7;
        emotsPerPage_ = tablet ? 46 : 26;
        emotsOrigin_ = tablet ? QPointF(24, 0) : QPointF(2.5, 2.5);
        size = tablet ? QSize(768, 264) : QSize(320, 216);
    } else if (orientation == 3 || orientation == 4) {
        emotsPerRow_ = tablet ? 16 : 10;
        emotsPerPage_ = tablet ? 78 : 28;
        emotsOrigin_ = tablet ? QPointF(32, 2.5) : QPointF(15, 0);
        size = tablet ? QSize(1024, 352) : QSize(480, 162);
    } else {
        size = this->size();
    }
    buttonSize_ = tablet ? 60 : 45;
    setGeometry(QRect(pos(), size));
    // The view is rebuilt on every call, even for an unknown orientation, so a pointer taken
    // earlier from pageControl() is no longer valid.
    delete pageControl_;
    pageControl_ = new widgets::PagedView(QRect(QPoint(0, 0), size), this);
    pageControl_->setDelegate(this);
    pageControl_->show();
    pageControl_->reloadData();
}

QStringList EmoKeyboard::shownOrder() const { return choosedEmo_ == 0 ? emojiArray() : emotsArray(); }

quint64 EmoKeyboard::numberOfPagesInPagedView(widgets::PagedView*)
{
    const quint64 count = quint64(shownOrder().size());
    // Rounds up so that a partly filled page counts: 27 entries at 26 a page give (27 + 25) / 26 =
    // 2, while 26 entries give 1.
    return emotsPerPage_ == 0 ? 0 : (count + emotsPerPage_ - 1) / emotsPerPage_;
}

QWidget* EmoKeyboard::pagedViewViewForPageAtIndex(widgets::PagedView* view, quint64 index)
{
    auto* page = new QWidget;
    page->resize(view ? view->pageSize() : size());
    addEmoFromIndex(index * emotsPerPage_, (index + 1) * emotsPerPage_, page);
    return page;
}

// Walks the slots from left to right and wraps when a key would cross the right edge. With
// 45-pixel keys from x 2.5 on a 320-pixel page, the seventh key ends at 317.5 and the eighth
// wraps. Slots without an entry are walked too, so the change and backspace keys keep their cells
// on a short last page.
void EmoKeyboard::addEmoFromIndex(quint64 first, quint64 end, QWidget* page)
{
    const QStringList order = shownOrder();
    const double pageWidth = page->width() > 0 ? page->width() : width();
    QPointF position = emotsOrigin_;
    const auto advance = [&] {
        position.rx() += buttonSize_;
        if (position.x() + buttonSize_ > pageWidth) {
            position.setX(emotsOrigin_.x());
            position.ry() += buttonSize_;
        }
    };
    const quint64 slotCount = end - first;
    for (quint64 i = 0; i < slotCount; ++i) {
        const quint64 entry = first + i;
        if (entry < quint64(order.size()))
            addKey(entry, order[entry], page, position);
        // True once the rows above the bottom one are full. With 26 entries and 7 a row this is i
        // = 20: 21 keys fill three rows and the change key opens the fourth. Slots 21 to 25 follow
        // it, and backspace takes the seventh cell.
        if (i == emotsPerPage_ - emotsPerRow_ + 1) {
            advance();
            addChangeSetButton(page, position);
        }
        if (i + 1 == slotCount) {
            advance();
            addBackspaceButton(page, position);
        }
        advance();
    }
}

QPushButton* EmoKeyboard::placedButton(QWidget* page, const QPointF& position, const QString& name) const
{
    auto* button = new QPushButton(page);
    button->setGeometry(QRectF(position, QSizeF(buttonSize_, buttonSize_)).toRect());
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border-radius:10px;}"
                                         "QPushButton:pressed{background:rgba(255,255,255,70);}"));
    button->setObjectName(name);
    return button;
}

void EmoKeyboard::addKey(quint64 entry, const QString& item, QWidget* page, const QPointF& position)
{
    QPushButton* key = placedButton(page, position, QStringLiteral("emoKey"));
    // The tag counts through the whole set, not the page: with 26 entries a page, the first key of
    // the second page has tag 26.
    key->setProperty("tag", qint64(entry));
    if (choosedEmo_ == 0) {
        key->setFont(emojiFont(widgets::Environment::isTablet() ? 48 : 32));
        key->setText(emojiDict().value(item));
    } else {
        key->setIcon(QPixmap::fromImage(emotsDict().value(item)));
        key->setIconSize(QSize(int(buttonSize_) - 10, int(buttonSize_) - 10));
        // Named as a screen reader says the emoticon in a message.
        widgets::nameControl(key, TextTransformer::spokenName(item));
    }
    connect(key, &QPushButton::clicked, this, [this, entry] { typeKey(int(entry)); });
}

void EmoKeyboard::addChangeSetButton(QWidget* page, const QPointF& position)
{
    QPushButton* change = placedButton(page, position, QStringLiteral("changeSet"));
    // Named for the set it brings.
    widgets::nameControl(change, widgets::localized(choosedEmo_ == 0 ? "Emoticons" : "Emoji"));
    const QFont font = emojiFont(widgets::Environment::isTablet() ? 32 : 24);
    // Without a font for the emoji key the picture stands in.
    if (choosedEmo_ == 1 && QFontMetrics(font).inFont(QChar(0xE415))) {
        change->setFont(font);
        change->setText(QString(QChar(0xE415)));
    } else {
        change->setIcon(QPixmap::fromImage(MessagingImages::named(QStringLiteral("button_round_emoChange_blue"))));
        change->setIconSize(QSize(int(buttonSize_) - 8, int(buttonSize_) - 8));
    }
    connect(change, &QPushButton::clicked, this, &EmoKeyboard::changeSetButtonTapped);
}

void EmoKeyboard::addBackspaceButton(QWidget* page, const QPointF& position)
{
    QPushButton* backspace = placedButton(page, position, QStringLiteral("backspace"));
    widgets::nameControl(backspace, widgets::localized("Backspace"));
    backspace->setIcon(QPixmap::fromImage(MessagingImages::named(QStringLiteral("button_round_backspace_blue"))));
    backspace->setIconSize(QSize(int(buttonSize_) - 8, int(buttonSize_) - 8));
    // Uses pressed and released instead of clicked, because holding the key has to start and end
    // the repeat.
    connect(backspace, &QPushButton::pressed, this, &EmoKeyboard::backSpaceTouchDown);
    connect(backspace, &QPushButton::released, this, &EmoKeyboard::backSpaceTouchUp);
}

// Looks the entry up at tap time, so an index that no longer fits after the tables were reloaded
// is ignored. An emoji is sent as its characters from the dictionary, an emoticon as its code,
// braces included.
void EmoKeyboard::typeKey(int tag)
{
    const QStringList order = shownOrder();
    if (tag < 0 || tag >= order.size() || !delegate_)
        return;
    delegate_->emoTapped(choosedEmo_ == 0 ? emojiDict().value(order[tag]) : order[tag]);
}

void EmoKeyboard::changeSetButtonTapped()
{
    choosedEmo_ = choosedEmo_ == 0 ? 1 : 0;
    pageControl_->reloadData();
}

// Deletes at once, then waits 600 ms before repeating every 120 ms. The first repeat comes at
// about 720 ms, so a key held for one second deletes four times: at 0, 720, 840 and 960 ms.
void EmoKeyboard::backSpaceTouchDown()
{
    if (delegate_)
        delegate_->backSpaceTapped();
    timers_->stop(kDelayTimer);
    timers_->start(kDelayTimer, 600, false, [this] { privateRepeatedBackSpace(); });
}

void EmoKeyboard::privateRepeatedBackSpace()
{
    timers_->start(kRepeatTimer, 120, true, [this] {
        if (delegate_)
            delegate_->backSpaceTapped();
    });
}

// Stops both timers because the release may come before or after the delay has run out.
void EmoKeyboard::backSpaceTouchUp()
{
    timers_->stop(kDelayTimer);
    timers_->stop(kRepeatTimer);
}

void EmoKeyboard::initialize_emojiIcons()
{
    loadTables(QDir(platform::Bundle::resourcesPath()).filePath(QStringLiteral("emo.plist")));
}

void EmoKeyboard::destroy_emojiIcons()
{
    QMutexLocker guard(&lock);
    tables = {};
}

// Fills a local set and swaps it in under the lock at the end, so readers see the old tables or
// the new ones but no mixture, and do not wait while pictures load. A missing file therefore
// empties the tables.
void EmoKeyboard::loadTables(const QString& path)
{
    Tables loaded;
    if (QFileInfo::exists(path)) {
        QString error;
        const QVariantMap root = platform::PropertyList::read(path, &error).toMap();
        if (!error.isEmpty())
            LOGE("Emoticons: %@ is not read: %@", path, error);
        const QVariantMap emoji = root.value(QStringLiteral("Emoji")).toMap();
        const QVariantMap symbols = emoji.value(QStringLiteral("Symbols")).toMap();
        for (auto it = symbols.begin(); it != symbols.end(); ++it)
            loaded.emoji.insert(it.key(), it.value().toString());
        loaded.emojiOrder = stringsOf(emoji.value(QStringLiteral("Sorted")));
        const QVariantMap emoticons = root.value(QStringLiteral("Emoticons")).toMap();
        const QVariantMap pictures = emoticons.value(QStringLiteral("Symbols")).toMap();
        const QDir folder = QFileInfo(path).dir();
        for (auto it = pictures.begin(); it != pictures.end(); ++it) {
            // A code is one "{...}" with no brace inside: anything else could never be found in a text.
            const QString code = it.key();
            if (code.size() < 2 || !code.startsWith(QLatin1Char('{')) || !code.endsWith(QLatin1Char('}'))
                || code.mid(1, code.size() - 2).contains(QLatin1Char('{'))
                || code.mid(1, code.size() - 2).contains(QLatin1Char('}'))) {
                LOGW("Emoticons: %@ is not a code in braces, left out", code);
                continue;
            }
            const QString name = QStringLiteral("emo_blue_") + it.value().toString();
            QImage picture(folder.filePath(name + QStringLiteral(".png")));
            // The build's own emoticons are drawn, a file beside the list takes their place.
            if (picture.isNull())
                picture = MessagingImages::named(name);
            if (picture.isNull())
                LOGW("Emoticons: no picture %@ for %@", name, code);
            // Inserted even when the picture is null, so the code can still get a key and be
            // typed.
            loaded.emots.insert(code, picture);
        }
        // Codes without an entry in the map, such as those left out above, are dropped from the
        // order.
        for (const QString& code : stringsOf(emoticons.value(QStringLiteral("Sorted"))))
            if (loaded.emots.contains(code))
                loaded.emotsOrder << code;
    }
    QMutexLocker guard(&lock);
    tables = std::move(loaded);
}

// Returns a copy taken under the lock, which a later load does not change. Qt containers share
// their data, so this is cheap.
QStringList EmoKeyboard::emotsArray()
{
    QMutexLocker guard(&lock);
    return tables.emotsOrder;
}

QMap<QString, QImage> EmoKeyboard::emotsDict()
{
    QMutexLocker guard(&lock);
    return tables.emots;
}

QStringList EmoKeyboard::emojiArray()
{
    QMutexLocker guard(&lock);
    return tables.emojiOrder;
}

QMap<QString, QString> EmoKeyboard::emojiDict()
{
    QMutexLocker guard(&lock);
    return tables.emoji;
}

} // namespace messaging
