/*
 * Registers under one name a factory that makes a new, parentless log-in page on each run.
 */
#include "operator/ui/OperatorScreens.h"

#include "operator/ui/LogInViewController.h"
#include "widgets/ScreenRegistry.h"

namespace operator_ui {

void OperatorScreens::install()
{
    widgets::ScreenRegistry::registerScreen(QStringLiteral("LogInViewController"),
                                            [] { return new LogInViewController(); });
}

} // namespace operator_ui
