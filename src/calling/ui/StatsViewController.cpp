#include "calling/ui/StatsViewController.h"

#include "calling/ui/CallViewManager.h"
#include "calling/ui/GraphView.h"
#include "core/Askable.h"
#include "core/GuiThread.h"
#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"
#include "stack/CallQuality.h"
#include "stack/SipAddress.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

namespace calling_ui {

namespace {

struct Row {
    const char* key;
    const char* label;
};

const Row kRows[] = {
    {"sipUri", "sip uri"},
    {"media_type_str", "media stream type"},
    {"dir_str", "media direction"},
    {"deactivated", "deactivated"},
    {"tx_pt", "sent payload type"},
    {"rx_pt", "received payload type"},
    {"ptime", "bundling time"},
    {"codec", "codec"},
    {"clock_rate", "clock rate"},
    {"video_size_enc", "video encoded dimension"},
    {"video_size_dec", "video decoded dimension"},
    {"fps_enc", "FPS encoded"},
    {"fps_dec", "FPS decoded"},
    {"srtp_active", "SRTP active"},
    {"srtp_crypto_suite", "SRTP encrypted"},
    {"ice_state", "ICE state"},
    {"ice_role", "ICE role"},
    {"mos", "MOS"},
    {"packet_loss", "packets loss"},
};

// "sip:alice@host;transport=udp" -> "alice@host".
QString uriPart(const QString& address)
{
    // An incoming call's own address comes as a name-addr ("Alice <sip:alice@host>"): the row
    // shows its URI's user and host.
    const auto parsed = stack::parseSipAddress(address);
    const QString uri = parsed ? parsed->uri : address;
    const int colon = uri.indexOf(QLatin1Char(':'));
    const QString rest = colon < 0 ? uri : uri.mid(colon + 1);
    const int semicolon = rest.indexOf(QLatin1Char(';'));
    return semicolon < 0 ? rest : rest.left(semicolon);
}

// Hands an answer gathered on the engine's thread over to the screen on the main thread; the
// screen or its call may have gone by then.
void toScreen(const QPointer<StatsViewController>& screen, const sip::CallStatsMap& stats, std::optional<float> mos)
{
    core::postToScreen<StatsViewController>(
        screen, [stats, mos](StatsViewController* shown) { shown->takeAnswer(stats, mos); });
}

} // namespace

StatsViewController::StatsViewController(const std::shared_ptr<sip::SipCall>& call, QWidget* parent)
    : QWidget(parent)
    , sipCall(call)
{
    setObjectName(QStringLiteral("StatsViewController"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#StatsViewController { background: rgb(24,28,44); }"));
    for (const Row& row : kRows) {
        names.insert(QString::fromLatin1(row.key), QString::fromLatin1(row.label));
        sortedKeys << QString::fromLatin1(row.key);
    }

    const bool tablet = widgets::Environment::isTablet();
    const QSize size = tablet ? QSize(700, 900) : QSize(300, 440);
    resize(size);
    graphView = new GraphView(QRect(0, 30, size.width(), tablet ? 360 : 170), this);
    graphView->setAttribute(Qt::WA_TranslucentBackground);
    graphView->axisXtitle = widgets::localized("iterations");
    graphView->axisYtitle = widgets::localized("packet loss 10s");
    auto audio = std::make_shared<GraphPath>();
    audio->title = widgets::localized("Audio");
    graphView->addGraphPath(audio, Qt::red);
    auto video = std::make_shared<GraphPath>();
    video->title = widgets::localized("Video");
    video->graphLineColor = video->graphCirclesColor = Qt::blue;
    video->graphFillColor = QColor(0, 0, 255, 77);
    graphView->addGraphPath(video, Qt::blue);
    graphView->setAccessibleName(graphView->axisYtitle);

    label = new QLabel(widgets::localized("Quality:"), this);
    label->setObjectName(QStringLiteral("qualityLabel"));
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->move(10, graphView->geometry().bottom() + 6);
    label->adjustSize();

    tableView = new QTreeWidget(this);
    tableView->setHeaderHidden(true);
    tableView->setRootIsDecorated(false);
    tableView->setIndentation(0);
    tableView->setSelectionMode(QAbstractItemView::NoSelection);
    // More rows than fit (a video call has two sections): a keyboard user moves through them with
    // the arrow and page keys, a mouse user with the wheel or the scroll bar.
    tableView->setFocusPolicy(Qt::StrongFocus);
    tableView->setAccessibleName(widgets::localized("Call statistics"));
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tableView->setStyleSheet(QStringLiteral("QTreeWidget { background: transparent; color: white; }"));
    const int top = label->y() + 24;
    tableView->setGeometry(0, top, size.width(), size.height() - top - 40);

    previousButton = new QPushButton(QStringLiteral("\u25B6"), this);
    nextButton = new QPushButton(QStringLiteral("\u25B6"), this);
    previousButton->setObjectName(QStringLiteral("previousButton"));
    nextButton->setObjectName(QStringLiteral("nextButton"));
    previousButton->setAccessibleName(widgets::localized("Previous call"));
    nextButton->setAccessibleName(widgets::localized("Next call"));
    // The previous button is the next one turned by half a turn.
    previousButton->setText(QStringLiteral("\u25C0"));
    for (QPushButton* b : {previousButton, nextButton}) {
        b->setFixedSize(34, 30);
        b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,40); border: none; "
                                        "border-radius: 6px; }"));
    }
    previousButton->move(10, size.height() - 36);
    nextButton->move(size.width() - 44, size.height() - 36);
    connect(previousButton, &QPushButton::clicked, this, [this] { previousButtonPressed(); });
    connect(nextButton, &QPushButton::clicked, this, [this] { nextButtonPressed(); });

