#pragma once
// A page and a full-screen stack of overlay children over one host widget: the presentation the
// navigation shell builds on, and a light presenter for tests of single widgets.
#include "widgets/ViewPresenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace widgets {

class OverlayPresenter : public QObject, public ViewPresenter {
    Q_OBJECT
public:
    // The host's bounds become the key window's bounds. Make the presenter before the host's
    // controls: one made before it is not told covered.
    explicit OverlayPresenter(QWidget* host);
    ~OverlayPresenter() override;

    using ViewPresenter::fixPosAndSizes;
    using ViewPresenter::presentView;
    // The view fills the host; the page it replaces is deleted.
    void presentView(QWidget* view, int direction) override;
    QWidget* currentModalView() const override { return nullptr; }
    void pressentFullScreenViewController(QWidget* controller) override;
    // Takes the top entry off; a wrapped view leaves its popup first, and is deleted when it
    // asked for that with Qt::WA_DeleteOnClose.
    void dismissFullScreen() override;
    void fixPosAndSizes(QWidget* view, int orientation) override;

    // Where an entry that is not a popup goes; the default fills the host.
    void setPlacement(std::function<void(QWidget* entry)> placement) { placement_ = std::move(placement); }

    int depth() const;
    // The top entry: the popup around a wrapped controller, or the controller itself.
    QWidget* top() const;
    QWidget* page() const { return page_; }

private:
    // An opaque entry filling the host covers what lies under it while it shows: assistive
    // technology reads that as invisible and Tab passes over it.
    void cover(QWidget* entry) const;
    bool fillsHost(QWidget* entry) const;

    QPointer<QWidget> host_;
    QPointer<QWidget> page_;
    QList<QPointer<QWidget>> stack_;
    // Where the keys were when each entry came.
    QList<QPointer<QWidget>> focusBefore_;
    std::function<void(QWidget*)> placement_;
};

} // namespace widgets
