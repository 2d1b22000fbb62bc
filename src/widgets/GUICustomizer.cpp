/*
 * Styles views that callers pass in, combining the current palette with named pictures and fixed
 * fonts. Operations read the palette when they are called, so it has to be in place before the
 * views are customized. Backgrounds laid under a view are child widgets marked with a property;
 * this object then filters the view's events and stretches the marked children on each resize, so
 * it must outlive the views that should keep following. Toolbar styling also fills the guide table
 * that findGuideFor reads by view tag.
 */
#include "widgets/GUICustomizer.h"

#include "core/Askable.h"
#include "widgets/FixedSegmentedControl.h"
#include "widgets/GradientLayer.h"
#include "widgets/ImageExtensions.h"
#include "widgets/ImageView.h"
#include "widgets/Keys.h"
#include "widgets/RoundedView.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"
#include "widgets/SquareStripe.h"
#include "widgets/ViewTags.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>

namespace widgets {

namespace {

const char* const LinenName = "linen_bg";
const char* const ToolbarGradientName = "toolbarGradient";
// Set on the child that should stretch, while the event filter goes on its parent. A background
// needs both, or it keeps its first size.
const char* const FillsParentProperty = "shellFillsParent";

QFont namedFont(const QString& family, int size)
{
    QFont font(family);
    // Pixels rather than points, so the size does not change with the screen's DPI.
    font.setPixelSize(size);
    return font;
}

QFont systemFont(int size, bool bold = false)
{
    QFont font;
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

// Lets the header operations accept plain container widgets, which get a background but no text
// colour.
bool takesTextColor(const QWidget* view)
{
    return qobject_cast<const QLabel*>(view) || qobject_cast<const QAbstractButton*>(view)
        || qobject_cast<const QLineEdit*>(view);
}

void clearBackground(QWidget* view) { setBackground(view, QBrush(Qt::transparent)); }

// Looks one level deep, so labels inside nested containers are left out; customizeTableCell adds
// those of the content view itself.
QList<QLabel*> directLabels(const QWidget* view)
{
    QList<QLabel*> labels;
    for (QWidget* child : directSubviews(view))
        if (auto* label = qobject_cast<QLabel*>(child))
            labels << label;
    return labels;
}

// Searches the whole subtree by object name and gives null when there is no such label, which the
// callers test for. Renaming a label in a cell silently ends its styling.
QLabel* namedLabel(const QWidget* cell, const char* name) { return cell->findChild<QLabel*>(QLatin1String(name)); }

} // namespace

QColor GUICustomizer::linenTextColor() { return QColor(30, 33, 40); }

QColor GUICustomizer::linenSecondaryTextColor() { return QColor(80, 84, 94); }

// Starts with style 0, the classic palette, so guiColors_ is set before any operation dereferences
// it. The pointer is shared with callers of guiColors(), and edits made through it affect later
// operations here.
GUICustomizer::GUICustomizer(QObject* parent)
    : QObject(parent)
    , guiColors_(std::make_shared<GUIColorController>(GUIColorController::withDorvoStyle(0)))
{
}

GUICustomizer::~GUICustomizer() = default;

std::shared_ptr<GUICustomizer> GUICustomizer::fromRegistry()
{
    return core::Askable::askFor(widgets::kGuiCustomizerObj);
}

// Rebuilds the table from scratch, so calling it again leaves no duplicates. Only the left and
// right button tags get a guide; the second right button has none.
void GUICustomizer::prepareGuides()
{
    guides_.clear();
    ControlGuides left;
    left.align = ControlGuides::AlignLeft | ControlGuides::AlignVerticalCenter;
    left.hardHeight = ShellImages::named(QStringLiteral("bottom_bar.png")).height();
    left.paddingX = 5.0;
    left.bindingTag = LeftToolbarButtonTag;
    // The copy carries over the height taken from the bar picture and the padding of 5; only
    // alignment and tag are replaced.
    ControlGuides right = left;
    right.align = ControlGuides::AlignRight | ControlGuides::AlignVerticalCenter;
    right.bindingTag = RightToolbarButtonTag;
    guides_.insert(LeftToolbarButtonTag, left);
    guides_.insert(RightToolbarButtonTag, right);
}

std::optional<ControlGuides> GUICustomizer::findGuideFor(const QWidget* view) const
{
    const auto found = guides_.constFind(tagOf(view));
    if (found == guides_.constEnd())
        return std::nullopt;
    return *found;
}

bool GUICustomizer::backgroundViewExistsInView(const QWidget* view) const
{
    for (QWidget* child : directSubviews(view))
        if (tagOf(child) == BackgroundViewTag)
            return true;
    return false;
}

// The returned widget has no parent, so the caller owns it until it is given one. The gradient
// layer inside belongs to the widget and is deleted with it.
QWidget* GUICustomizer::createBackgroundViewWithFrame(const QRect& frame) const
{
    auto* view = new QWidget;
    view->setGeometry(frame);
    setTag(view, BackgroundViewTag);
    auto* layer = new GradientLayer(view);
    // Child geometry is relative to the parent, so only the size is taken: a frame at (10, 20) of
    // 300 by 400 gives a layer at (0, 0) of 300 by 400.
    layer->setGeometry(QRect(QPoint(0, 0), frame.size()));
    layer->setProperty(FillsParentProperty, true);
    layer->setColors(guiColors_->dorvoBgColors, guiColors_->dorvoBgColorsLocations);
    // The view is watched as well, so the layer inside follows when the view itself is stretched.
    // The cast is needed because this method is const and the filter must be a non-const object.
    view->installEventFilter(const_cast<GUICustomizer*>(this));
    return view;
}

// Repeated calls do no harm: Qt keeps one entry per filter object and merely moves it to the
// front.
void GUICustomizer::followSize(QWidget* view) { view->installEventFilter(this); }

// Resizes cascade: the screen's view stretches its gradient background, whose own resize event
// comes back here and stretches the layer inside. The base result is returned so that the watched
// widget still receives the event.
bool GUICustomizer::eventFilter(QObject* watched, QEvent* event)
{
    // The backgrounds we add fill their view as it grows, as flexible width and height do.
    if (event->type() == QEvent::Resize && watched->isWidgetType()) {
        auto* view = static_cast<QWidget*>(watched);
        for (QWidget* child : directSubviews(view))
            if (child->property(FillsParentProperty).toBool())
                child->setGeometry(view->rect());
    }
    return QObject::eventFilter(watched, event);
}

// Classic adds a linen picture and gradient adds a gradient view, each at most once per view;
// custom gets the plain background brush alone. Neither child is removed here when the view is
// customized again under another style.
void GUICustomizer::customizeAppBackground(QWidget* view)
{
    setBackground(view, guiColors_->dorvoAppBgColor);
    if (guiColors_->style() == GUIColorController::Classic) {
        // One linen view per background, however often the screen customizes it.
        QWidget* linen = view->findChild<QWidget*>(QLatin1String(LinenName), Qt::FindDirectChildrenOnly);
        if (!linen) {
            linen = new QWidget(view);
            linen->setObjectName(QLatin1String(LinenName));
            // Mouse events pass through to the view below as if the linen were not there.
            linen->setAttribute(Qt::WA_TransparentForMouseEvents);
            linen->setProperty(FillsParentProperty, true);
            setBackground(linen, QBrush(ShellImages::named(QLatin1String(LinenName))));
        }
        // Runs for an existing linen too, which brings it back to the view's size and beneath its
        // siblings on each call.
        linen->setGeometry(view->rect());
        linen->lower();
        // A child added to a parent that is already visible stays hidden until it is shown.
        linen->show();
        followSize(view);
    }
    if (!backgroundViewExistsInView(view) && guiColors_->style() == GUIColorController::Gradient) {
        QWidget* background = createBackgroundViewWithFrame(view->rect());
        // Giving a widget a new parent hides it, so show() has to come after this.
        background->setParent(view);
        background->setProperty(FillsParentProperty, true);
        background->lower();
        background->show();
        followSize(view);
    }
}

void GUICustomizer::customizeCustomToolBar(QWidget* topBar) { setBackground(topBar, guiColors_->topBarColor); }

void GUICustomizer::customizeViewToToolbar(QWidget* toolbar)
{
    // The guides are built on first use, which is why findGuideFor finds nothing before a toolbar
    // has been customized or prepareGuides called.
    if (guides_.isEmpty())
        prepareGuides();
    // Without a registered top bar the page stays 0, which picks the pink picture, as does any
    // page other than 2 or 3.
    int page = 0;
    if (const core::ObjectRef topBar = core::objectOf(core::Askable::askForObject(widgets::kDorvoViewsTopBar)))
        page = topBar->property("currentPage").toInt();
    const QString name = page == 3 ? QStringLiteral("bottom_bar_yellow.png")
        : page == 2                ? QStringLiteral("bottom_bar_orange.png")
                                   : QStringLiteral("bottom_bar_pink.png");
    const QImage image = ShellImages::named(name);
    setBackground(toolbar, QBrush(image));
    toolbar->setProperty("shellBarImage", name);
    const int parentHeight = toolbar->parentWidget() ? toolbar->parentWidget()->height() : image.height();
    // Pins the bar to the parent's bottom edge at the picture's height: a parent 480 high and a
    // picture 50 high give y = 430. Without a parent the two heights are equal and y is 0.
    toolbar->setGeometry(toolbar->x(), parentHeight - image.height(), toolbar->width(), image.height());
    if (guiColors_->style() == GUIColorController::Gradient) {
        auto* layer
            = toolbar->findChild<GradientLayer*>(QLatin1String(ToolbarGradientName), Qt::FindDirectChildrenOnly);
        if (!layer) {
            layer = new GradientLayer(toolbar);
            layer->setObjectName(QLatin1String(ToolbarGradientName));
            layer->setProperty(FillsParentProperty, true);
            followSize(toolbar);
        }
        // Only the colours are reversed, not the stops. Red, yellow, yellow at 0, 0.8, 1 becomes
        // yellow down to 0.8 and then a blend to red at the bottom edge, mirroring the colour
        // order of the page background.
        QList<QColor> reversed(guiColors_->dorvoBgColors.crbegin(), guiColors_->dorvoBgColors.crend());
        layer->setColors(reversed, guiColors_->dorvoBgColorsLocations);
        layer->setGeometry(toolbar->rect());
        // Keeps the layer beneath the toolbar's buttons, which are its siblings.
        layer->lower();
        layer->show();
    }
}

void GUICustomizer::customizeButtonToToolbarButton(QAbstractButton* button)
{
    button->setStyleSheet(QStringLiteral("QAbstractButton { background: transparent; border: none; color: white; "
                                         "padding: 5px 17px; } QAbstractButton:pressed { color: grey; }"));
    const int width = Environment::screenWidth();
    // Places the button by its tag, which must therefore be set beforehand. On a screen 320 wide
    // the left button starts at 0, the right at 256 and the second right at 192; other tags keep
    // their geometry.
    switch (tagOf(button)) {
    case LeftToolbarButtonTag: button->setGeometry(0, 0, 64, 40); break;
    case RightToolbarButtonTag: button->setGeometry(width - 64, 0, 64, 40); break;
    case SecondRightToolbarButtonTag: button->setGeometry(width - 128, 0, 64, 40); break;
    default: break;
    }
}

void GUICustomizer::customizeSegmentForToolbar(FixedSegmentedControl* control)
{
    control->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    clearBackground(control);
    // Each segment is 64 wide: three make 192, which on a screen 320 wide starts at x = 64. A
    // parent 44 high puts the control at y = 7, and without a parent y is 0.
    const int width = control->numberOfSegments() * 64;
    const int parentHeight = control->parentWidget() ? control->parentWidget()->height() : 30;
    control->setGeometry((Environment::screenWidth() - width) / 2, (parentHeight - 30) / 2, width, 30);
    for (int i = 0; i < control->numberOfSegments(); ++i)
        control->setWidth(64, i);
}

void GUICustomizer::customizeSearchBar(QWidget* searchBar)
{
    // Below major version 7 the search bar is left untouched.
    if (Environment::systemMajorVersion() < 7)
        return;
    QPalette palette = searchBar->palette();
    palette.setColor(QPalette::Highlight, Qt::white);
    searchBar->setPalette(palette);
    const QList<QWidget*> subviews = directSubviews(searchBar);
    if (subviews.isEmpty())
        return;
    // The first direct child is taken as the container of the bar's parts, so the order of
    // children matters here.
    clearBackground(subviews.first());
    const QList<QWidget*> inner = directSubviews(subviews.first());
    for (QWidget* view : inner)
        clearBackground(view);
    if (!inner.isEmpty()) {
        // Zero opacity stops the first inner view from being painted while it keeps its place and
        // size. The widget takes ownership of the effect and deletes the one it had, so repeated
        // calls do not pile up.
        auto* effect = new QGraphicsOpacityEffect(inner.first());
        effect->setOpacity(0);
        inner.first()->setGraphicsEffect(effect);
    }
}

void GUICustomizer::customizeTable(QAbstractItemView* table)
{
    // Only table views have a grid to turn off; other item views skip this.
    if (auto* grid = qobject_cast<QTableView*>(table))
        grid->setShowGrid(false);
    table->setProperty("separatorColor", QVariant::fromValue(guiColors_->tableSeparatorColor));
    // Item views paint their rows on the viewport, so that is the widget whose background has to
    // be cleared.
    clearBackground(table->viewport());
    table->setFrameShape(QFrame::NoFrame);
}

void GUICustomizer::customizeSearchTableView(QAbstractItemView* table)
{
    table->setProperty("separatorColor", QVariant::fromValue(QBrush(Qt::transparent)));
    if (auto* grid = qobject_cast<QTableView*>(table))
        grid->setShowGrid(false);
    clearBackground(table->viewport());
    // Hides the bars only; the content can still be scrolled by wheel or from code.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFrameShape(QFrame::NoFrame);
}

void GUICustomizer::customizeCallTable(QAbstractItemView* table)
{
    clearBackground(table->viewport());
    table->setFrameShape(QFrame::NoFrame);
    table->setProperty("separatorColor", QVariant::fromValue(QBrush(Qt::transparent)));
}

// Gathers labels from the cell itself and from a direct child named "contentView" if there is one,
// then gives them the settings title look.
void GUICustomizer::customizeTableCell(QWidget* cell)
{
    QList<QLabel*> labels = directLabels(cell);
    if (QWidget* content = cell->findChild<QWidget*>(QStringLiteral("contentView"), Qt::FindDirectChildrenOnly))
        labels << directLabels(content);
    for (QLabel* label : labels)
        customizeSettingsTitleLabel(label);
    clearBackground(cell);
}

void GUICustomizer::customizeTableHeaders(QWidget* header)
{
    clearBackground(header);
    if (takesTextColor(header))
        setTextColor(header, QBrush(Qt::black));
}

void GUICustomizer::customizeContactsHeader(QWidget* header)
{
    setBackground(header, guiColors_->contactsHeaderBgColor);
    if (takesTextColor(header))
        setTextColor(header, guiColors_->contactsHeaderLabelColor);
}

void GUICustomizer::customizeProfileHeaderBackground(ImageView* view)
{
    if (guiColors_->style() == GUIColorController::Gradient) {
        clearBackground(view);
        // A transparent picture replaces whatever image the view held, so the gradient behind can
        // show through.
        view->setImage(images::imageWithColor(Qt::transparent));
    } else {
        view->setImage(ShellImages::named(QStringLiteral("avatar_bg")));
    }
}

// Parts left null are skipped, so a caller fills in just what its cell has. Common fonts and
// backgrounds are applied first and the item type then overrides some of them, so the switch has
// to stay last. Type 3 and unknown types keep the common look.
void GUICustomizer::customizeSettingsCell(const SettingsCellParts& parts)
{
    const bool tablet = Environment::isTablet();
    if (parts.roundedView)
        setBackground(parts.roundedView, QBrush(ShellImages::named(QStringLiteral("info_tag"))));
    if (parts.placeholderLabel)
        parts.placeholderLabel->setFont(systemFont(12));
    if (parts.titleLabel)
        parts.titleLabel->setFont(systemFont(tablet ? 19 : 15));
    if (parts.valueTextField)
        parts.valueTextField->setFont(systemFont(tablet ? 17 : 15));
    if (parts.cell)
        clearBackground(parts.cell);
    auto colorTitle = [&](const QBrush& brush) {
        if (parts.titleLabel)
            setTextColor(parts.titleLabel, brush);
    };
    auto colorValue = [&](const QBrush& brush) {
        if (parts.valueTextField)
            setTextColor(parts.valueTextField, brush);
    };
    switch (parts.itemType) {
    case 0:
    case 1:
        // The country cell is singled out by its reuse identifier and gets a white title; other
        // cells of types 0 and 1 get dark gray.
        colorTitle(QBrush(parts.reuseIdentifier == QLatin1String("CountrySettingsCell") ? Qt::white : Qt::darkGray));
        colorValue(QBrush(Qt::white));
        break;
    case 2:
        colorTitle(guiColors_->settingsCellLabelColor);
        // Replaces the 19 or 15 set above: label rows use 21 bold on a tablet and 19 elsewhere.
        if (parts.titleLabel)
            parts.titleLabel->setFont(tablet ? systemFont(21, true) : systemFont(19));
        if (parts.roundedView)
            clearBackground(parts.roundedView);
        break;
    case 4: colorTitle(guiColors_->settingsCellButtonColor); break;
    case 5: colorValue(guiColors_->settingsCellLinkColor); break;
    case 6:
        // The chosen value may sit in a label or in a text field; whichever is present gets the
        // same look.
        if (parts.chosenValueLabel) {
            parts.chosenValueLabel->setFont(systemFont(tablet ? 19 : 15));
            setTextColor(parts.chosenValueLabel, QBrush(Qt::white));
            parts.chosenValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (parts.chosenValueTextField) {
            parts.chosenValueTextField->setFont(systemFont(tablet ? 19 : 15));
            setTextColor(parts.chosenValueTextField, QBrush(Qt::white));
            parts.chosenValueTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        break;
    case 7: colorTitle(QBrush(Qt::darkGray)); break;
    default: break;
    }
}

void GUICustomizer::customizeSettingsHeader(SquareStripe* stripe)
{
    stripe->setLeftBackgroundImage(ShellImages::named(QStringLiteral("title_gradient")));
    stripe->setRightBackgroundImage(ShellImages::named(QStringLiteral("title_tag")));
    stripe->setSeamImage(ShellImages::named(QStringLiteral("title_seam")));
}

// Shared by the table, contacts, history and square view operations, so a change here shows in all
// of them. The text colour is passed as a picture brush, not a flat colour.
void GUICustomizer::customizeSettingsTitleLabel(QLabel* label)
{
    label->setFont(namedFont(QStringLiteral("futura_MD"), 16));
    setTextColor(label, QBrush(ShellImages::named(QStringLiteral("title_gradient"))));
}

void GUICustomizer::customizeSettingsValueLabel(QLabel* label)
{
    label->setFont(namedFont(QStringLiteral("KGBeginAgain"), 16));
    setTextColor(label, QBrush(Qt::white));
}

void GUICustomizer::customizeContactsCell(QWidget* cell)
{
    if (QLabel* name = namedLabel(cell, "nameLabel"))
        customizeSettingsTitleLabel(name);
    clearBackground(cell);
}

void GUICustomizer::customizeHistoryCell(QWidget* cell) { customizeContactsCell(cell); }

void GUICustomizer::customizeMessagesCell(QWidget* cell)
{
    if (QLabel* name = namedLabel(cell, "displayName"))
        setTextColor(name, guiColors_->contactsLabelColor);
    clearBackground(cell);
}

void GUICustomizer::customizeGroupChatCell(QWidget* cell)
{
    // Each name is looked up separately, so a cell lacking one label still has the others
    // coloured.
    for (const char* name : {"nameLabel", "dateLabel", "contactsListLabel"})
        if (QLabel* label = namedLabel(cell, name))
            setTextColor(label, guiColors_->contactsLabelColor);
    clearBackground(cell);
}

void GUICustomizer::customizeUnderlayedLabels(QLabel* label) { setTextColor(label, guiColors_->underlayedLabelsColor); }

void GUICustomizer::customizeRoundedButton(QWidget* view, const QBrush& color)
{
    if (auto* rounded = qobject_cast<RoundedView*>(view)) {
        // An unset colour keeps the rounded view's present one. A set brush is reduced to its
        // plain colour, so a picture or gradient in it would be lost.
        if (color.style() != Qt::NoBrush)
            rounded->setBackgroundColor(color.color());
    } else {
        setBackground(view, color);
    }
    // Finds only properties declared in the class, not dynamic ones. Half the height gives round
    // ends, 20 for a view 40 high, and it is computed once, so the view needs its final height
    // before this call.
    if (view->metaObject()->indexOfProperty("cornerRadius") >= 0)
        view->setProperty("cornerRadius", view->height() / 2.0);
}

void GUICustomizer::customizeRoundedButtonType1(QWidget* view)
{
    customizeRoundedButton(view, guiColors_->roundedButtonColor1);
}
void GUICustomizer::customizeRoundedButtonType2(QWidget* view)
{
    customizeRoundedButton(view, guiColors_->roundedButtonColor2);
}

void GUICustomizer::customizeImageViewAboveKeypad(ImageView* view)
{
    // The picture's name comes from the settings and is read on each call, so a changed setting
    // takes effect the next time the view is customized.
    view->setImage(ShellImages::named(Environment::settingValue(QStringLiteral("overDialpadImage")).toString()));
}

void GUICustomizer::customizeCallThroughCell(QWidget*) {}

void GUICustomizer::customizeSquareView(ImageView* view)
{
    view->setImage(ShellImages::named(QStringLiteral("compose_tag")));
    // Searches all levels below the view, unlike the table cell operation, which takes direct
    // labels.
    for (QLabel* label : view->findChildren<QLabel*>())
        customizeSettingsTitleLabel(label);
}

QString GUICustomizer::labelFontName()
{
    // Every first language other than Russian gets the second family.
    return Environment::firstLanguageIsRussian() ? QStringLiteral("Arial") : QStringLiteral("Heiti SC");
}

QString GUICustomizer::boldLabelFontName()
{
    // Bold is chosen by a separate family name, not by a font flag, so this choice must stay in
    // step with labelFontName().
    return Environment::firstLanguageIsRussian() ? QStringLiteral("Arial-BoldMT") : QStringLiteral("STHeitiSC-Medium");
}

void GUICustomizer::customizeLabel(QLabel* label)
{
    setTextColor(label, guiColors_->customLabelTextColor);
    label->setFont(namedFont(labelFontName(), 16));
}

void GUICustomizer::customizeLabelBold(QLabel* label)
{
    setTextColor(label, guiColors_->customLabelTextColor);
    label->setFont(namedFont(boldLabelFontName(), 16));
}

void GUICustomizer::customizeStatusLabel(QLabel* label)
{
    // Fixed grey that ignores the palette; 0.4 of 255 is 102, the same tone as
    // customLabelTextColor in the classic and gradient palettes.
    setTextColor(label, QBrush(QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1)));
    label->setFont(namedFont(QStringLiteral("Futura"), 11));
}

void GUICustomizer::customizeGroupChatPopupHeader(QLabel* label)
{
    // White is fixed here and in the popup text below, so the popup looks the same under each
    // palette.
    setTextColor(label, QBrush(Qt::white));
    label->setFont(namedFont(boldLabelFontName(), 16));
}

void GUICustomizer::customizeGroupChatPopupText(QLabel* label)
{
    setTextColor(label, QBrush(Qt::white));
    label->setFont(namedFont(labelFontName(), 16));
}

} // namespace widgets