    timer = new QTimer(this);
    timer->setInterval(10000);
    connect(timer, &QTimer::timeout, this, [this] { grabCallInfo(); });
    timer->start();
    grabCallInfo();
}

StatsViewController::~StatsViewController() = default;

void StatsViewController::invalidateTimer()
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

void StatsViewController::grabCallInfo() { ask(true); }

void StatsViewController::grabRows()
{
    // A call that ended has no newer figures than those shown.
    if (timer)
        ask(false);
}

void StatsViewController::ask(bool interval)
{
    const auto call = sipCall.lock();
    if (!call)
        return;
    const auto engine = core::Askable::askFor(sip::kSipManagerInstance);
    core::RunLoopingThread* thread = engine ? engine->sipUserThread() : nullptr;
    if (!thread) {
        LOGW("No SipUserThread: no statistics for the call");
        return;
    }
    ++(interval ? requests : rowRequests);
    const std::weak_ptr<sip::SipCall> weak = call;
    // The statistics and the quality estimate both ask the stack and wait for it: on the
    // engine's thread, never on this one.
    QMetaObject::invokeMethod(
        thread->context(),
        [weak, interval, screen = QPointer<StatsViewController>(this)] {
            const auto call = weak.lock();
            if (!call)
                return;
            const std::optional<sip::CallStatsMap> stats = call->grabInfoCallStats(nullptr);
            if (!stats)
                return;
            if (interval)
                toScreen(screen, *stats, call->calculateQuality());
            else
                core::postToScreen<StatsViewController>(
                    screen, [rows = *stats](StatsViewController* shown) { shown->takeRows(rows); });
        },
        Qt::QueuedConnection);
}

void StatsViewController::onInfoReady(const sip::CallStatsMap& stats)
{
    if (QThread::currentThread() != thread()) {
        toScreen(QPointer<StatsViewController>(this), stats, std::nullopt);
        return;
    }
    takeAnswer(stats, std::nullopt);
}

void StatsViewController::fillRows(const sip::SipCall& call, const sip::CallStatsMap& stats)
{
    const QString own = uriPart(call.mySipUri());
    for (auto it = stats.begin(); it != stats.end(); ++it) {
        const QVariantMap& values = it.value();
        QList<QVariantMap> lines;
        lines << QVariantMap{{QStringLiteral("sipUri"), own}};
        for (auto v = values.begin(); v != values.end(); ++v) {
            const QString text = v.value().toString();
            if (text.isEmpty() || !names.contains(v.key()) || v.key() == QLatin1String("sipUri"))
                continue;
            lines << QVariantMap{{v.key(), text}};
        }
        std::stable_sort(lines.begin(), lines.end(), [this](const QVariantMap& a, const QVariantMap& b) {
            return sortedKeys.indexOf(a.firstKey()) < sortedKeys.indexOf(b.firstKey());
        });
        data[it.key()] = lines;
    }
}

