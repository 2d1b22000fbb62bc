#pragma once
// A contact's picture with a round presence dot centred on its right edge; the presence text
// goes to a label that the owning cell gives.
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;

namespace widgets {

class AvatarIdentity;
class ImageView;

class AvatarView : public QWidget {
    Q_OBJECT
public:
    enum Presence { Online = 2, Offline = 3, Away = 4, Busy = 5, NoPresence = 6 };

    explicit AvatarView(QWidget* parent = nullptr);
    explicit AvatarView(const QRect& frame, QWidget* parent = nullptr);
    ~AvatarView() override;

    std::shared_ptr<AvatarIdentity> identity() const { return identity_; }
    void setIdentity(std::shared_ptr<AvatarIdentity> identity);
    QImage defaultAvatar() const { return defaultAvatar_; }
    void setDefaultAvatar(const QImage& image);
    QLabel* statusLabel() const { return statusLabel_; }
    void setStatusLabel(QLabel* label);

    void updateAvatarView();
    void updatePresence();
    void presenceStatusChanged(int status, const QString& text);

    ImageView* avatarImg() const { return avatarImg_; }
    QWidget* statusImg() const { return statusImg_; }
    QColor dotColor() const { return dotColor_; }
    bool isDotShown() const { return dotShown_; }
    // The dot's frame in the view's coordinates.
    QRect dotFrame() const;
    // The dot colour of a presence value; invalid for values without one.
    static QColor presenceColor(int status);

protected:
    bool event(QEvent* event) override;

private:
    void setupView();
    // Qt clips children to their parent, so the dot that sticks out of the right edge lives in
    // the parent view beside the picture and follows it.
    void placeDot();

    ImageView* avatarImg_ = nullptr;
    QPointer<QWidget> statusImg_;
    std::shared_ptr<AvatarIdentity> identity_;
    QImage defaultAvatar_;
    QPointer<QLabel> statusLabel_;
    QColor dotColor_;
    bool dotShown_ = false;
};

} // namespace widgets
