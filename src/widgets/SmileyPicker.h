#pragma once
// The smiley picker of a message bar that has no composer of its own around it (the call
// screen's chat). The smileys, their pictures and their spoken names are messaging's, a folder the
// call screen does not reach: messaging registers its picker in the screen registry under
// SmileyPicker::kScreenName, and `offerSmileys` opens that one from the bar's Smileys button. A
// pick is typed into the bar's text, which shows the codes as their pictures; Esc in the picker,
// or in the text while the picker shows, closes it and gives the text the focus.
#include <QImage>
#include <QMap>
#include <QWidget>

namespace widgets {

class MessageBar;

class SmileyPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kScreenName = "SmileyPicker";

    using QWidget::QWidget;

    // The codes and their pictures, for a text that shows picks as the picker does.
    virtual QMap<QString, QImage> pictures() const = 0;
    // The text as a screen reader says it, each code by its name.
    virtual QString spoken(const QString& text) const = 0;

signals:
    void picked(const QString& code);
    // The picker's backspace key.
    void erased();

protected:
    // A press between the keys stays in the picker: what lies under it must not take it as a
    // press beside the chat.
    void mousePressEvent(QMouseEvent* event) override;
};

// Makes the bar's picker, a hidden child of `host`, and opens and closes it with the bar's
// Smileys button; the bar stands on the open picker. Nothing happens without a registered picker.
// The bar's text must then be read with PictureTextView::text(), which keeps the codes. The picker
// made, or null: what else shows the host's texts asks it for the pictures and spoken names.
SmileyPicker* offerSmileys(MessageBar* bar, QWidget* host);

} // namespace widgets
