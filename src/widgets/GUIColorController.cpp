/*
 * Fills a palette object with one of two ready sets of brushes, or marks it as custom and leaves
 * the brushes alone. The factory starts from an empty palette and picks one setter by style
 * number. Each setter writes the style along with its colours, so code that branches on the style
 * sees a matching set.
 */
#include "widgets/GUIColorController.h"

#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"
#include "widgets/ViewTags.h"

namespace widgets {

// The palette is new on each call, so nothing is left over from another style. An unknown number
// such as 7 falls to the last branch and reports style 0, not 7.
GUIColorController GUIColorController::withDorvoStyle(int style)
{
    GUIColorController palette;
    if (style == Gradient)
        palette.setGradientStyle();
    else if (style == Custom)
        palette.setCustomStyle();
    else
        palette.setClassicStyle();
    return palette;
}

void GUIColorController::setClassicStyle()
{
    style_ = Classic;
    contactsLabelColor = QBrush(rgb255(18, 110, 181));
    roundedButtonColor1 = QBrush(rgb255(18, 110, 181));
    roundedButtonColor2 = QBrush(rgb255(230, 230, 255));
    QImage topBar = ShellImages::named(QStringLiteral("top_bar_pink"));
    // Only the height is forced to 88 on a tablet; the width stays, so the picture is stretched
    // rather than scaled in proportion.
    if (Environment::isTablet())
        topBar = topBar.scaled(topBar.width(), 88, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    topBarColor = QBrush(topBar);
    bottomBarColor = QBrush(ShellImages::named(QStringLiteral("bottom_bar_empty.png")));
    searchBarTintColor = QBrush(rgb255(33, 89, 134));
    underlayedLabelsColor = QBrush(rgb255(18, 110, 181));
    contactsHeaderLabelColor = QBrush(systemGrey());
    contactsHeaderBgColor = QBrush(rgb255(230, 230, 255));
    dorvoAppBgColor = QBrush(Qt::white);
    settingsCellLabelColor = QBrush(Qt::white);
    settingsCellTextColor = QBrush(rgb255(18, 110, 181));
    settingsHeaderBgColor = QBrush(Qt::transparent);
    settingsHeaderTextColor = QBrush(rgb255(18, 110, 181));
    tableSeparatorColor = QBrush(rgb255(33, 89, 134, 0.1));
    settingsCellButtonColor = QBrush(Qt::white);
    settingsCellButtonSelectedColor = QBrush(systemGreen());
    settingsCellLinkColor = QBrush(systemBrown());
    customLabelTextColor = QBrush(rgb255(102, 102, 102));
}

// Changes no brush: on a new palette they stay Qt::NoBrush, and on a filled one the earlier
// style's colours remain.
void GUIColorController::setCustomStyle() { style_ = Custom; }

void GUIColorController::setGradientStyle()
{
    style_ = Gradient;
    // The two lists pair up by index: red at 0 blends to yellow at 0.8, and the repeated yellow
    // keeps the last fifth flat. Keep their lengths equal when adding a colour.
    dorvoBgColors = {rgb255(255, 0, 0), systemYellow(), systemYellow()};
    dorvoBgColorsLocations = {0.0f, 0.8f, 1.0f};
    contactsLabelColor = QBrush(rgb255(18, 110, 181));
    roundedButtonColor1 = QBrush(rgb255(230, 230, 255));
    roundedButtonColor2 = QBrush(rgb255(230, 230, 255));
    topBarColor = QBrush(systemRed());
    bottomBarColor = QBrush(Qt::transparent);
    searchBarTintColor = QBrush(Qt::transparent);
    underlayedLabelsColor = QBrush(rgb255(255, 0, 0));
    contactsHeaderLabelColor = QBrush(systemGrey());
    contactsHeaderBgColor = QBrush(rgb255(230, 230, 255));
    dorvoAppBgColor = QBrush(Qt::transparent);
    settingsCellLabelColor = QBrush(Qt::white);
    settingsCellTextColor = QBrush(rgb255(18, 110, 181));
    settingsHeaderBgColor = QBrush(Qt::transparent);
    settingsHeaderTextColor = QBrush(rgb255(230, 230, 255));
    tableSeparatorColor = QBrush(rgb255(33, 89, 134, 0.1));
    settingsCellButtonColor = QBrush(Qt::white);
    settingsCellButtonSelectedColor = QBrush(systemGreen());
    settingsCellLinkColor = QBrush(Qt::white);
    customLabelTextColor = QBrush(rgb255(102, 102, 102));
}

} // namespace widgets
