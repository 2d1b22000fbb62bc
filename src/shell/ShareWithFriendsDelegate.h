#pragma once

namespace shell {

// The host of an invitation flow hears when the flow has finished.
class ShareWithFriendsDelegate {
public:
    virtual ~ShareWithFriendsDelegate() = default;
    virtual void endShareWithFriends() = 0;
};

} // namespace shell
