#pragma once
// The in-call grid of six push buttons in two overlapping rows of three, each with its own
// activity indicator; touches are reported to the delegate by position.
#include <QImage>
#include <QWidget>
#include <memory>

namespace widgets {

class ActivityIndicator;
class ImageView;
class PushButton;

class MenuCallViewDelegate {
public:
    virtual ~MenuCallViewDelegate() = default;
    virtual void menuButtonClicked(int position) { (void)position; }
};

class MenuCallView : public QWidget {
    Q_OBJECT
public:
    static constexpr int Positions = 6;

    explicit MenuCallView(QWidget* parent = nullptr);
    explicit MenuCallView(const QRect& frame, QWidget* parent = nullptr);

    // Null above 5.
    PushButton* buttonAtPosition(unsigned position) const;
    void setTitle(const QString& title, const QImage& image, unsigned position);
    void startActivity(unsigned position);
    void stopActivity(unsigned position);
    bool isActivated(unsigned position) const;
    void showBackground();
    void hideBackground();
    ImageView* backgroundView() const { return background_; }

    // The view keeps its delegate.
    std::shared_ptr<MenuCallViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<MenuCallViewDelegate> delegate) { delegate_ = std::move(delegate); }

    void clicked(PushButton* button);

private:
    void preloadButtons();

    PushButton* buttons_[Positions] = {};
    ActivityIndicator* indicators_[Positions] = {};
    ImageView* background_ = nullptr;
    std::shared_ptr<MenuCallViewDelegate> delegate_;
};

} // namespace widgets
