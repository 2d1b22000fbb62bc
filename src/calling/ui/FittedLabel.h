#pragma once
// A one-line label of the call screens that always shows a whole beginning of its text: a text
// wider than the label ends after its last word that fits, followed by "…" (a single word too
// long for the label is cut inside it, with the "…" still showing that it was). The whole text
// stays the label's accessible description (and fullText()), so a screen reader hears it all. Shown as plain text: a
// peer's name is never read as markup.
#include "widgets/ElidedLabel.h"

namespace calling_ui {

class FittedLabel : public widgets::ElidedLabel {
    Q_OBJECT
public:
    explicit FittedLabel(QWidget* parent = nullptr);

    // The beginning of `text` that fits in `width` pixels of `metrics`, as the label shows it.
    static QString fitted(const QString& text, const QFontMetrics& metrics, int width);

protected:
    QString cut(const QString& text, const QFontMetrics& metrics, int width) const override;
    void tellWhole(bool cut) override;
};

// The white text on a clear ground that the call screen writes on its dark pictures.
FittedLabel* whiteFittedLabel(QWidget* parent, int pixelSize, bool bold = false);

} // namespace calling_ui
