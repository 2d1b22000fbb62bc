#pragma once
// A gradient background for any view, and the sort name of a contact item.
#include <QColor>
#include <QString>

class QWidget;

namespace widgets {

class GradientLayer;

// The gradient attached to the view under "dorvo.view.gradient", or null.
GradientLayer* gradient(const QWidget* view);
// Attaches one gradient (top colour first) under everything else; a later call updates it.
GradientLayer* fillWithGradient(QWidget* view, const QColor& top, const QColor& bottom);

// How the contacts list sorts an item: "last first", the first name alone, or the company.
// A null string is a missing name.
QString sortName(const QString& firstName, const QString& lastName, const QString& company);
QString sortNameFirstLetter(const QString& firstName, const QString& lastName, const QString& company);

} // namespace widgets
