#pragma once
// The statistics of one call: every 10 s from its making (the call screen makes one with each
// call's panel, shown or not) the engine's media statistics of the call, one section per media
// stream, the packet-loss ratio of audio and video over the last intervals, and the quality line
// from the call's MOS estimate, which also goes to the in-call screen.
#include "calling/StatsViewProtocol.h"
#include "sip/SipCallInfoProtocol.h"
#include "widgets/PopupProtocols.h"

#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sip {
class SipCall;
}

namespace widgets {
class PopupWrappingView;
}

namespace calling_ui {

class CallViewManager;
class GraphView;

class StatsViewController : public QWidget,
                            public sip::SipCallInfoProtocol,
                            public widgets::Wrappable,
                            public widgets::PopupWrappingViewDelegate {
    Q_OBJECT
public:
    // Asks at once and then every 10 s; the call is not kept alive by the screen.
    explicit StatsViewController(const std::shared_ptr<sip::SipCall>& call, QWidget* parent = nullptr);
    ~StatsViewController() override;

    void linkToCallViewManager(CallViewManager* manager) { callViewManagerLink = manager; }
    void setDelegate(calling::StatsViewProtocol* receiver) { delegate = receiver; }
    void invalidateTimer();
    // Where the MOS estimate comes from; the call's own estimate unless replaced.
    void setMosSource(std::function<float(sip::SipCall&)> source) { mosSource = std::move(source); }
    bool timerRunning() const { return timer != nullptr; }

    void grabCallInfo();
    // Any thread; the screen takes it on the main thread, unless it or the call went first.
    void onInfoReady(const sip::CallStatsMap& stats) override;
    // Main thread: an answer with the call's quality estimate, both gathered on the engine's
    // thread (none: the estimate is asked for here).
    void takeAnswer(const sip::CallStatsMap& stats, std::optional<float> estimate);
    // Asked when the screen appears (while its call lasts): the current figures refill the table
    // only; the graph and the quality line keep to the 10-s intervals.
    void grabRows();
    // Main thread: that answer.
    void takeRows(const sip::CallStatsMap& stats);

    static int calculateQualityFromMos(float mos);
    void setlabelQualityInfo(int level);

    void previousButtonPressed();
    void nextButtonPressed();
    void onPopupWrappingViewCloseButton(QWidget* popup) override;
    // Shown, the table holds the keys: the arrow, page, Home and End keys move through its rows.
    void takeKeyboardFocus();

    // What tests and pictures look at: per media index its rows, each {key: text}.
    const QMap<int, QList<QVariantMap>>& rows() const { return data; }
    QString qualityText() const;
    QString sectionTitle(int section) const;
    QStringList sectionLines(int section) const;
    GraphView* graph() const { return graphView; }
    QTreeWidget* table() const { return tableView; }
    int requestsMade() const { return requests; }
    int rowRequestsMade() const { return rowRequests; }

protected:
    void showEvent(QShowEvent* event) override;
    // Shown over the calls, Tab and Shift+Tab go round this screen and its Close, never on to the
    // covered call screen or the page under it.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The wrapping popup this screen is shown in, if it is.
    widgets::PopupWrappingView* presentation() const;
    void reloadTable();
    void makeCurrent(QTreeWidgetItem* item);
    // One request to the engine: a 10-s answer (interval) or the rows alone.
    void ask(bool interval);
    void fillRows(const sip::SipCall& call, const sip::CallStatsMap& stats);

    std::weak_ptr<sip::SipCall> sipCall;
    QTimer* timer = nullptr;
    QMap<QString, QString> names;
    QStringList sortedKeys;
    QMap<int, QList<QVariantMap>> data;
    sip::CallStatsMap lastData;
    QPointer<CallViewManager> callViewManagerLink;
    calling::StatsViewProtocol* delegate = nullptr;
    GraphView* graphView = nullptr;
    QTreeWidget* tableView = nullptr;
    QLabel* label = nullptr;
    QPushButton* previousButton = nullptr;
    QPushButton* nextButton = nullptr;
    int requests = 0;
    int rowRequests = 0;
    std::function<float(sip::SipCall&)> mosSource;
};

} // namespace calling_ui
