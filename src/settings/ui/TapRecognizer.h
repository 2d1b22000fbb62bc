#pragma once
// A single tap anywhere on a view, lent by a screen to the cell that edits, so that a tap
// elsewhere ends the editing.
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace settings_ui {

class TapRecognizer : public QObject {
    Q_OBJECT
public:
    explicit TapRecognizer(QObject* parent = nullptr);

    // Watches the view (and its children); a view already watched is not watched twice.
    void addToView(QWidget* view);
    void removeFromView();
    QWidget* view() const { return view_; }

    void addTarget(QObject* target, std::function<void()> action);
    void removeTarget(QObject* target);
    int targetCount() const { return int(targets_.size()); }

    // What a tap does: every target's action, in the order they were added.
    void fire();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Target {
        QPointer<QObject> object;
        std::function<void()> action;
    };
    QPointer<QWidget> view_;
    QList<Target> targets_;
};

} // namespace settings_ui
