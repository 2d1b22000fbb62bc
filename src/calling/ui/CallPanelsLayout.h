#pragma once
// The panels of the call screen and where they stand: the background, the stacked panels until a
// call is answered, then the front call large and the others in the top strip (dragged within its
// bounds), the conference members over their backdrops, and the shrink of removed panels, which
// ends in one report that the screen may go.
#include <QObject>
#include <QPoint>
#include <memory>

class QRect;
class QWidget;

namespace calling_ui {

class CallView;
struct CallItem;
struct CallScreenParts;

class CallPanelsLayout : public QObject {
    Q_OBJECT
public:
    explicit CallPanelsLayout(CallScreenParts& parts);

    // The background picture on the root view, half shown.
    void buildBackground(const QRect& bounds);
    // The panels' own layer with the conference backdrops, over the video scene.
    void buildPanels(const QRect& bounds);
    QWidget* backgroundPicture() const { return background; }
    QWidget* panelsView() const { return panels; }

    void relocateCallViews(int ms);
    void placeFront(const std::shared_ptr<CallItem>& item, int ms);
    void layoutConferenceBackdrops();
    void fitOffset();
    void resetScroll() { scrollXOffset = scrollYOffset = 0; }
    void resetScrollY() { scrollYOffset = 0; }
    void addShakingAnimationIfNeed(CallView* view);
    void removeShakingAnimation(CallView* view);
    void moveTo(QWidget* widget, const QRect& frame, int ms);

    void dragBegan(const QPoint& at);
    void dragMoved(const QPoint& to);
    qreal dragOffsetX() const { return scrollXOffset; }
    qreal dragOffsetY() const { return scrollYOffset; }

    // A drag over the panels moves them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relocateModalCallViews(int ms);
    void relocateTopCallViews(int ms);
    void placeThumbnail(const std::shared_ptr<CallItem>& item, int slot, int ms);
    void finishRemovals();

    CallScreenParts& parts;
    QWidget* background = nullptr;
    QWidget* panels = nullptr;
    QWidget* conferenceTopView = nullptr;
    QWidget* conferenceFrontView = nullptr;
    qreal scrollXOffset = 0;
    qreal scrollYOffset = 0;
    bool removalPending = false;
    QPoint scrollStartPoint;
    QPoint scrollPrevPoint;
};

} // namespace calling_ui
