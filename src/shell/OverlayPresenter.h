#pragma once
// A full-screen stack of overlay children over one host widget: the least of the navigation
// shell's presentation, enough to show popups and alerts until the shell itself exists.
#include "shell/ViewPresenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace shell {

class OverlayPresenter : public QObject, public ViewPresenter {
    Q_OBJECT
public:
    // The host's bounds become the key window's bounds.
    explicit OverlayPresenter(QWidget* host);
    ~OverlayPresenter() override;

    void pressentFullScreenViewController(QWidget* controller) override;
    // Takes the top entry off; a wrapped view leaves its popup first, and is deleted when it
    // asked for that with Qt::WA_DeleteOnClose.
    void dismissFullScreen() override;

    int depth() const;
    // The top entry: the popup around a wrapped controller, or the controller itself.
    QWidget* top() const;

private:
    QPointer<QWidget> host_;
    QList<QPointer<QWidget>> stack_;
};

} // namespace shell