void StatsViewController::takeRows(const sip::CallStatsMap& stats)
{
    const auto call = sipCall.lock();
    if (!call)
        return;
    fillRows(*call, stats);
    reloadTable();
}

void StatsViewController::takeAnswer(const sip::CallStatsMap& stats, std::optional<float> estimate)
{
    const auto call = sipCall.lock();
    if (!call) {
        LOGV("Statistics for a call that has gone: dropped");
        return;
    }
    fillRows(*call, stats);
    for (auto it = stats.begin(); it != stats.end(); ++it) {
        const int index = it.key();
        const QVariantMap& values = it.value();
        const QVariantMap previous = lastData.value(index);
        const qint64 packets = values.value(QStringLiteral("tx_pkt")).toLongLong()
            - previous.value(QStringLiteral("tx_pkt")).toLongLong();
        const qint64 lost = values.value(QStringLiteral("tx_loss")).toLongLong()
            - previous.value(QStringLiteral("tx_loss")).toLongLong();
        const double value = packets == 0 ? 0.0 : double(lost) / double(packets);
        if (index == 0 || index == 1)
            graphView->addValue(value, index);
    }
    if (callViewManagerLink && callViewManagerLink->qualityIndicatorMode() != 0) {
        const float mos = mosSource ? mosSource(*call) : estimate ? *estimate : call->calculateQuality();
        // An interval with nothing received says nothing of the quality.
        if (mos > stack::kNoMosData) {
            const int level = calculateQualityFromMos(mos);
            setlabelQualityInfo(level);
            // Every call gathers its own; the indicator beside the front call shows that call's.
            if (callViewManagerLink->showsQualityOf(this))
                callViewManagerLink->setChartButtonAppearance(level);
        }
    }
    lastData = stats;
    reloadTable();
    graphView->update();
}

int StatsViewController::calculateQualityFromMos(float mos)
{
    if (mos < 3.1f)
        return 0;
    if (mos < 3.6f)
        return 1;
    if (mos < 4.03f)
        return 2;
    return 3;
}

void StatsViewController::setlabelQualityInfo(int level)
{
    switch (level) {
    case 0: label->setText(widgets::localized("Quality: Poor")); break;
    case 1:
    case 2: label->setText(widgets::localized("Quality: Good")); break;
    case 3: label->setText(widgets::localized("Quality: Excelent")); break;
    default: return;
    }
    label->adjustSize();
    label->update();
}

QString StatsViewController::qualityText() const { return label->text(); }

QString StatsViewController::sectionTitle(int section) const
{
    if (section == 0)
        return widgets::localized("Audio (incoming)");
    if (section == 1)
        return widgets::localized("Video (incoming)");
    return {};
}

QStringList StatsViewController::sectionLines(int section) const
{
    QStringList lines;
    const QTreeWidgetItem* top = tableView->topLevelItem(section);
    for (int i = 0; top && i < top->childCount(); ++i)
        lines << top->child(i)->text(0);
    return lines;
}

