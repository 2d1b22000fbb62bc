#pragma once
// The presence value the whole system uses; a stored 0 means nothing was published yet.
namespace presence {

enum PresenceStatus : int {
    PresenceNotPublished = 0,
    PresenceOnline = 2,
    PresenceOffline = 3,
    PresenceAway = 4,
    PresenceBusy = 5,
    PresenceNone = 6,
};

} // namespace presence
