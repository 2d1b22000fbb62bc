#pragma once
// The checkout's and the build's folders as a test finds them at run time, from the build folder
// the test program sits in: compile flags then hold no absolute path, and another clone on the
// machine reuses the objects this one compiled.
#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace testing_support {

QString sourcePath(const QString& relative);
QString buildPath(const QString& relative);
// Where tests leave pictures of what they showed.
QString screenshotDir();
// The inputs kept in a folder of the checkout (file name, content), in name order: the fuzzers'
// regressions, which the ordinary suite replays.
QList<std::pair<QString, QByteArray>> keptInputs(const QString& relative);
// A fuzz target's seeds and kept regressions (its folder's corpus/ and regressions/), which the
// ordinary suite replays where CI does not run the target itself.
QList<std::pair<QString, QByteArray>> fuzzInputs(const QString& folder);

} // namespace testing_support
