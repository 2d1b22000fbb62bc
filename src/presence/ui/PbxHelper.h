#pragma once
// What the PBX edition's helper ("pbx.helper") answers to the profile screens. Nothing registers
// one in this build; a PBX edition supplies it.
#include <QString>
#include <functional>
#include <memory>

namespace accounts {
class Member;
}

namespace presence_ui {

class PbxHelper {
public:
    virtual ~PbxHelper() = default;
    // The completion runs on the main thread once the profile data is there.
    virtual void fetchProfile(const std::shared_ptr<accounts::Member>& account, std::function<void()> completion) = 0;
    // The text to publish for a status message; the headers read it back as JSON with "text".
    virtual QString encodePresence(const QString& text) = 0;
};

} // namespace presence_ui
