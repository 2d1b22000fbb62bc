/*
 * Sets up the root widget under a given parent and names it for lookup.
 */
#include "shell/DorvoViewsRootViewController.h"

namespace shell {

DorvoViewsRootViewController::DorvoViewsRootViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DorvoViewsRootViewController"));
}

} // namespace shell
