#pragma once
// One status of the presence chooser: a round dot of the status colour and the status name. Its
// tag minus 201 is the status it stands for.
#include <QAbstractButton>

class QLabel;

namespace presence_ui {

class PresenceButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int TagBase = 201;

    explicit PresenceButton(QWidget* parent = nullptr);
    PresenceButton(const QRect& frame, QWidget* parent = nullptr);

    static PresenceButton* buttonOnline();
    static PresenceButton* buttonAway();
    static PresenceButton* buttonBusy();
    static PresenceButton* buttonOffline();

    void setRoundedViewColor(const QColor& color);
    QColor roundedViewColor() const { return color_; }
    void setRightLabelText(const QString& text);
    // Selection only turns the label green.
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    int status() const;

    QLabel* statusLabel() const { return statusLabel_; }
    QWidget* roundedView() const { return roundedView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static PresenceButton* make(int status, const char* label);
    void createSubviews();
    void setupSizes();

    QWidget* roundedView_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QColor color_;
    bool selected_ = false;
};

} // namespace presence_ui
