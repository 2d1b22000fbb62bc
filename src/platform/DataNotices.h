#pragma once
// What a store learns about the user's data that the user must hear (a password that is gone, a
// record that could not be read), from any layer and any thread. The application's listener shows
// it; what comes before a listener is there is told to it when it comes.
#include <QString>
#include <functional>

namespace platform {

class DataNotices {
public:
    using Listener = std::function<void(const QString& title, const QString& text)>;
    static void tell(const QString& title, const QString& text);
    // Called on the telling thread.
    static void setListener(Listener listener);
};

} // namespace platform