void StatsViewController::reloadTable()
{
    // The figures are refilled while the user reads them: the rows scrolled to stay in view, and
    // the row a keyboard user moved to stays the current one (a table without one makes its first
    // row current, and scrolls back up to it).
    const int scrolled = tableView->verticalScrollBar()->value();
    const QModelIndex current = tableView->currentIndex();
    const int currentSection = current.parent().isValid() ? current.parent().row() : current.row();
    const int currentRow = current.parent().isValid() ? current.row() : -1;
    tableView->clear();
    const bool tablet = widgets::Environment::isTablet();
    QFont header = font();
    header.setBold(true);
    header.setPixelSize(14);
    QFont cell = font();
    cell.setPixelSize(tablet ? 15 : 10);
    int section = 0;
    for (auto it = data.begin(); it != data.end(); ++it, ++section) {
        auto* top = new QTreeWidgetItem(tableView, QStringList{sectionTitle(section)});
        top->setFont(0, header);
        top->setSizeHint(0, QSize(width(), 40));
        for (const QVariantMap& row : it.value()) {
            const QString key = row.firstKey();
            auto* line = new QTreeWidgetItem(
                top,
                QStringList{QStringLiteral("%1 = %2").arg(widgets::localized(names.value(key).toUtf8().constData()),
                                                          row.first().toString())});
            line->setFont(0, cell);
            line->setSizeHint(0, QSize(width(), tablet ? 40 : 20));
        }
    }
    tableView->expandAll();
    // Laid out now, not at the next paint: the scroll range must hold the new rows before the
    // place is put back, or it is clamped to the empty table's.
    tableView->doItemsLayout();
    // (a table that holds the keys gets its first row as the current one here, before the place is
    // put back, not later from the view, which would scroll up to it)
    const bool keepsCurrent = current.isValid() || tableView->hasFocus();
    if (QTreeWidgetItem* top
        = keepsCurrent ? tableView->topLevelItem(current.isValid() ? currentSection : 0) : nullptr) {
        QTreeWidgetItem* item = currentRow >= 0 ? top->child(currentRow) : top;
        makeCurrent(item ? item : top);
    }
    tableView->verticalScrollBar()->setValue(scrolled);
}

void StatsViewController::makeCurrent(QTreeWidgetItem* item)
{
    // Without scrolling to it: the rows the user scrolled to stay in view.
    const bool scrolls = tableView->hasAutoScroll();
    tableView->setAutoScroll(false);
    tableView->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    tableView->setAutoScroll(scrolls);
}

void StatsViewController::previousButtonPressed()
{
    if (delegate)
        delegate->pressentStatsForPreviousCall(sipCall.lock());
}

void StatsViewController::nextButtonPressed()
{
    if (delegate)
        delegate->pressentStatsForNextCall(sipCall.lock());
}

void StatsViewController::onPopupWrappingViewCloseButton(QWidget*)
{
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

void StatsViewController::takeKeyboardFocus()
{
    if (QTreeWidgetItem* first = tableView->currentItem() ? nullptr : tableView->topLevelItem(0))
        makeCurrent(first);
    tableView->setFocus(Qt::PopupFocusReason);
    // The popup's Close is no child of this screen: its Tab comes here to stay in the round.
    if (const auto* popup = presentation(); popup && popup->closeBtn()) {
        popup->closeBtn()->removeEventFilter(this);
        popup->closeBtn()->installEventFilter(this);
    }
}

widgets::PopupWrappingView* StatsViewController::presentation() const
{
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* popup = qobject_cast<widgets::PopupWrappingView*>(up))
            return popup;
    return nullptr;
}

bool StatsViewController::focusNextPrevChild(bool next)
{
    QWidget* popup = presentation();
    if (!popup)
        return QWidget::focusNextPrevChild(next);
    // The round in the window's focus order, once through it.
    QList<QWidget*> round;
    for (QWidget* w = popup->nextInFocusChain(); w && w != popup; w = w->nextInFocusChain())
        if (popup->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(popup) && w->isEnabled())
            round << w;
    if (round.isEmpty())
        return QWidget::focusNextPrevChild(next);
    const auto at = round.indexOf(QApplication::focusWidget());
    const auto count = round.size();
    const auto to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    round[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool StatsViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool back
            = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if ((back || key->key() == Qt::Key_Tab) && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return focusNextPrevChild(!back);
    }
    return QWidget::eventFilter(watched, event);
}

void StatsViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The white rows and the graph want a dark page, whatever the application's background.
    reloadTable();
    graphView->update();
    tableView->raise();
    // The last answer may be up to 10 s old, and the one at the call's start came before its
    // media: the table shows the call as it is now, at once.
    grabRows();
}

} // namespace calling_ui
