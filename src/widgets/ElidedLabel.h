#pragma once
// A one-line label for a name from outside (a conversation's person, a screen's title): a name
// wider than the label ends in "…" at the width the label gets, cut again whenever that width or
// the font changes. The whole name stays the label's accessible name and its tool tip while it is
// cut, so a screen reader and a pointer still tell it all. Shown as plain text.
#include <QLabel>

namespace widgets {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // What `text` shows as in `width` pixels of `metrics`.
    static QString elided(const QString& text, const QFontMetrics& metrics, int width);

    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    bool isElided() const { return QLabel::text() != full_; }

protected:
    // What the label shows of `text` in `width` pixels: elided() unless a kind of label cuts
    // otherwise.
    virtual QString cut(const QString& text, const QFontMetrics& metrics, int width) const;
    // Tells readers the whole text after each cut.
    virtual void tellWhole(bool cut);

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refit();

    QString full_;
};

} // namespace widgets
