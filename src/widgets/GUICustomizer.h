#pragma once
// The one object through which screens give their views the application's look. Screens ask the
// registry for "gui.customizer.obj" (no default) and call one customize operation per view.
#include "widgets/ControlGuides.h"
#include "widgets/GUIColorController.h"

#include <QMap>
#include <QObject>
#include <QRect>
#include <memory>
#include <optional>

class QAbstractButton;
class QAbstractItemView;
class QLabel;
class QLineEdit;
class QWidget;

namespace widgets {

class FixedSegmentedControl;
class ImageView;
class SquareStripe;

// The parts of a settings cell the appearance object styles; the settings screens fill it.
struct SettingsCellParts {
    // 0 edit value, 1 show value, 2 label, 3 screen link, 4 button, 5 web link, 6 choose, 7 choice item.
    int itemType = 3;
    QString reuseIdentifier;
    QWidget* cell = nullptr;
    QWidget* roundedView = nullptr;
    QLabel* placeholderLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QLineEdit* valueTextField = nullptr;
    QLabel* chosenValueLabel = nullptr;
    QLineEdit* chosenValueTextField = nullptr;
};

class GUICustomizer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 LeftToolbarButtonTag = 0xDEEF001;
    static constexpr qint64 RightToolbarButtonTag = 0xDEEF002;
    static constexpr qint64 SecondRightToolbarButtonTag = 0xDEEF003;
    static constexpr qint64 BackgroundViewTag = 555;

    // The classic palette.
    explicit GUICustomizer(QObject* parent = nullptr);
    ~GUICustomizer() override;

    // The object registered under "gui.customizer.obj", or null before the boot built it.
    static std::shared_ptr<GUICustomizer> fromRegistry();

    // The text colours of a page on the linen ground: its main text and its secondary text
    // (dates, previews), each at least 4.5:1 on every tone of the linen.
    static QColor linenTextColor();
    static QColor linenSecondaryTextColor();

    std::shared_ptr<GUIColorController> guiColors() const { return guiColors_; }
    void setGuiColors(std::shared_ptr<GUIColorController> colors) { guiColors_ = std::move(colors); }
    const QMap<qint64, ControlGuides>& guides() const { return guides_; }

    void prepareGuides();
    // The guide keyed by the view's tag; none before the first customizeViewToToolbar.
    std::optional<ControlGuides> findGuideFor(const QWidget* view) const;
    bool backgroundViewExistsInView(const QWidget* view) const;
    QWidget* createBackgroundViewWithFrame(const QRect& frame) const;

    void customizeAppBackground(QWidget* view);
    void customizeCustomToolBar(QWidget* topBar);
    void customizeViewToToolbar(QWidget* toolbar);
    void customizeButtonToToolbarButton(QAbstractButton* button);
    void customizeSegmentForToolbar(FixedSegmentedControl* control);
    void customizeSearchBar(QWidget* searchBar);
    void customizeTable(QAbstractItemView* table);
    void customizeSearchTableView(QAbstractItemView* table);
    void customizeCallTable(QAbstractItemView* table);
    void customizeTableCell(QWidget* cell);
    void customizeTableHeaders(QWidget* header);
    void customizeContactsHeader(QWidget* header);
    void customizeProfileHeaderBackground(ImageView* view);
    void customizeSettingsCell(const SettingsCellParts& parts);
    void customizeSettingsHeader(SquareStripe* stripe);
    void customizeSettingsTitleLabel(QLabel* label);
    void customizeSettingsValueLabel(QLabel* label);
    void customizeContactsCell(QWidget* cell);
    void customizeHistoryCell(QWidget* cell);
    void customizeMessagesCell(QWidget* cell);
    void customizeGroupChatCell(QWidget* cell);
    void customizeUnderlayedLabels(QLabel* label);
    void customizeRoundedButtonType1(QWidget* view);
    void customizeRoundedButtonType2(QWidget* view);
    void customizeImageViewAboveKeypad(ImageView* view);
    void customizeCallThroughCell(QWidget* cell);
    void customizeSquareView(ImageView* view);
    void customizeLabel(QLabel* label);
    void customizeLabelBold(QLabel* label);
    void customizeStatusLabel(QLabel* label);
    void customizeGroupChatPopupHeader(QLabel* label);
    void customizeGroupChatPopupText(QLabel* label);

    // The language-following fonts of labels.
    static QString labelFontName();
    static QString boldLabelFontName();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void customizeRoundedButton(QWidget* view, const QBrush& color);
    void followSize(QWidget* view);

    QMap<qint64, ControlGuides> guides_;
    std::shared_ptr<GUIColorController> guiColors_;
};

} // namespace widgets
