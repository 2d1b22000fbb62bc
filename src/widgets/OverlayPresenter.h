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
    // The host's bounds become the key window's bounds.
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
    // What an opaque entry filling the host covers: hidden while it shows, so that assistive
    // technology does not read it as showing and Tab does not reach it.
    struct Covered {
        QList<QPointer<QWidget>> widgets;
        QPointer<QWidget> focus;
    };
    Covered coverBelow(QWidget* entry) const;
    bool fillsHost(QWidget* entry) const;
    static void uncover(const Covered& covered);

    QPointer<QWidget> host_;
    QPointer<QWidget> page_;
    QList<QPointer<QWidget>> stack_;
    QList<Covered> covered_;
    std::function<void(QWidget*)> placement_;
};

} // namespace widgets
