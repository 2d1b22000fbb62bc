#pragma once
// The shared busy indicator: one process-wide alert with a title and a spinner, shown at most
// once at a time.
#include <QObject>
#include <QPointer>

class QWidget;

namespace widgets {

class CommitAlert : public QObject {
    Q_OBJECT
public:
    // Safe from any thread; showing and dismissing belong to the main thread.
    static CommitAlert* instance();

    // Does nothing while one is shown.
    void showCommitAlertView(const QString& title);
    // Does nothing when none is shown.
    void dismissCommitAlert();
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    QWidget* commitAlertView() const { return commitAlertView_; }

private:
    CommitAlert() = default;
    bool hidden_ = true;
    QPointer<QWidget> commitAlertView_;
};

} // namespace widgets
