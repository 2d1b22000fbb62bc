#pragma once
// A search field drawn as a square strip: a left part with a search icon, a right part carrying
// the text, a seam column between them and a shadow below. What the user types into the hidden
// field is shown by an overlay field, which shows "Type to search" while nothing is typed.
#include <QWidget>

class QLineEdit;

namespace widgets {

class ImageView;

class SquareSearchBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int FirstSeamTag = 101;

    explicit SquareSearchBar(QWidget* parent = nullptr);
    explicit SquareSearchBar(const QRect& frame, QWidget* parent = nullptr);

    // The height becomes 70 (102 on the tablet), then the bar is laid out again.
    void setFrame(const QRect& frame);

    // Delegate operations of the field that takes the keyboard input.
    void textFieldDidBeginEditing();
    // Shows the text as it will be after the edit; always allows it.
    bool textFieldShouldChangeCharacters(int from, int length, const QString& replacement);
    bool textFieldShouldClear();
    void textFieldDidEndEditing();

    QLineEdit* originalTextField() const { return originalTextField_; }
    QLineEdit* customTextField() const { return customTextField_; }
    ImageView* leftPart() const { return leftPart_; }
    ImageView* leftImage() const { return leftImage_; }
    ImageView* rightPart() const { return rightPart_; }
    ImageView* shadow() const { return shadow_; }
    qint64 numberOfSeams() const { return numberOfSeams_; }
    double seamPosX() const { return seamPosX_; }
    // The seam views in tag order.
    QList<QWidget*> seams() const;
    // What the overlay shows, and whether that is the placeholder rather than typed text.
    QString overlayText() const;
    bool overlayShowsPlaceholder() const { return showsPlaceholder_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createSubviews();
    void setupSizes();
    void recreateSeams();
    void showTyped(const QString& text);
    void showPlaceholder();

    ImageView* leftPart_ = nullptr;
    ImageView* leftImage_ = nullptr;
    ImageView* rightPart_ = nullptr;
    ImageView* shadow_ = nullptr;
    QLineEdit* originalTextField_ = nullptr;
    QLineEdit* customTextField_ = nullptr;
    qint64 numberOfSeams_ = 0;
    double seamPosX_ = 0;
    bool showsPlaceholder_ = true;
    bool laidOut_ = false;
};

} // namespace widgets
