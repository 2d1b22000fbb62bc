#pragma once
// The process's numeric locale set, while the object lives, to one whose decimal mark is a comma,
// as a user's can be (the application takes the user's locale at its start): C functions such as
// strtod and printf then read and write "0,05". One made for the test when the system has none.
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

class CommaDecimalLocale {
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // The C library's decimal mark is a comma now; otherwise error says why not.
    bool active() const;
    QString error;

private:
    QByteArray previous;
    QTemporaryDir made;
    bool ownLocPath = false;
};

} // namespace testing_support
